/*
 * Turns stored settings and the mounted shares into the configuration of forked-daapd, then starts
 * or kills the daemon. Settings are read and checked first, next the pairing file and the
 * configuration are written, and only when create_iserver_cfg returns true does start_iserver run
 * any command. The daemon gets a second start with a fresh database if it is not found running
 * after the first.
 */
#include "svcmux/iserver/iserver_cfg.h"

#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/store.h"
#include "svcmux/usb_service/share_service.h"

namespace iserver {
namespace {

constexpr std::string_view kDaapdConf = "/etc/forked-daapd.conf";
constexpr std::string_view kItunesDir = "/tmp/itunes";
constexpr std::string_view kPairingFile = "/tmp/itunes/apple.remote";

// A value that stays inside its double quotes in a line of its own.
std::optional<std::string> quoted_value(std::string_view key) {
    std::optional<std::string> value = check_line(store::cfg(key));
    if (value && value->find_first_of("\"\\") == std::string::npos) return value;
    LOG_FUNC("%s refused: not a plain quoted value\n", std::string(key).c_str());
    return std::nullopt;
}

std::vector<std::string> library_directories() {
    // This entry comes first whatever is plugged in, so the list is never empty. Shares follow
    // only if they have a type and their directory exists.
    std::vector<std::string> directories{"/tmp/itunes/"};
    for (const SD_T& sd : SDL_get_shares(0))
        if (!sd.type.empty() && sys::exists(share_dir(sd.letter)))
            directories.push_back(share_dir(sd.letter));
    return directories;
}

// The Remote application pairs with the passcode; the file is written only when there is one. false
// when it could not be written.
bool write_pairing_file() {
    const std::string passcode = store::cfg("remote_passcode");
    // Returning true lets the server start without a passcode; a pairing file from before stays as
    // it is.
    if (passcode.empty()) return true;
    if (!check_line(passcode)) {
        LOG_FUNC("remote_passcode refused: not one line\n");
        // A refused passcode costs only the pairing, not the server: true means that no write
        // failed.
        return true;
    }
    if (sys::replace_file(kPairingFile, "dummy\n" + passcode + "\n", 0600)) return true;
    LOG_FUNC("cannot write %s\n", std::string(kPairingFile).c_str());
    return false;
}

void start_daapd() {
    SYSTEM("/usr/sbin/forked-daapd -c /etc/forked-daapd.conf");
}

}  // namespace

std::optional<daapd_settings> read_daapd_settings() {
    const std::optional<std::string> password = quoted_value("iserver_admin_password");
    const std::optional<std::string> product = quoted_value("product_name");
    if (!password || !product) return std::nullopt;
    return daapd_settings{*password, product->empty() ? "K7320" : *product, *product, library_directories()};
}

std::string daapd_conf_text(const daapd_settings& s) {
    std::string directories;
    // The first entry gets only its opening quote, later ones a comma before it: /a and /b become
    // "/a", "/b".
    for (const std::string& dir : s.directories)
        directories += (directories.empty() ? "\"" : ", \"") + dir + "\"";
    return "general {\n"
           "\tuid = \"root\"\n"
           "\tlogfile = \"/mnt/shares/U/.itunes/forked-daaph.log\"\n"
           "\tdb_path = \"/mnt/shares/U/.itunes/forked-daapd.db\"\n"
           "\tloglevel = fatal\n"
           "\tadmin_password = \"" +
           s.admin_password +
           "\"\n"
           "\tipv6 = no\n"
           "}\n\n"
           "library {\n"
           "\tname = \"" +
           s.library_name +
           "\"\n"
           "\tport = 3689\n"
           "\tdirectories = { " +
           directories +
           " }\n"
           "\titunes_overrides = false\n"
           "}\n"
           "audio {\n"
           "\tnickname = \"" +
           s.nickname +
           "\"\n"
           "}\n\n";
}

}  // namespace iserver

bool create_iserver_cfg() {
    if (!store::cfg_first_is_1("iserver_enable") || !usb_disk_in_use()) return false;
    // Checked before anything is written, so a refused setting leaves the files from before
    // untouched.
    const std::optional<iserver::daapd_settings> settings = iserver::read_daapd_settings();
    if (!settings) {
        LOG_FUNC("forked-daapd not started\n");
        return false;
    }
    sys::mkdir_p(iserver::kItunesDir);
    // The result is kept rather than acted on at once: the configuration is still written when the
    // pairing file fails, but the caller then gets false and starts nothing.
    const bool paired = iserver::write_pairing_file();
    // It holds the admin password.
    if (!sys::replace_file(iserver::kDaapdConf, iserver::daapd_conf_text(*settings), 0600)) {
        LOG_FUNC("cannot write %s\n", std::string(iserver::kDaapdConf).c_str());
        return false;
    }
    return paired;
}

int start_iserver() {
    // The result is 0 on every path, so a caller cannot tell from it whether the daemon runs.
    if (!create_iserver_cfg()) return 0;
    // The configuration puts the log and the database in this directory, so it has to exist before
    // the daemon starts.
    SYSTEM("/bin/mkdir -p /mnt/shares/U/.itunes/");
    SYSTEM("/usr/sbin/ifconfig %s multicast", "group1");
    SYSTEM("/usr/sbin/avahi-daemon -f /etc/avahi/avahi-daemon.conf -D");
    sys::sleep(2);
    iserver::start_daapd();
    // Gives the daemon time to fail before looking for its process; looking at once could find one
    // that is about to exit.
    sys::sleep(2);
    if (process_exist("forked-daapd")) {
        LOG_FUNC("forked-daapd ok\n");
        return 0;
    }
    LOG_FUNC("forked-daapd fail, remove db and start again\n");
    // Only the database is removed, not the directory. The second start is not checked, so there
    // is no loop if the daemon keeps dying.
    SYSTEM("/usr/sbin/rm -rf %s", "/mnt/shares/U/.itunes/forked-daapd.db");
    iserver::start_daapd();
    return 0;
}

int stop_iserver() {
    // Signal 9 cannot be caught, so the daemon gets no chance to clean up. avahi-daemon is left
    // running.
    SYSTEM("/usr/bin/killall -9 forked-daapd");
    return 0;
}
