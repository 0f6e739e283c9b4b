/*
 * Mounts and unmounts USB partitions and keeps the list of their records in step. sd_action loads
 * the list under a lock, hands it as a working copy to the functions for one partition, one disk
 * or all disks, saves it and then sends the events. Disk and table scans end in sd_do_part, which
 * checks the name before anything else uses it. A record gets its letter and shares before the
 * mount, because the letter determines the folder. Letter 'X' marks a record without a mounted
 * folder.
 */
#include "svcmux/usb_service/usb_mount.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/usb_printer/usb_led.h"
#include "svcmux/usb_service/sd_probe.h"
#include "svcmux/usb_service/usb_event.h"

namespace usb {
namespace {

// Table scans look at this many bytes at most; names further down are not seen.
constexpr size_t kTableRead = 32767;
// Each try is followed by a pause of one second, so a busy partition holds up the caller for about
// five seconds.
constexpr int kUmountTries = 5;
// sd_mount_disk goes from 1 up to this number, for sda from sda1 to sda16.
constexpr int kMostPartitionTries = 16;

// The first field is compared with the first letter of a probed type. The command line at the end
// is only shown on the console, while the one that runs is built from the type and options fields,
// so a changed option has to be entered in both places.
constexpr fs_mount kNtfs{
    'N',    "ufsd", "rw,force,uid=0,gid=0,umask=000,iocharset=utf8",
    "NTFS", false,  "/bin/mount -t ufsd -o rw,force,uid=0,gid=0,umask=000,iocharset=utf8 /dev/%s %s"};
constexpr fs_mount kFat{
    'F',   "vfat", "rw,uid=0,gid=0,umask=000,iocharset=utf8",
    "FAT", false,  "/bin/mount -t vfat -o rw,uid=0,gid=0,umask=000,iocharset=utf8 /dev/%s  %s"};
// Without options no -o is passed. ext4 keeps its permissions on the disk, so the folder is opened
// to everyone by a chmod after the mount.
constexpr fs_mount kExt{'E', "ext4", nullptr, "EXT4", true, "/bin/mount -t ext4 /dev/%s %s"};
constexpr fs_mount kHfs{
    'H',       "hfsplus", "rw,force,uid=0,gid=0,umask=000,nls=utf8",
    "HFSPLUS", true,      "/bin/mount -t hfsplus -o rw,force,uid=0,gid=0,umask=000,nls=utf8 /dev/%s %s"};
constexpr fs_mount kXfs{'X', "xfs", nullptr, "XFS", true, "/bin/mount -t xfs /dev/%s %s"};

// A mount looks for what the kernel has found, any other action for what is mounted now.
const char* kernel_table(int type) {
    return type == SD_MOUNT ? "/proc/partitions" : "/proc/mounts";
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}

// Returns the position of the first character that does not fit, or the end of the text, so a
// result equal to pos means that nothing matched.
size_t skip(const std::string& text, size_t pos, bool (*what)(char)) {
    while (pos < text.size() && what(text[pos])) ++pos;
    return pos;
}

// The shown command line with the partition and the folder in place of its two "%s".
std::string shown_line(const fs_mount& fs, const std::string& name, const std::string& dir) {
    std::string line = fs.shown;
    size_t at = 0;
    for (const std::string* value : {&name, &dir}) {
        at = line.find("%s", at);
        if (at == std::string::npos) break;
        line.replace(at, 2, *value);
        // Searching on behind the inserted value keeps a "%s" inside it from being taken for the
        // second placeholder.
        at += value->size();
    }
    return line;
}

// Shows the command line on the console and runs the mount by its words (no shell between the
// partition's name and mount); its exit status.
int run_mount(const fs_mount& fs, const std::string& name, const std::string& dir) {
    LOG_FUNC("%s\n", shown_line(fs, name, dir).c_str());
    return sys::runner().start({mount_words(fs, name, dir)});
}

// Has to run after the mount: it then changes the root folder of the mounted file system, and
// before it would change only the empty folder underneath.
void open_share_folder(const fs_mount& fs, const std::string& dir) {
    if (fs.open_folder) SYSTEM("chmod 777 %s", dir.c_str());
}

// Mounts the partition on its folder by its probed type, or by each file system in turn for an
// unknown type (recording the one that worked); whether it mounted.
bool mount_by_type(SD_T& sd, const std::string& dir) {
    // A type that is known but has no entry leaves this list empty, so the mount fails without any
    // command being run.
    std::vector<const fs_mount*> tries;
    if (sd.type.empty())
        tries = fallback_mounts();
    else if (const fs_mount* fs = mount_for_type(sd.type))
        tries.push_back(fs);
    for (const fs_mount* fs : tries) {
        if (run_mount(*fs, sd.dev_node, dir) != 0) continue;
        // Only an empty type is filled in. A probed "EXT3" stays as it is although it is mounted
        // as ext4.
        if (sd.type.empty()) sd.type = fs->recorded_type;
        open_share_folder(*fs, dir);
        return true;
    }
    return false;
}

// The folder and link of a letter go again. Neither removal can reach into a disk: the link is
// removed as a link, and the folder only while it is an empty folder and no mount point.
void remove_letter_folder(char letter) {
    SYSTEM("/bin/rm -f %s", letter_link(letter).c_str());
    SYSTEM("/bin/rmdir %s", letter_dir(letter).c_str());
}

// These are single settings for the whole device, so after several mounts sd_share_dir holds the
// letter of the last one.
void note_mounted(const SD_T& sd) {
    syslog_event("25 00[USB device attached] The USB storage device <%s> (<%s>) is attached to the router\n",
                 sd.device_name.c_str(), sd.volume_name.c_str());
    const std::string letter(1, sd.letter);
    nvram_bcm_set("sd_share_dir", letter.c_str());
    nvram_bcm_set("sd_mount_action", "1");
    store::cfg_set("kx_save_path", "");
    nvram_bcm_set("unmount_usb", "0");
}

// One character plus " Drive" makes seven, as in "T Drive".
bool is_default_volume_name(const std::string& name) {
    return name.size() == 7 && name.substr(1) == " Drive";
}

// Letter, label and shares of a probed partition, from its earlier record when it has one; a partition
// found mounted already keeps the letter of its folder.
void settle_record(SD_T& sd, SD_LIST& working, bool allow_all,
                   std::optional<char> mounted_on = std::nullopt) {
    std::optional<SD_T> known;
    if (SD_T* found = SDL_find_by_sn(working, sd.serial_num)) {
        // Copied before the erase, which leaves the pointer referring to another element or to the
        // end.
        known = *found;
        // Taking the old record out avoids a second one with the same serial and frees its letter.
        // A partition that held U can thus get U again, although assign_dev_letter passes over
        // letters held in the list.
        working.erase(working.begin() + (found - working.data()));
        sd.approved = known->approved;
    }
    // An existing mount decides first, even for a partition that is not approved. Otherwise a
    // partition needs either the general permission or its own approval to get a letter.
    if (mounted_on)
        sd.letter = *mounted_on;
    else if (!allow_all && !sd.approved)
        sd.letter = 'X';
    else
        assign_dev_letter(sd, working);
    // A label the list gave a known partition for its old letter follows the new one.
    if (known && is_default_volume_name(sd.volume_name)) sd.volume_name.clear();
    if (sd.volume_name.empty()) sd.volume_name = std::string(1, sd.letter) + " Drive";
    // Comes last because the name of the first share follows the letter settled above.
    sd_set_default_shares(sd, known ? &*known : nullptr);
}

bool has_lettered_record(const SD_LIST& working, const std::string& name) {
    return std::any_of(working.begin(), working.end(),
                       [&name](const SD_T& sd) { return sd.dev_node == name && sd.letter != 'X'; });
}

// The letter of the share folder the partition is mounted on (the mount table may show the folder
// below the tmpfs that /mnt leads to); nullopt when it is mounted anywhere else.
std::optional<char> mounted_letter(const std::string& name) {
    for (const std::string& line :
         text::lines(sys::read_file("/proc/mounts").value_or("").substr(0, kTableRead))) {
        // The device is compared as a whole word, so a search for sda1 does not stop at the line
        // of sda10.
        const std::vector<std::string> words = text::words(line);
        if (words.size() < 2 || words[0] != "/dev/" + name) continue;
        const std::string& folder = words[1];
        const char letter = folder.empty() ? 'X' : folder.back();
        // Comparing the end accepts /tmp/mnt/shares/U as well as /mnt/shares/U. Only A to U can be
        // letters, so the 'X' used for an empty folder never passes.
        if (letter >= 'A' && letter <= 'U' && folder.ends_with(letter_dir(letter))) return letter;
        return std::nullopt;
    }
    return std::nullopt;
}

void record_mounted(SD_T& sd, const std::string& name, const std::string& dir) {
    sd_record(name, sd_get_port(name));
    LOG_FUNC("mount %s -> %s success!\n", name.c_str(), dir.c_str());
    note_mounted(sd);
}

// A run killed between the mount and the save of the list leaves the partition mounted on its letter
// without its record: a later run records it under that letter instead of mounting it again.
int finish_mounted(SD_LIST& working, const std::string& name, bool allow_all) {
    LOG_FUNC("<%s> was mounted\n", name.c_str());
    // The usual repeated call ends here: the record is complete, and neither the list nor the
    // settings are touched.
    if (has_lettered_record(working, name)) return 0;
    const std::optional<char> letter = mounted_letter(name);
    // A partition mounted outside the share folders is left alone and counts as success.
    if (!letter) return 0;
    std::optional<SD_T> probed = get_sd_info(name);
    if (!probed) {
        LOG_FUNC("get_sd_info failed\n");
        return -1;
    }
    settle_record(*probed, working, allow_all, letter);
    working.push_back(std::move(*probed));
    SD_T& sd = working.back();
    const std::string dir = letter_dir(*letter);
    // The earlier run may have ended before its chmod, so it is done again here.
    if (const fs_mount* fs = mount_for_type(sd.type)) open_share_folder(*fs, dir);
    record_mounted(sd, name, dir);
    return 0;
}

}  // namespace

const fs_mount* mount_for_type(std::string_view type) {
    // One letter covers a family: "FAT32" finds the vfat entry, "EXT3" and "EXT4" both find ext4.
    // An empty type finds nothing and is left to the fallback order.
    for (const fs_mount* fs : {&kNtfs, &kFat, &kExt, &kHfs, &kXfs})
        if (!type.empty() && type.front() == fs->initial) return fs;
    return nullptr;
}

const std::vector<const fs_mount*>& fallback_mounts() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<const fs_mount*> order = {&kFat, &kNtfs, &kHfs, &kExt, &kXfs};
    return order;
}

