/*
 * Prepares and runs mini_httpd for the web interface: one instance for the LAN and, when fw_remote
 * is on, a second on the remote management port. create_httpd_cfg writes the pages, password files
 * and LAN addresses, and start_httpd calls it before launching either server. The runtime value
 * remotemg_port is set just before the remote instance starts and goes back to 0 when it is
 * stopped.
 */
#include "svcmux/httpd/httpd.h"

#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/update/language.h"
#include "svcmux/netutil.h"

namespace httpd {
namespace {

constexpr int kDefaultRemotePort = 8443;

// Going through unsigned char lets bytes from 0x80 up pass: 0xC3 stays 195, whereas a signed char
// would hold -61 and fall below the space.
bool line_safe(std::string_view text) {
    for (unsigned char c : text)
        if (c < ' ' || c == 0x7f) return false;
    return true;
}

// The board's server reads the passwords in the clear: the file is its owner's only.
void write_password_file(const char* file, std::string_view what, std::string_view name,
                         std::string_view password) {
    const std::string line = password_line(name, password);
    if (password.empty() || line.empty()) {
        if (!password.empty())
            LOG_FUNC("httpd: %.*s refused: a control byte or ':' in the name or password\n",
                     static_cast<int>(what.size()), what.data());
        sys::unlink(file);
        return;
    }
    if (!sys::replace_file(file, line, 0600)) LOG_FUNC("httpd: cannot write %s\n", file);
}

void write_pages() {
    const bool recovery = store::cfg_first_is_1("htpwd_recovery_enable");
    sys::replace_file("/etc/err401.htm",
                      recovery ? "<script> top.location.href=\"401_recovery.htm\"</script>\n\n"
                               : "<script> top.location.href=\"401_access_denied.htm\"</script>\n\n");
    if (auto page = sys::read_file("/www.eng/block.htm"))
        sys::replace_file("/etc/block.htm", block_page(*page, checked_product_name().value_or("")));
}

void write_passwords() {
    write_password_file("/etc/htpasswd", "http_password", store::cfg("http_username"),
                        store::cfg("http_password"));
    // With guest mode off, the empty password makes write_password_file remove the guest file
    // without a console line.
    const std::string guest = store::cfg_first_is_1("guest_mode") ? store::cfg("guest_password") : "";
    write_password_file("/etc/htpasswd_guest", "guest_password", "guest", guest);
}

void record_lan_addresses() {
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g) {
        const std::string ifname = store::cfg_n("lan_if", g);
        if (ifname.empty()) continue;
        auto address = getIPAddress(ifname);
        auto mask = getNetMask(ifname);
        // A group without an address or mask is skipped and its earlier records stay as they are;
        // lan_num still counts it.
        if (!address || !mask) continue;
        store::rt_set("http", "lan_ip", g, *address);
        store::rt_set("http", "lan_mask", g, *mask);
    }
    store::rt_set_int("http", "lan_num", 0, groups);
}

std::optional<int> remote_port() {
    // An unset port means 8443, while one out of range, such as 70000, gives nullopt and the
    // remote instance is not started.
    const std::string text = store::cfg("fw_remote_port");
    if (text.empty()) return kDefaultRemotePort;
    const int port = store::to_int(text);
    if (port >= 1 && port <= 65535) return port;
    LOG_FUNC("httpd: fw_remote_port \"%s\" refused\n", visible(text).c_str());
    return std::nullopt;
}

// The USB shares' web server records the port it serves: while it runs there, the remote instance
// cannot listen on the same port, and the WAN's connections to it reach the shares' server.
void name_port_clash(int port) {
    if (store::rt_int("http", "usb_remote_port", 0) != port) return;
    LOG_FUNC(
        "httpd: fw_remote_port %d clashes with http_server_wan_port: the USB shares' web server holds "
        "it, remote management is not served\n",
        port);
}

// The process id of the line, when the line starts with one.
std::optional<std::string> leading_pid(std::string_view line) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    const std::string_view word = line.substr(0, line.find(' '));
    // The word ends up in a kill command, where 0 would mean the caller's whole process group, so
    // it must be a number from 1 up.
    if (!check_int(word, 1, 4194304)) return std::nullopt;
    return std::string(word);
}

}  // namespace

long long timeout_seconds() {
    const std::string minutes = store::cfg("http_timeout");
    // A stored 10 gives 600 seconds. The LL makes the product a long long, so a large number of
    // minutes cannot overflow int.
    return minutes.empty() ? 300 : store::to_int(minutes) * 60LL;
}

