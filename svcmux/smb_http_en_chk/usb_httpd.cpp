/*
 * Publishes the USB shares over HTTP through files, runtime values and shell commands. The start
 * path writes the access table, sets or clears the LAN marker and, with a disk ready, goes on to
 * the WAN server, which is launched only when it is enabled, not yet running and has a valid port.
 * The stop path kills that server, sets the marker, zeroes the recorded port and waits for the
 * process to end. A reconfig depends on that wait, because the start path leaves a running server
 * alone.
 */
#include "svcmux/smb_http_en_chk/usb_httpd.h"

#include <cstdio>
#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace usb_httpd {
namespace {

constexpr const char* kTable = "/etc/usb_httpd.conf";
constexpr const char* kLanOff = "/tmp/http_disable_lan";
constexpr const char* kServer = "/var/usb_httpd";
constexpr int kStopRounds = 3;

// A code other than the two named ones gives "-", so an unknown code names no user.
const char* access_word(int code) {
    if (code == SHARE_ADMIN) return "admin";
    if (code == SHARE_EVERYONE) return "nobody";
    return "-";
}

// A failed ps counts as not running, so the start goes ahead.
bool server_runs() {
    std::string ps;
    return myPipe("/sbin/ps", ps) == 0 && ps.find("usb_httpd") != std::string::npos;
}

// The WAN port: 443 when unset; nothing (with a console line) for a text that is no port.
std::optional<int> wan_port() {
    const std::string text = store::cfg("http_server_wan_port");
    if (text.empty()) return 443;
    std::optional<int> port = check_port(text);
    if (!port)
        LOG_FUNC("refused http_server_wan_port <%s>: usb_httpd is not started\n", visible(text).c_str());
    return port;
}

// The realm's product name; one refused for a control byte is left to the default, as a missing one.
std::string realm_product() {
    constexpr const char* kDefaultProduct = "K7320";
    return checked_product_name(kDefaultProduct).value_or(kDefaultProduct);
}

// Remote management records the port its server listens on: while it runs there, usb_httpd cannot
// listen on the same port.
void name_port_clash(int port) {
    if (store::rt_int("http", "remotemg_port", 0) != port) return;
    LOG_FUNC(
        "usb_httpd: http_server_wan_port %d clashes with fw_remote_port: remote management holds it, "
        "the shares are not served on it\n",
        port);
}

// Up to three rounds of a second each for usb_httpd to end, then it is killed outright.
void wait_for_server_end() {
    for (int round = 0; round < kStopRounds; ++round) {
        std::string ps;
        // A failed ps counts as still running here, the opposite of server_runs, and uses up a
        // round.
        if (myPipe("/bin/ps", ps) == 0 && ps.find("usb_httpd") == std::string::npos) return;
        console_printf(true, "waiting for usb_httpd dying.\n");
        sys::sleep(1);
    }
    // Reached only when no round saw the process gone; signal 9 cannot be caught or ignored.
    SYSTEM("/bin/killall -9 usb_httpd");
}

}  // namespace

std::string access_table(const std::vector<sharing::shared_folder>& shares) {
    std::string out;
    for (const sharing::shared_folder& s : shares)
        out += s.path + "/\t" + access_word(s.share.read) + "\t" + access_word(s.share.write) + "\n";
    return out;
}

}  // namespace usb_httpd

void start_usb_httpd() {
    // The setting is tested first, so ps is not run while WAN access is off.
    if (!store::cfg_first_is_1_or_t("http_server_wan_enable") || usb_httpd::server_runs()) return;
    const std::optional<int> port = usb_httpd::wan_port();
    if (!port) return;
    // The server is mini_httpd under a second name: ps and killall find usb_httpd by that name.
    if (!sys::exists(usb_httpd::kServer)) SYSTEM("/bin/ln -sf /sbin/mini_httpd /var/usb_httpd");
    store::rt_set_int("http", "usb_remote_port", 0, *port);
    usb_httpd::name_port_clash(*port);
    // The server stopped here must give way before usb_httpd is launched on 443; other ports leave
    // it running.
    if (*port == 443) {
        SYSTEM("/usr/sbin/svcmux/rc_httpshj_httpd stop");
        sys::sleep(1);
    }
    // The setting is multiplied by 60: 10 gives -t 600, and an unset one gives 300.
    const int timeout = store::cfg_int("http_timeout", 5) * 60;
    // The realm stands inside shell double quotes, so convert_names has to escape quotes and
    // dollar signs in it. The closing & keeps the launch from blocking the caller.
    SYSTEM(
        "/var/usb_httpd -p %d -P %d -d /www -S -E /etc/mini_httpd.pem -r \"QUORVEL %s\" -c '**.cgi' -t %d&",
        *port, *port, convert_names(usb_httpd::realm_product()).c_str(), timeout);
}

int start_usb_httpd_access() {
    const std::string table = usb_httpd::access_table(sharing::present_shares(SDL_get_shares(0)));
    if (!sys::replace_file(usb_httpd::kTable, table)) std::printf("can't open %s", usb_httpd::kTable);
    // Only an exact "0" sets the marker; an empty setting counts as on and removes it.
    if (store::cfg_is_exactly_0("http_server_enable"))
        SYSTEM("/bin/echo 1 >/tmp/http_disable_lan");
    else
        sys::unlink(usb_httpd::kLanOff);
    if (sharing::usb_disk_ready()) start_usb_httpd();
    return 0;
}

void stop_usb_httpd() {
    SYSTEM("/usr/bin/killall usb_httpd");
    SYSTEM("/bin/echo 1 >/tmp/http_disable_lan");
    store::rt_set_int("http", "usb_remote_port", 0, 0);
    sys::unlink("/var/usb_http_user.cache");
    usb_httpd::wait_for_server_end();
}

int usb_httpd_event(std::string_view name) {
    if (name == "mount") return start_usb_httpd_access();
    if (name == "umount" && !sharing::usb_disk_ready()) stop_usb_httpd();
    if (name == "reconfig") {
        // Without the stop, start_usb_httpd would see the old server and return, keeping its old
        // port and timeout.
        stop_usb_httpd();
        return start_usb_httpd_access();
    }
    return 0;
}
