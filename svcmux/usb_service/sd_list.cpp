/*
 * Turns the stored text of the disk and share list into SD_LIST and back, and answers questions
 * from that list and from two kernel tables. Reading cuts the text at disk ends, then each disk at
 * its group ends and field ends; writing puts the same separators back in the same order, so
 * parse_disk with format_disk and parse_share with format_share must change together. Saving
 * builds the whole text first and drops records until it fits, so a record is stored complete or
 * left out. No function here takes the list lock itself: a caller that loads, changes and saves
 * holds sd_share_lock across all three steps.
 */
#include "svcmux/usb_service/sd_list.h"

#include <cstdio>

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

constexpr size_t kTableRead = 32767;  // the part of /proc/mounts and /proc/partitions read
constexpr const char* kVolatileFile = "/tmp/nvram.bcm";
constexpr const char* kListLock = "/var/lock/sd_share";

std::string table_head(const char* device_path) {
    // An unreadable table counts as empty text, so is_mounted and a non-empty name in is_inserted
    // then get 0.
    std::string text = sys::read_file(device_path).value_or("");
    if (text.size() > kTableRead) text.resize(kTableRead);
    return text;
}

// The text up to the next `end` from `pos` (pos moved past it); false when there is none.
bool take_field(std::string_view text, size_t& pos, char end, std::string_view& field) {
    // On failure both `pos` and `field` stay as they were. The field is a view into `text`, which
    // must outlive it.
    const size_t stop = text.find(end, pos);
    if (stop == std::string_view::npos) return false;
    field = text.substr(pos, stop - pos);
    pos = stop + 1;
    return true;
}

// The pieces of `text` between `sep` bytes, up to the first empty one (a trailing separator or two in
// a row end the sequence).
std::vector<std::string_view> split_until_empty(std::string_view text, char sep) {
    std::vector<std::string_view> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(sep, pos);
        if (end == std::string_view::npos) end = text.size();
        // An empty piece shows as a separator found right at `pos`. With ',' as separator,
        // "a,b,,c" gives a and b, and c is not reached.
        if (end == pos) break;
        pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return pieces;
}

// Takes the first byte alone, without a range check: '2' gives 2, "12" gives 1, an empty field
// gives -48.
int digit_value(std::string_view field) {
    return (field.empty() ? '\0' : field.front()) - '0';
}

// Needs three field ends; the write digit is what remains, since the split in parse_disk has
// already removed the group end. `share` is filled after all three are found, so a failure leaves
// it untouched.
bool parse_share(std::string_view text, SHARE_T& share) {
    size_t pos = 0;
    std::string_view folder, name, read;
    if (!take_field(text, pos, kFieldEnd, folder) || !take_field(text, pos, kFieldEnd, name) ||
        !take_field(text, pos, kFieldEnd, read))
        return false;
    share.folder = folder;
    share.share_name = name;
    share.read = digit_value(read);
    share.write = digit_value(text.substr(pos));
    return true;
}

// Seven fields close with a field end and the eighth, the node, with a group end; what follows are
// the shares. All eight are read before `sd` is touched. The field order is that of format_disk.
bool parse_disk(std::string_view text, SD_T& sd) {
    size_t pos = 0;
    std::string_view f[8];
    for (int i = 0; i < 7; ++i)
        if (!take_field(text, pos, kFieldEnd, f[i])) return false;
    if (!take_field(text, pos, kGroupEnd, f[7])) return false;
    sd.device_name = f[0];
    sd.volume_name = f[1];
    sd.capacity = f[2];
    sd.serial_num = f[3];
    sd.type = f[4];
    sd.approved = f[5].starts_with('1');
    sd.letter = f[6].empty() ? '\0' : f[6].front();
    sd.dev_node = f[7];
    for (std::string_view share_text : split_until_empty(text.substr(pos), kGroupEnd)) {
        SHARE_T share;
        // A share that does not parse is left out alone; the disk and its other shares stay.
        if (parse_share(share_text, share)) sd.shares.push_back(share);
    }
    return true;
}

// Whether the record goes first under the reclaim rule.
bool absent_unapproved(const SD_T& sd) {
    return sd.letter == 'X' && !sd.approved;
}
bool absent(const SD_T& sd) {
    return sd.letter == 'X';
}
bool unapproved(const SD_T& sd) {
    return !sd.approved;
}

// The stored text of the list; false, with the length of the first piece that did not fit, when the
// list does not fit.
bool build_stored(const SD_LIST& list, std::string& out, size_t& overflow) {
    // The save loop calls this again with the same string after each dropped record, so it starts
    // from nothing.
    out.clear();
    overflow = 0;
    auto append = [&](const std::string& piece) {
        // Checked before the piece is added, so `out` stays within the limit and on failure holds
        // the length that did fit, which the caller logs.
        if (out.size() + piece.size() > kSdShareLimit) {
            overflow = piece.size();
            return false;
        }
        out += piece;
        return true;
    };
    for (const SD_T& sd : list) {
        if (!append(format_disk(sd))) return false;
        for (const SHARE_T& share : sd.shares)
            if (!append(format_share(share))) return false;
        if (!append(std::string(1, kDiskEnd))) return false;
    }
    return true;
}

}  // namespace

std::string device_text(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != kDiskEnd && c != kFieldEnd && c != kGroupEnd && c != '\n' && c != '\r' && c != '\0')
            out += c;
    return out;
}

