/*
 * Gathers what can be learned about a USB partition, gives it a drive letter and default shares,
 * and keeps the list of partition names for each USB port. The starting point is the hot-plug file
 * of the disk under /tmp/sd: its first line is the product text, the second the SCSI address, the
 * third the port. A new record goes through get_sd_info, then assign_dev_letter, then
 * sd_set_default_shares, which needs the letter to name the share. Names go into paths and command
 * lines as they are, so they must have passed check_sd_name before they get here.
 */
#include "svcmux/usb_service/sd_probe.h"

#include <algorithm>
#include <vector>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr size_t kMostNameLength = 15;
constexpr size_t kSerialLabel = 15;  // the label before the serial number in the driver's file

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// "sda12" gives "12", and a whole disk such as "sda" gives an empty text.
std::string partition_digits(std::string_view name) {
    size_t start = name.size();
    while (start > 0 && is_digit(name[start - 1])) --start;
    return std::string(name.substr(start));
}

// Drops the exit status: callers judge by the text, and a command that prints nothing reads as no
// information.
std::string command_output(const std::string& command) {
    std::string out;
    myPipe(command, out);
    return out;
}

// "SERIAL:digits" from the fourth line of the usb-storage file of the SCSI host before the address's
// first colon; empty when the host is not a number or the file has no such line.
std::string serial_of(std::string_view scsi_address, std::string_view name) {
    // "3:0:0:0" gives host "3"; without a colon the whole text is taken. The host becomes a file
    // name below, so anything but digits is refused.
    const std::string_view host = scsi_address.substr(0, scsi_address.find(':'));
    if (host.empty() || host.size() > 9 || !std::all_of(host.begin(), host.end(), is_digit)) return "";
    const std::string file = vendor_path(vendor_file::usb_storage) + "/" + std::string(host);
    const std::vector<std::string> lines = text::lines(sys::read_file(file).value_or(""));
    if (lines.size() < 4 || lines[3].size() < kSerialLabel) return "";
    // Serial ABC on sda1 gives "ABC:1". The digits keep partitions of one device apart, as they
    // share its serial.
    return device_text(lines[3].substr(kSerialLabel)) + ":" + partition_digits(name);
}

// The type word of blkid's line for the partition: the first of these words it holds.
std::string type_of(std::string_view name) {
    std::string text;
    // Quotes are dropped so that TYPE="ext4" reads TYPE=ext4, the form the table below looks for.
    for (char c : command_output("/sbin/blkid /dev/" + std::string(name)))
        if (c != '"' && c != '\n') text += c;
    if (text.empty()) return "";
    // The order counts: "vfat" contains "fat", so FAT32 has to be tried before FAT.
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"ntfs", "NTFS"},
        {"vfat", "FAT32"},
        {"fat", "FAT"},
        {"TYPE=ext4", "EXT4"},
        {"TYPE=ext3", "EXT3"},
        {"TYPE=ext2", "EXT2"},
        {"TYPE=hfsplus", "HFSPLUS"},
        {"TYPE=xfs", "XFS"},
    };
    for (const auto& [word, type] : kTypes)
        if (text.find(word) != std::string::npos) return std::string(type);
    return "";
}

// The block count of the partition's own line of /proc/partitions (major, minor, blocks, name).
std::string capacity_of(std::string_view name) {
    for (const std::string& line : text::lines(sys::read_file("/proc/partitions").value_or(""))) {
        std::vector<std::string> words;
        size_t pos = 0;
        while ((pos = line.find_first_not_of(' ', pos)) != std::string::npos) {
            const size_t end = line.find(' ', pos);
            words.push_back(line.substr(pos, end - pos));
            // After the last word `end` is npos, and the next search from there finds nothing,
            // which ends the loop.
            pos = end;
        }
        // Compares the whole word, so sda1 does not take the size of sda10.
        if (words.size() == 4 && words[3] == name) return words[2];
    }
    return "";
}

