/*
 * Starts a WAN's L2TP connection in two stages. start_l2tp_main hands the intranet side to the
 * shared tunnel code together with start_l2tpd as the second stage. That stage writes the daemon's
 * and pppd's files first, and only when both succeed does it record the interface, stop old
 * processes and launch openl2tpd. checked_tunnel is where the daemon's values are tested;
 * openl2tpd_config just joins them, so a new value has to be checked before it gets there.
 */
#include "svcmux/wan/wan_l2tp.h"

#include <algorithm>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_tunnel.h"

using wan::str;

namespace {

constexpr const char* kL2tpConfig = "/etc/openl2tpd.conf";
constexpr const char* kL2tpPppOptions = "/etc/ppp/options";
constexpr const char* kDemandMarker = "/tmp/l2tp_dod_mode";

bool debug_marker() {
    return sys::exists("/tmp/rc_debug");
}

// The tunnel and session names stand unquoted in the daemon's commands.
bool plain_name(const std::string& name) {
    return name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") ==
           std::string::npos;
}

// Between the double quotes of /etc/openl2tpd.conf a quote or a line break would end the value and a
// backslash could take the closing quote with it, so such values are refused.
bool quotable(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative, fall below
        // 0x20 and get every non-ASCII name refused.
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

// The first refusal ends the work with nothing, so a tunnel that is returned has passed every
// check. User, password and server come from the record's `pptp` part, which L2TP shares.
std::optional<wan::l2tp_tunnel> checked_tunnel(const wanParams& wpar) {
    const int n = wpar.idWan;
    const pptpParams& p = wpar.L3.pptp;
    wan::l2tp_tunnel tunnel;
    tunnel.name = store::cfg("product_name");
    tunnel.user = str(p.Username);
    tunnel.password = str(p.Password);
    if (!plain_name(tunnel.name)) {
        LOG_FUNC("wan%d: L2TP tunnel name \"%s\" refused\n", n, visible(tunnel.name).c_str());
        return std::nullopt;
    }
    if (!quotable(tunnel.user) || ppp::name_refused(n, "user name", tunnel.user)) {
        LOG_FUNC("wan%d: L2TP user name \"%s\" refused\n", n, visible(tunnel.user).c_str());
        return std::nullopt;
    }
    if (!quotable(tunnel.password) || ppp::password_refused(n, tunnel.password)) {
        // Unlike the name and the user, the refused password itself is not printed.
        LOG_FUNC("wan%d: L2TP password refused: a double quote, backslash or control character\n", n);
        return std::nullopt;
    }
    const std::optional<std::string> server = wan::checked_server(n, "L2TP", str(p.Server_ip));
    if (!server) return std::nullopt;
    const std::optional<std::string> address = wan::server_address(wpar, "L2TP", *server);
    if (!address) return std::nullopt;
    // The file gets the address obtained for the server, not the configured text.
    tunnel.server = *address;
    if (debug_marker()) LOG_FUNC("l2tp_server: %s\n", tunnel.server.c_str());
    const std::string idle = store::cfg("l2tp_idletime");
    tunnel.on_demand = store::cfg_first_is_1("wan_dod") && idle != "0";
    // The key is in minutes and the daemon's option in seconds: 5 becomes idle_timeout=300.
    tunnel.idle_seconds = store::to_int(idle) * 60;
    return tunnel;
}

}  // namespace

// Each call doubles again, so "50%" becomes "50%%" and then "50%%%%"; apply it once, when the text
// is written.
std::string l2tp_escape_percent(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

namespace wan {

// Three commands in a fixed order: the default PPP profile, the tunnel, then the session that
// refers to the tunnel by name. A backslash before the line break continues a command, and a line
// without one ends it.
std::string openl2tpd_config(const l2tp_tunnel& tunnel) {
    std::string text =
        "ppp profile modify profile_name=default \\\n"
        "default_route=yes \n"
        "tunnel create tunnel_name=" +
        tunnel.name + " dest_ipaddr=" + tunnel.server +
        " \\\n"
        "use_udp_checksums=yes \\\n"
        "our_udp_port=1701 \\\n"
        "peer_udp_port=1701 \\\n";
    // Both branches must end without a backslash, or the session command would be read as part of
    // the tunnel's.
    if (tunnel.on_demand)
        text += "persist=no \\\nidle_timeout=" + std::to_string(tunnel.idle_seconds) + " \n";
    else
        text += "persist=yes\n";
    return text + "session create tunnel_name=" + tunnel.name + " \\\nsession_name=" + tunnel.name +
           " \\\nuser_name=\"" + l2tp_escape_percent(tunnel.user) + "\" \\\nuser_password=\"" +
           l2tp_escape_percent(tunnel.password) + "\" \n";
}

std::optional<std::string> l2tp_ppp_options(const wanParams& wpar) {
    const int n = wpar.idWan;
    const std::optional<int> mtu = ppp::checked_mtu(n, str(wpar.L3.pptp.mtu));
    if (!mtu) return std::nullopt;
    const int idle = store::to_int(store::cfg("l2tp_idletime"));
    const std::string number = std::to_string(n);
    std::string text = "connect /bin/echo\nnoipdefault\n";
    // With 5 minutes the demand line reads "idle 300 demand".
    text += store::cfg_first_is_1("l2tp_dod") && idle != 0 ? "idle " + std::to_string(idle * 60) + " demand\n"
                                                           : std::string("persist\n");
    text += "mru " + std::to_string(*mtu) + "\nmtu " + std::to_string(*mtu) +
            "\nnodetach\ndefaultroute\nmaxfail 0\n";
    if (!store::first_is_1(str(wpar.DNS.FixDnsEnable))) text += "usepeerdns\n";
    // The unit number makes pppd's interface ppp<N>, the name start_l2tpd records, so the two must
    // stay in step. Three unanswered echoes at 10-second intervals, about 30 seconds, end a dead
    // link.
    return text +
           "lcp-echo-failure 3\nlcp-echo-interval 10\nnoaccomp\nnopcomp\nip-up-script /etc/ppp/ip-up\n"
           "ip-down-script /etc/ppp/ip-down\nipparam " +
           number + "\nunit " + number + "\ninfo_file /tmp/w/info_" + number + "\n";
}

std::string services_with_l2tp(const std::string& services) {
    std::string text = services;
    for (const char* line : {"l2tp 1701/tcp l2f", "l2tp 1701/udp l2f"}) {
        const std::string whole = line;
        // A line counts only as a whole: as the entire text, the first line, one in the middle, or
        // the last without a line break. A longer line containing it does not match.
        const bool present = text == whole || text.starts_with(whole + "\n") ||
                             text.find("\n" + whole + "\n") != std::string::npos ||
                             text.ends_with("\n" + whole);
        if (present) continue;
        // Completes an unfinished last line, which would otherwise run into the added one.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += whole + "\n";
    }
    return text;
}

}  // namespace wan

int create_openl2tpd_config(wanParams& wpar) {
    const std::optional<wan::l2tp_tunnel> tunnel = checked_tunnel(wpar);
    if (!tunnel) return -1;
    if (!sys::replace_file(kL2tpConfig, wan::openl2tpd_config(*tunnel), 0600)) {
        if (debug_marker()) LOG_FUNC("Fail to open %s !\n", kL2tpConfig);
        return -1;
    }
    // Written only once the configuration is in place; start_l2tpd removes an earlier marker
    // first, so one never outlives a change to a permanent connection.
    if (tunnel->on_demand) sys::write_file(kDemandMarker, "");
    return 0;
}

int create_ppp_config(wanParams& wpar) {
    const std::optional<std::string> text = wan::l2tp_ppp_options(wpar);
    if (!text) return -1;
    sys::mkdir_p("/etc/ppp");
    if (sys::replace_file(kL2tpPppOptions, *text, 0600)) return 0;
    if (debug_marker()) LOG_FUNC("Fail to open %s when start l2tpd!\n", kL2tpPppOptions);
    return -1;
}

int start_l2tpd(wanParams& wpar) {
    const int n = wpar.idWan;
    sys::unlink(kDemandMarker);
    // The daemon's file comes first; if it is refused, the PPP options are not touched.
    if (create_openl2tpd_config(wpar) != 0 || create_ppp_config(wpar) != 0) {
        // A refused start leaves no password behind.
        sys::unlink(kL2tpConfig);
        LOG_FUNC("wan%d: no L2TP configuration, not started\n", n);
        return -1;
    }
    wan::record_wan_ifname(n, "ppp" + std::to_string(n));
    SYSTEM("/bin/echo 1 > /proc/sys/net/ipv4/ip_forward");
    SYSTEM("/bin/cp /usr/etc/ppp/ip-up /etc/ppp/ip-up");
    // A missing file counts as empty and is then created with the two lines; a file that already
    // has both is not rewritten.
    const std::string services = sys::read_file("/etc/services").value_or("");
    if (const std::string updated = wan::services_with_l2tp(services); updated != services)
        sys::replace_file("/etc/services", updated);
    SYSTEM("/bin/rm -f /var/run/openl2tpd.pid");
    // The pppd that openl2tpd starts runs under its plain name; the WANs' own pppd_N are not touched.
    SYSTEM("/usr/bin/killall pppd");
    SYSTEM("/usr/bin/killall openl2tpd");
    sys::write_file(vendor_path(vendor_file::ppp_idle), "1\n");
    // The '&' lets the call return while the daemon runs, so the 0 below means launched, not
    // connected.
    SYSTEM("/usr/sbin/openl2tpd -f -D&");
    return 0;
}

int start_l2tp_main(wanParams& wpar) {
    static constexpr wan::tunnel_kind kL2tp = {"L2TP", "l2tp_", "/etc/udhcpc.l2tp.script", false,
                                               start_l2tpd};
    return wan::start_tunnel_intranet(wpar, kL2tp);
}