// Each element reaches mount as one argument. For sda2 on U with ext4 these are /bin/mount, -t,
// ext4, /dev/sda2 and /mnt/shares/U.
std::vector<std::string> mount_words(const fs_mount& fs, std::string_view name, const std::string& dir) {
    std::vector<std::string> words = {"/bin/mount", "-t", fs.fstype};
    if (fs.options) words.insert(words.end(), {"-o", fs.options});
    words.insert(words.end(), {"/dev/" + std::string(name), dir});
    return words;
}

std::string letter_dir(char letter) {
    return std::string("/mnt/shares/") + letter;
}

// The last part equals the default share name of the letter: USB_Storage for U, T_Drive for T.
std::string letter_link(char letter) {
    return letter == 'U' ? std::string("/tmp/shares/USB_Storage")
                         : std::string("/tmp/shares/") + letter + "_Drive";
}

int sd_mount_part(SD_LIST& working, const std::string& name) {
    const bool allow_all = store::cfg_first_not_0("storage_allow_all");
    if (is_mounted(name)) return finish_mounted(working, name, allow_all);
    std::optional<SD_T> probed = get_sd_info(name);
    if (!probed) {
        LOG_FUNC("get_sd_info failed\n");
        return -1;
    }
    settle_record(*probed, working, allow_all);
    // The record joins the list before the mount is tried, so a partition that fails to mount
    // stays known, with letter 'X'.
    working.push_back(std::move(*probed));
    SD_T& sd = working.back();
    // Not approved or no letter left: the partition is recorded but not mounted, and this counts
    // as success.
    if (sd.letter == 'X') return 0;
    const std::string dir = letter_dir(sd.letter);
    SYSTEM("/sbin/mkdir -p %s", dir.c_str());
    SYSTEM("/sbin/mkdir -p /tmp/shares");
    SYSTEM("/sbin/ln -sf %s %s", dir.c_str(), letter_link(sd.letter).c_str());
    if (!mount_by_type(sd, dir)) {
        // Must come before the letter is set to 'X', since the folder and the link are found
        // through it.
        remove_letter_folder(sd.letter);
        LOG_FUNC("failed to mount %s -> %s\n", name.c_str(), dir.c_str());
        sd.letter = 'X';
        return -1;
    }
    record_mounted(sd, name, dir);
    return 0;
}