// The text after LABEL=" up to the first quote followed by a blank, from blkid's line.
std::string blkid_label(std::string_view name) {
    const std::string out = command_output("/usr/sbin/blkid /dev/" + std::string(name));
    const size_t at = out.find("LABEL");
    if (at == std::string::npos || at + 7 > out.size()) return "";
    // Seven is the length of LABEL=" with its quote.
    const size_t start = at + 7;
    // A quote followed by a blank ends the label, so a quote inside it followed by something else
    // stays part of it. Without such an end the rest of the output is taken.
    const size_t end = out.find("\" ", start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string without_final_newline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string port_list(int port) {
    return store::rt("usb", "sd_list", port);
}

// The names of a port list, each once, in order.
std::vector<std::string> port_names(int port) {
    std::vector<std::string> names;
    const std::string list = port_list(port);
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(pos, end - pos);
        // Empty items are passed over and do not end the list: "sda1,,sda2,sda1," gives sda1 and
        // sda2.
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
        pos = end + 1;
    }
    return names;
}

// Every name gets a comma, the last one too; port_names reads that form back.
std::string joined(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + ",";
    return list;
}

bool is_default_share_name(std::string_view name) {
    // Seven bytes are one letter and "_Drive", as in "T_Drive", the form sd_set_default_shares
    // makes.
    return name == "USB_Storage" || (name.size() == 7 && name.substr(1) == "_Drive");
}

}  // namespace

// Accepts "sd", then at least one small letter, then any digits: "sda1" and "sdaa12" pass, "sd1"
// has no letter, and "sda1x" leaves `i` short of the end.
bool check_sd_name(std::string_view name) {
    if (name.size() < 3 || name.size() > kMostNameLength || !name.starts_with("sd")) return false;
    size_t i = 2;
    while (i < name.size() && is_lower(name[i])) ++i;
    if (i == 2) return false;
    while (i < name.size() && is_digit(name[i])) ++i;
    return i == name.size();
}

bool is_partition_name(std::string_view name) {
    return !name.empty() && is_digit(name.back());
}

std::string disk_name(std::string_view name) {
    return std::string(name.substr(0, name.size() - partition_digits(name).size()));
}

std::optional<std::string> get_fat_label(std::string_view name) {
    // mlabel finds the partition through drive c: in this file, so the file must be in place
    // before the command runs. An empty optional means that the write or the command failed; an
    // empty text means there is no label.
    const std::string conf = "drive c: file=\"/dev/" + std::string(name) + "\"\nmtools_skip_check=1\n";
    if (!sys::replace_file("/etc/mtools.conf", conf)) return std::nullopt;
    std::string out;
    if (myPipe("/usr/sbin/mlabel -s c:", out) != 0) return std::nullopt;
    // mlabel says " Volume label is X", X padded with blanks to the eleven bytes of a FAT label; the
    // label is X. " Volume has no label" is none.
    if (out.find("Volume has no label") != std::string::npos) return "";
    constexpr std::string_view kSays = "Volume label is ";
    const size_t at = out.find(kSays);
    if (at == std::string::npos) return device_text(without_final_newline(out));
    const std::string label = without_final_newline(out.substr(at + kSays.size()));
    // For a label of blanks find_last_not_of gives npos, and npos + 1 is 0, so the result is
    // empty.
    return device_text(label.substr(0, label.find_last_not_of(' ') + 1));
}

std::optional<SD_T> get_sd_info(std::string_view name) {
    const std::optional<std::string> hotplug = sys::read_file("/tmp/sd/" + disk_name(name));
    // Without the hot-plug file there is no record at all; any later source that fails just leaves
    // its field empty.
    if (!hotplug) return std::nullopt;
    const std::vector<std::string> lines = text::lines(*hotplug);
    SD_T sd;
    sd.dev_node = std::string(name);
    sd.device_name = lines.empty() || lines[0].empty() ? "No Device Name" : device_text(lines[0]);
    if (lines.size() > 1) sd.serial_num = serial_of(lines[1], name);
    sd.type = type_of(name);
    sd.capacity = capacity_of(name);
    sd.volume_name = device_text(blkid_label(name));
    // The blkid label is replaced for NTFS and for both FAT types by that of their own tool. When
    // the FAT tool fails the label becomes empty and the blkid one is not kept.
    if (sd.type.starts_with('N'))
        sd.volume_name = device_text(
            without_final_newline(command_output("/usr/sbin/ntfslabel  -f  /dev/" + std::string(name))));
    else if (sd.type.starts_with('F'))
        sd.volume_name = get_fat_label(name).value_or("");
    return sd;
}

