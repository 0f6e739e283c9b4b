/*
 * Writes minidlna's configuration from the stored settings and the list of shared partitions,
 * starts the daemon on it, and stops it again. A start passes a chain of gates: the enable setting
 * and a disk in use, a shared partition, settings that pass their checks, and a file that could be
 * written. The first gate that fails ends it before the daemon's command. Those outcomes return 0
 * as well, so the result does not tell whether a daemon was launched.
 */
#include "svcmux/mediaserver/mediaserver_cfg.h"

#include <cstdio>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/store.h"
#include "svcmux/usb_service/share_service.h"

namespace mediaserver {
namespace {

constexpr std::string_view kMinidlnaConf = "/etc/minidlna.conf";
// With one second of sleep per poll, this caps the wait in stop_mediaserver at 16 seconds.
constexpr int kStopPolls = 16;

void refuse(const char* key, std::string_view value) {
    LOG_FUNC("%s \"%s\" refused, media server not started\n", key, visible(value).c_str());
}

// Whether minidlna has left the process list (an empty list tells nothing).
bool minidlna_gone() {
    std::string ps;
    myPipe(std::string("/bin/ps"), ps);
    // The name counts anywhere in the listing, so any line that contains "minidlna" keeps the wait
    // going.
    return !ps.empty() && ps.find("minidlna") == std::string::npos;
}

}  // namespace

std::optional<char> first_shared_letter() {
    // Being listed is not enough: with U listed first but no longer shared and T shared, the
    // answer is T.
    for (const SD_T& sd : SDL_get_shares(0))
        if (is_shared_now(sd)) return sd.letter;
    return std::nullopt;
}

std::optional<minidlna_settings> read_minidlna_settings(char db_letter) {
    const std::string lan_if = store::cfg("lan_if");
    const std::string name = store::cfg("device_name");
    // Both values become part of a key=value line, so a newline in either would add a setting of
    // its own; they are checked before any text is built.
    if (!check_ifname(lan_if)) {
        refuse("lan_if", lan_if);
        return std::nullopt;
    }
    if (!check_line(name)) {
        refuse("device_name", name);
        return std::nullopt;
    }
    // The stored key switches the feature off, hence the negation: "1" gives enable_tivo=no.
    return minidlna_settings{lan_if, db_letter, name, !store::cfg_first_is_1("tivo_disable")};
}

// Inserts the interface and the name as they stand, so they must have passed
// read_minidlna_settings. The letter places just the database: U gives
// db_dir=/mnt/shares/U/.Mervolune/, while media_dir stays the parent of all shares.
std::string minidlna_conf_text(const minidlna_settings& s) {
    return "port=8200\n"
           "network_interface=" +
           s.network_interface +
           "\n"
           "media_dir=/mnt/shares/\n"
           "db_dir=/mnt/shares/" +
           std::string(1, s.db_letter) +
           "/.Mervolune/\n"
           "friendly_name=" +
           s.friendly_name +
           "\n"
           "album_art_names=Cover.jpg/cover.jpg/AlbumArtSmall.jpg/albumartsmall.jpg/AlbumArt.jpg/"
           "albumart.jpg/"
           "Album.jpg/album.jpg/Folder.jpg/folder.jpg/Thumb.jpg/thumb.jpg\n"
           "inotify=yes\n"
           "enable_tivo=" +
           (s.tivo ? "yes" : "no") +
           "\n"
           "strict_dlna=no\n"
           "model_name=Windows Media Connect compatible (Quorvel Quorvel)\n"
           "model_number=1\n"
           "serial=987654321\n"
           "notify_interval=30\n";
}

}  // namespace mediaserver

int start_mediaserver() {
    if (!store::cfg_first_is_1("media_server_enable") || !usb_disk_in_use()) {
        std::puts("#### media server is disable");
        return 0;
    }
    const std::optional<char> letter = mediaserver::first_shared_letter();
    if (!letter) return 0;
    const std::optional<mediaserver::minidlna_settings> settings =
        mediaserver::read_minidlna_settings(*letter);
    if (!settings) return 0;
    // Never started on a configuration left from before (another disk's) or on none.
    if (!sys::replace_file(mediaserver::kMinidlnaConf, mediaserver::minidlna_conf_text(*settings))) {
        LOG_FUNC("cannot write %s\n", std::string(mediaserver::kMinidlnaConf).c_str());
        return 0;
    }
    // The trailing & puts the daemon in the background, so this call does not wait for it to end.
    SYSTEM("%s -R -f %s&", "/usr/sbin/minidlna", "/etc/minidlna.conf");
    std::puts("#### start the mediaserver");
    return 0;
}

int stop_mediaserver() {
    SYSTEM("killall -9 minidlna");
    for (int poll = 0; poll < mediaserver::kStopPolls; ++poll) {
        // Sleeps before the first look, so a daemon that dies at once still costs one second. When
        // the polls run out the function gives up waiting and returns 0 all the same.
        sys::sleep(1);
        if (mediaserver::minidlna_gone()) break;
    }
    return 0;
}