SD_LIST parse_sd_share(std::string_view stored) {
    SD_LIST list;
    for (std::string_view disk : split_until_empty(stored, kDiskEnd)) {
        SD_T sd;
        if (parse_disk(disk, sd)) list.push_back(std::move(sd));
    }
    return list;
}

// Ends with the group end of the node. The shares and the disk end are added by the caller, as
// build_stored does.
std::string format_disk(const SD_T& sd) {
    std::string out;
    for (const std::string* text : {&sd.device_name, &sd.volume_name, &sd.capacity, &sd.serial_num, &sd.type})
        out += device_text(*text) + kFieldEnd;
    out += sd.approved ? '1' : '0';
    out += kFieldEnd;
    out += sd.letter;
    out += kFieldEnd;
    out += device_text(sd.dev_node) + kGroupEnd;
    return out;
}

std::string format_share(const SHARE_T& share) {
    std::string out = device_text(share.folder) + kFieldEnd + device_text(share.share_name) + kFieldEnd;
    // The reverse of digit_value: 2 becomes '2'.
    out += static_cast<char>('0' + share.read);
    out += kFieldEnd;
    out += static_cast<char>('0' + share.write);
    out += kGroupEnd;
    return out;
}

SD_LIST SDL_get_shares(int source) {
    if (source == 0) return parse_sd_share(store::cfg("sd_share"));
    return parse_sd_share(store::taken(nvram_get_func("sd_share_now", kVolatileFile)).value_or(""));
}

int SD_reclaim(SD_LIST& list) {
    if (list.empty()) return -1;
    // The rules are the outer loop, so a better candidate late in the list goes before a weaker
    // one at the front. Within one rule the earliest record goes. Returning right after the erase
    // matters, as `it` is no longer valid.
    for (bool (*rule)(const SD_T&) : {absent_unapproved, absent, unapproved}) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (rule(*it)) {
                list.erase(it);
                return 0;
            }
        }
    }
    list.erase(list.begin());
    return 0;
}

// Each failed round removes one record, and an empty list builds an empty text, which fits, so the
// loop ends. The caller's `list` shrinks with it: pointers from SDL_find_by_sn may no longer hold
// after a save.
int SDL_save_shares(int target, SD_LIST& list) {
    std::string text;
    size_t overflow = 0;
    while (!build_stored(list, text, overflow)) {
        LOG_FUNC("overflow: tot_len = %zu, len = %zu \n", text.size(), overflow);
        if (SD_reclaim(list) != 0) {
            LOG_FUNC("reclaim failed!\n");
            return -1;
        }
    }
    if (target == 0) return store::cfg_set("sd_share", text) == 0 ? 0 : -1;
    return nvram_bcm_set("sd_share_now", text.c_str()) == 0 ? 0 : -1;
}

SD_T* SDL_find_by_sn(SD_LIST& list, std::string_view serial) {
    // Records whose serial could not be read hold an empty one, so an empty search would pair
    // unrelated devices.
    if (serial.empty()) return nullptr;
    for (SD_T& sd : list)
        if (sd.serial_num == serial) return &sd;
    return nullptr;
}

// The Print test compares this layout byte for byte, headings and blank lines included.
std::string sd_list_text(const SD_LIST& list) {
    std::string out = "sd list:\n";
    for (const SD_T& sd : list) {
        out += "\n Disk ";
        out += sd.letter;
        out += ":\n";
        out += "  volume_name=" + sd.volume_name + "\n";
        out += "  device_name=" + sd.device_name + "\n";
        out += "  capacity=" + sd.capacity + "\n";
        out += "  serial_num=" + sd.serial_num + "\n";
        out += "  type=" + sd.type + "\n";
        out += "  dev_node=" + sd.dev_node + "\n";
        out += "  approved=" + std::to_string(sd.approved ? 1 : 0) + "\n";
        out += "\n Shere List::\n";
        for (const SHARE_T& share : sd.shares) {
            out += "  Share Name=" + share.share_name +
                   "  Folder=" + (share.folder.empty() ? "<root>" : share.folder);
            out += " R=" + std::to_string(share.read) + " W=" + std::to_string(share.write) + "\n";
        }
    }
    out += "list done.\n\n";
    return out;
}

void SD_LIST_print(const SD_LIST& list) {
    std::fputs(sd_list_text(list).c_str(), stdout);
}

int is_mounted(std::string_view name) {
    if (name.empty()) return 0;
    const std::string mounts = table_head("/proc/mounts");
    const size_t at = mounts.find(name);
    if (at == std::string::npos) return 0;
    const size_t after = at + name.size();
    // For "/dev/sda1 /mnt", "sda" is followed by '1' and gives 0, "sda1" is followed by a blank
    // and gives 1, and "sd" is followed by 'a' and gives 1. A name that ends the text gives 1.
    return after < mounts.size() && mounts[after] >= '0' && mounts[after] <= '9' ? 0 : 1;
}

int is_inserted(std::string_view name) {
    return table_head("/proc/partitions").find(name) != std::string::npos ? 1 : 0;
}

int find_sd_fs(std::string_view type) {
    // The type must match whole: "FAT" does not find a "FAT32" record.
    for (const SD_T& sd : SDL_get_shares(0))
        if (sd.letter != 'X' && sd.type == type) return 1;
    return 0;
}

file_lock sd_share_lock() {
    return file_lock(kListLock);
}