void assign_dev_letter(SD_T& sd, const SD_LIST& working) {
    bool held[26] = {};
    for (const SD_T& other : working)
        if (other.letter >= 'A' && other.letter <= 'Z') held[other.letter - 'A'] = true;
    // Goes from 'U' down to 'A', so with U and T held the result is S. 'X' marks an absent record
    // and lies outside this range, so absent records in `working` block no letter.
    for (char letter = 'U'; letter >= 'A'; --letter) {
        if (!held[letter - 'A']) {
            sd.letter = letter;
            return;
        }
    }
    console_printf(true, "No more letter to assigned. -_-!\n");
    sd.letter = 'X';
}

// Marks every record as absent but keeps serials, approval and shares, so that a device can be
// recognised when it returns. It loads and saves the list, so the caller holds sd_share_lock.
void usb_reset_share_letters() {
    SD_LIST list = SDL_get_shares(0);
    for (SD_T& sd : list) {
        sd.letter = 'X';
        sd.dev_node = "xxx";
    }
    SDL_save_shares(0, list);
}

// Shares of the known record win over those already in `sd`; with neither, one share of the root
// open to everyone is made. So `shares` is not empty when front() is called.
void sd_set_default_shares(SD_T& sd, const SD_T* known) {
    if (known && !known->shares.empty())
        sd.shares = known->shares;
    else if (sd.shares.empty())
        sd.shares.push_back(SHARE_T{"", "", SHARE_EVERYONE, SHARE_EVERYONE});
    std::string& first = sd.shares.front().share_name;
    // A default name follows the letter: "USB_Storage" from an earlier stay at U becomes "T_Drive"
    // when the disk now gets T. A name that is not of the default form, such as "Films", stays.
    if (is_default_share_name(first)) first.clear();
    if (first.empty())
        first = sd.letter == 'U' ? std::string("USB_Storage") : std::string(1, sd.letter) + "_Drive";
}

// Gives -1 without a hot-plug file, which sd_forget and sd_record ignore, and 0 when the file has
// no third line.
int sd_get_port(std::string_view name) {
    const std::optional<std::string> hotplug = sys::read_file("/tmp/sd/" + disk_name(name));
    if (!hotplug) return -1;
    const std::vector<std::string> lines = text::lines(*hotplug);
    return lines.size() > 2 ? store::to_int(lines[2]) : 0;
}

void sd_forget(std::string_view name, int port) {
    if (port < 0) return;
    std::vector<std::string> names = port_names(port);
    const auto at = std::find(names.begin(), names.end(), name);
    // Kept in a variable because the erase makes `at` invalid, and the result is needed again to
    // decide whether to write.
    const bool found = at != names.end();
    if (found) names.erase(at);
    const std::string list = joined(names);
    LOG_FUNC("new_sd_list%d = <%s> \n", port, list.c_str());
    if (found) store::rt_set("usb", "sd_list", port, list);
}

void sd_record(std::string_view name, int port) {
    if (port < 0) return;
    std::vector<std::string> names = port_names(port);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    const std::string list = joined(names);
    LOG_FUNC("new_sd_list%d = <%s> \n", port, list.c_str());
    store::rt_set("usb", "sd_list", port, list);
    // A name belongs to one port: after it is added here it is taken off ports 1 and 2 where they
    // differ from `port`, so a disk moved from port 1 to 2 does not stay listed on 1.
    for (int other = 1; other <= 2; ++other)
        if (other != port) sd_forget(name, other);
}