int sd_umount_part(SD_LIST& working, const std::string& name) {
    for (int retry = 1; retry <= kUmountTries && is_mounted(name); ++retry) {
        LOG_FUNC("umount %s, retry = %d\n", name.c_str(), retry);
        SYSTEM("/sbin/umount /dev/%s", name.c_str());
        sys::sleep(1);
    }
    // Asked again after the loop, because the last try may have succeeded. A partition that was
    // never mounted also counts as unmounted.
    const bool unmounted = !is_mounted(name);
    const bool gone = !is_inserted(name);
    if (!unmounted) LOG_FUNC("rc: umount <%s> failure\n", name.c_str());
    sd_forget(name, sd_get_port(name));
    for (SD_T& sd : working) {
        if (sd.dev_node != name) continue;
        // A pulled disk loses its letter even if the mount table still lists it. A partition that
        // is still plugged in and could not be unmounted keeps its letter, because its folder is
        // still in use.
        if ((unmounted || gone) && sd.letter != 'X') {
            remove_letter_folder(sd.letter);
            syslog_event(
                "25 00[USB device detached] The USB storage device <%s> (<%s>) is removed from the router",
                sd.device_name.c_str(), sd.volume_name.c_str());
            LOG_FUNC("set %s(%c) to X\n", name.c_str(), sd.letter);
            sd.letter = 'X';
        }
        // The kernel can give the name to another disk later; with "xxx" this record no longer
        // answers to it.
        if (gone) sd.dev_node = "xxx";
    }
    return unmounted ? 0 : -1;
}

