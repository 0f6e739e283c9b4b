/*
 * Rebuilds the links of the folder shares and passes a disk event on to the sharing applets and
 * the spin-down daemon. usb_event is the main entry: it renews the links first, then runs one
 * applet after another, and last starts or stops hd-idle. The links are built from the stored
 * list, so a caller that has changed letters must save the list before it sends the event.
 * Stopping the services altogether is a separate call that sends no event.
 */
#include "svcmux/usb_service/usb_event.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "svcmux/usb_service/sd_probe.h"
#include "svcmux/usb_service/share_service.h"

namespace usb {
namespace {

constexpr std::string_view kShares = "/mnt/shares";

// The names of a folder's entries, sorted, without "." and ".."; nullopt when it cannot be read.
std::optional<std::vector<std::string>> entries(std::string_view dir) {
    DIR* d = sys::opendir(dir);
    if (!d) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        // The name is copied because the next readdir may overwrite the entry it came from.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order; sorting gives the callers the same sequence for the same entries.
    std::sort(names.begin(), names.end());
    return names;
}

void remove_share_links() {
    const std::optional<std::vector<std::string>> names = entries(kShares);
    if (!names) {
        LOG_FUNC("no file or directory,or is protected for this directory\n");
        return;
    }
    for (const std::string& name : *names) {
        const std::string entry = std::string(kShares) + "/" + name;
        struct stat st;
        // lstat looks at the entry itself, where stat would follow the link and never report one.
        // Only links go, so the letter folders on which partitions are mounted stay.
        if (sys::lstat(entry, &st) == 0 && S_ISLNK(st.st_mode)) sys::unlink(entry);
    }
}

// A share name that is one entry of /mnt/shares, and a folder that stays inside its partition.
bool linkable(const SHARE_T& share) {
    const std::string& name = share.share_name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    // The added slashes let one search find ".." at the start, in the middle or at the end: ".."
    // becomes "/../", while "a..b" does not match.
    const std::string folder = "/" + share.folder + "/";
    return folder.find("/../") == std::string::npos;
}

void link_folder_shares(const SD_T& sd) {
    for (const SHARE_T& share : sd.shares) {
        // An empty folder means the root of the partition, which the letter folder already shows.
        if (share.folder.empty()) {
            LOG_FUNC("U T R S etc. shared name no need to link\n");
            continue;
        }
        if (!linkable(share)) {
            LOG_FUNC("share <%s> not linked\n", visible(share.share_name).c_str());
            continue;
        }
        const std::string link = std::string(kShares) + "/" + share.share_name;
        // symlink fails on a path that exists. With the old link removed first, the later of two
        // shares with the same name wins.
        sys::unlink(link);
        // The target is relative to /mnt/shares: folder "films" on letter U gives "U/films", which
        // leads to /mnt/shares/U/films.
        sys::symlink(std::string(1, sd.letter) + "/" + share.folder, link);
    }
}

}  // namespace
}  // namespace usb

void reconfig_shares() {
    // Clearing all links first also drops those of renamed shares and of partitions that are gone,
    // which the loop below would not visit.
    usb::remove_share_links();
    for (const SD_T& sd : SDL_get_shares(0))
        if (is_shared_now(sd)) usb::link_folder_shares(sd);
}

void stop_hd_idle() {
    SYSTEM("/usr/sbin/killall -9 hd-idle");
}

void start_hd_idle() {
    // The old daemon has to go first, since the new one gets the full set of disks on a single
    // command line.
    stop_hd_idle();
    std::string command;
    for (const std::string& disk : usb::entries("/tmp/sd").value_or(std::vector<std::string>{})) {
        if (!check_sd_name(disk)) continue;
        // With sda and sdb the command becomes "/bin/hd-idle -a sda  -a sdb ". Without a valid
        // disk it stays empty and nothing is started.
        command += command.empty() ? "/bin/hd-idle -a " + disk + " " : " -a " + disk + " ";
    }
    if (!command.empty()) SYSTEM("%s", command.c_str());
}

int usb_event(std::string_view name) {
    reconfig_shares();
    // A string_view need not end in a null byte, which %s requires, so the commands use a copy.
    const std::string event(name);
    const char* e = event.c_str();
    // rc_smb receives a mount as "reconfig"; the other applets get the event under its own name.
    SYSTEM("/usr/sbin/svcmux/rc_smb event %s", name == "mount" ? "reconfig" : e);
    SYSTEM("/usr/sbin/svcmux/rc_ftpd event %s", e);
    SYSTEM("/usr/sbin/svcmux/rc_apple event %s", e);
    SYSTEM("/usr/sbin/svcmux/rc_smb_http_en_chk event %s", e);
    SYSTEM("/usr/sbin/svcmux/rc_mediaserver event %s", e);
    SYSTEM("/usr/sbin/svcmux/rc_iserver event %s", e);
    SYSTEM("/usr/sbin/svcmux/rc_down_manage event %s ", e);
    if (name == "reconfig") SYSTEM("/usr/sbin/svcmux/rc_dnrd restart");
    if (name == "mount") start_hd_idle();
    if (name == "umount") stop_hd_idle();
    return 0;
}

int usb_stop_services() {
    SYSTEM("/usr/sbin/svcmux/rc_ftpd stop");
    SYSTEM("/usr/sbin/svcmux/rc_smb stop");
    SYSTEM("/usr/sbin/svcmux/rc_mediaserver stop");
    SYSTEM("/usr/sbin/svcmux/rc_iserver stop");
    SYSTEM("/usr/sbin/svcmux/rc_down_manage stop");
    sys::sleep(1);
    SYSTEM("/bin/rm -rf /var/tmp/*.status &");
    return 0;
}