// A refused product name leaves the realm as a missing one does: the web interface still starts.
std::string quoted_realm() {
    return convert_names("QUORVEL " + checked_product_name().value_or(""));
}

// The page is served to every LAN user: the stored name must not bring its own markup or script.
std::string block_page(std::string_view page, std::string_view product) {
    constexpr std::string_view kMark = "@model_name#";
    std::string out;
    size_t at = 0;
    // The search goes on after the mark in the page and never looks at inserted text, so a product
    // name that holds the mark is not expanded again.
    for (size_t found; (found = page.find(kMark, at)) != std::string_view::npos; at = found + kMark.size())
        out.append(page.substr(at, found - at)).append(html_text(product));
    return out.append(page.substr(at));
}

std::string password_line(std::string_view name, std::string_view password) {
    if (!line_safe(name) || !line_safe(password) || name.find(':') != std::string_view::npos) return "";
    return std::string(name) + ":" + std::string(password) + "\n";
}

}  // namespace httpd

int create_httpd_cfg() {
    create_language_file(store::cfg("wiz_language").c_str());
    SYSTEM("/bin/ln -sf /www.eng /tmp/www");
    httpd::write_pages();
    // ipt_REJECT cannot be unloaded while a rule uses it, so the filter rules are flushed first.
    // The firewall restart puts rules back once the module is loaded again.
    SYSTEM("/bin/iptables -F");
    SYSTEM("/bin/rmmod ipt_REJECT");
    SYSTEM("/bin/insmod /lib/modules/ipt_REJECT.ko");
    SYSTEM("/bin/rc firewall restart");
    httpd::write_passwords();
    httpd::record_lan_addresses();
    return 0;
}

int start_httpapp() {
    SYSTEM("/usr/sbin/mini_httpd -d /www -r \"%s\" -c '**.cgi' -t %lld&", httpd::quoted_realm().c_str(),
           httpd::timeout_seconds());
    return 0;
}

int start_httpd_remote() {
    if (!store::cfg_first_is_1("fw_remote")) return 0;
    const auto port = httpd::remote_port();
    if (!port) return 0;
    store::rt_set_int("http", "remotemg_port", 0, *port);
    httpd::name_port_clash(*port);
    // -p has to stay directly after the program name: stop_httpd_remote finds this instance by the
    // text "mini_httpd -p". -S with -E serves it over TLS with that certificate.
    SYSTEM("/bin/mini_httpd -p %d -P %d -d /www -S -E /etc/mini_httpd.pem -r \"%s\" -c '**.cgi' -t %lld&",
           *port, *port, httpd::quoted_realm().c_str(), httpd::timeout_seconds());
    return 0;
}

int start_httpd() {
    create_httpd_cfg();
    store::cfg_set("start_in_blankstate", "0");
    start_httpapp();
    start_httpd_remote();
    return 0;
}

int stop_httpd() {
    // killall ends both instances, as they share the program name, so the remote port record is
    // cleared too.
    SYSTEM("/usr/bin/killall mini_httpd");
    store::rt_set_int("http", "remotemg_port", 0, 0);
    sys::unlink("/var/httpd.cache");
    return 0;
}

// The remote instance is the one started with "-p" (the LAN instance has none).
int stop_httpd_remote() {
    SYSTEM("/usr/sbin/ps | /usr/sbin/grep mini_httpd > /tmp/remote_pid1");
    // The ps output is already saved by now, so this grep cannot list itself, and the first grep's
    // own line lacks the -p.
    SYSTEM("/usr/sbin/cat /tmp/remote_pid1 | /usr/sbin/grep \"mini_httpd -p\" > /tmp/remote_pid2");
    const auto listing = sys::read_file("/tmp/remote_pid2");
    if (!listing) return 1;
    // The process id opens the line, so its first 128 characters are enough. With no match the
    // file is empty, leading_pid gives nullopt and nothing is killed.
    const auto pid =
        httpd::leading_pid(std::string_view(*listing).substr(0, std::min<size_t>(listing->find('\n'), 128)));
    if (!pid) return 1;
    sys::unlink("/tmp/remote_pid1");
    sys::unlink("/tmp/remote_pid2");
    SYSTEM("/usr/sbin/kill %s", pid->c_str());
    store::rt_set_int("http", "remotemg_port", 0, 0);
    return 0;
}