// Both scans cut names out of raw table text, so the check here stands between that text and the
// commands. Types other than mount and unmount do nothing and return 0.
int sd_do_part(SD_LIST& working, int type, const std::string& name) {
    if (!check_sd_name(name)) {
        LOG_FUNC("not valid partition <%s>, not do the umount\n", visible(name).c_str());
        return -1;
    }
    if (type == SD_MOUNT) return sd_mount_part(working, name);
    if (type == SD_UMOUNT) return sd_umount_part(working, name);
    return 0;
}

int sd_mount_disk(SD_LIST& working, int type, const std::string& disk) {
    const std::optional<std::string> table = sys::read_file(kernel_table(type));
    if (!table) return 0;
    const std::string text = table->substr(0, kTableRead);
    bool found = false;
    for (size_t at = text.find(disk); at != std::string::npos; at = text.find(disk, at + 1)) {
        // The three characters skipped are "sd" and the first letter. More letters and then digits
        // complete the name, so "sda12" is taken whole.
        const size_t letters_end = skip(text, std::min(at + 3, text.size()), is_lower);
        const size_t digits_end = skip(text, letters_end, is_digit);
        // No digits means the line of the disk itself, not of a partition.
        if (digits_end == letters_end) continue;
        sd_do_part(working, type, text.substr(at, digits_end - at));
        found = true;
        at = digits_end - 1;
    }
    if (found) {
        if (type == SD_UMOUNT) {
            // The names are collected first because sd_do_part changes dev_node in the same list.
            // This second pass reaches records whose partition is missing from the mount table, so
            // that their letters are released too.
            std::vector<std::string> nodes;
            for (const SD_T& sd : working)
                if (sd.dev_node.starts_with(disk)) nodes.push_back(sd.dev_node);
            for (const std::string& node : nodes) {
                LOG_FUNC("umounting <%s> \n", node.c_str());
                sd_do_part(working, SD_UMOUNT, node);
            }
        }
        return 0;
    }
    LOG_FUNC("no partition found, do disk <%s> \n", disk.c_str());
    // A disk can carry a file system without a partition table, so the disk itself is tried before
    // the numbered names. Of those, one success is enough for a result of 0.
    if (sd_do_part(working, type, disk) == 0) return 0;
    int result = -1;
    for (int n = 1; n <= kMostPartitionTries; ++n)
        if (sd_do_part(working, type, disk + std::to_string(n)) == 0) result = 0;
    return result;
}

int sd_mount_all(SD_LIST& working, int type) {
    const std::optional<std::string> table = sys::read_file(kernel_table(type));
    if (!table) return -1;
    const std::string text = table->substr(0, kTableRead);
    for (size_t at = text.find("sd"); at != std::string::npos; at = text.find("sd", at + 1)) {
        const size_t letters_end = skip(text, std::min(at + 3, text.size()), is_lower);
        // An unmount needs the full partition name, whereas a mount stops at the disk name and
        // leaves the partitions to sd_mount_disk.
        const size_t end = type == SD_UMOUNT ? skip(text, letters_end, is_digit) : letters_end;
        const std::string candidate = text.substr(at, end - at);
        // Partition lines are passed over when mounting: with sda, sda1 and sda2 in the table,
        // sd_mount_disk runs once, for sda.
        if (type == SD_MOUNT && end < text.size() && is_digit(text[end])) continue;
        if (type == SD_MOUNT) {
            LOG_FUNC("do disk <%s> \n", visible(candidate).c_str());
            if (check_sd_name(candidate)) sd_mount_disk(working, SD_MOUNT, candidate);
        } else {
            sd_do_part(working, SD_UMOUNT, candidate);
        }
        // The search goes on at at + 1, which is the first character behind the name.
        at = end - 1;
    }
    return 0;
}

}  // namespace usb

int sd_action(int type, std::optional<std::string> name) {
    bool umount_sent = false;
    if (type == SD_UMOUNT) {
        // Without a name, "sd" asks for any USB disk. If the device is already gone, the services
        // hear of it before the unmount below, so that they can let go of its files.
        if (!is_inserted(name.value_or("sd"))) {
            std::puts("do unplug");
            std::fflush(stdout);
            usb_event("umount");
            umount_sent = true;
        }
        SYSTEM("/usr/sbin/svcmux/rc_mediaserver stop");
    }
    int result = 0;
    {
        // Held from reading the list to saving it, so that no other holder of the lock can change
        // it in between. The block ends before the events are sent, and those read the list that
        // was saved.
        const file_lock lock = sd_share_lock();
        SD_LIST working = SDL_get_shares(0);
        if (!working.empty()) {
            std::fputs("SHARES_ALL: ", stdout);
            SD_LIST_print(working);
        }
        if (type == SD_REMOUNT) {
            // Both passes share one working list: letters released by the unmount are free again
            // for the mount. Only the result of the mount is returned.
            usb::sd_mount_all(working, SD_UMOUNT);
            result = usb::sd_mount_all(working, SD_MOUNT);
        } else if (!name) {
            result = usb::sd_mount_all(working, type);
        } else if (is_partition_name(*name)) {
            result = usb::sd_do_part(working, type, *name);
        } else {
            result = usb::sd_mount_disk(working, type, *name);
        }
        // Saved after a failure too, since letters and device names may have changed on the way.
        SDL_save_shares(0, working);
    }
    if (type == SD_UMOUNT) {
        // Services get "umount" once per run, either early for a pulled disk or here, and
        // "umount_done" always follows it.
        if (!umount_sent) usb_event("umount");
        usb_event("umount_done");
    } else {
        usb_event("mount");
    }
    usb_led_update();
    return result;
}
