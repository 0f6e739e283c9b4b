#include "svcmux/wan/wan_pptp.h"

#include <bit>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_ppp.h"

using wan::str;

namespace {

constexpr const char* kPptpOptions = "/etc/option.pptp";
constexpr size_t kMaxHostName = 253;

// A value between the double quotes of a pppd option file.
std::string quoted_option_value(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The server as an address, or a host name of letters, digits, '-' and '.': pppd splits option
// files at blanks, so anything else could add an option.
std::optional<std::string> checked_server(int n, const std::string& server) {
    if (const std::optional<std::string> address = check_ipv4(server)) return address;
    const bool host_name =
        !server.empty() && server.size() <= kMaxHostName && server.front() != '-' &&
        server.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
            std::string::npos;
    if (host_name) return server;
    LOG_FUNC("wan%d: PPTP server \"%s\" refused\n", n, visible(server).c_str());
    return std::nullopt;
}

struct fixed_intranet {
    std::string ifname;
    std::string address;
    std::string mask;
    std::string gateway;
    std::string network;
    int prefix = 0;
};

std::optional<fixed_intranet> checked_intranet(int n) {
    const std::string configured = store::cfg("wan_l2_ifname");
    const std::optional<std::string> ifname = check_ifname(configured);
    const std::optional<std::string> address = check_ipv4(store::cfg("pptpc_fix_ip"));
    const std::optional<uint32_t> mask = netmask_value(store::cfg("pptpc_subnet_mask"));
    const std::optional<uint32_t> gateway = ipv4_value(store::cfg("pptpc_gateway"));
    if (!ifname || !address || !mask || !gateway) {
        LOG_FUNC(
            "wan%d: PPTP intranet interface \"%s\", address \"%s\", mask \"%s\" or gateway \"%s\" refused\n",
            n, visible(configured).c_str(), visible(store::cfg("pptpc_fix_ip")).c_str(),
            visible(store::cfg("pptpc_subnet_mask")).c_str(), visible(store::cfg("pptpc_gateway")).c_str());
        return std::nullopt;
    }
    auto dotted = [](uint32_t value) {
        return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
               std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
    };
    return fixed_intranet{
        *ifname, *address, dotted(*mask), dotted(*gateway), dotted(*gateway & *mask), std::popcount(*mask)};
}

// The intranet network reached through table 30, with the fixed address as the source of what leaves
// for it; both are rebuilt at every start.
void start_fixed_intranet(const fixed_intranet& in) {
    const int table = wan::kIntranetTable;
    SYSTEM("/sbin/ifconfig %s %s netmask %s", in.ifname.c_str(), in.address.c_str(), in.mask.c_str());
    SYSTEM("/sbin/route del default");
    // The gateway goes to its file directly, never through a shell redirect.
    sys::replace_file("/tmp/gateway", in.gateway + "\n");
    SYSTEM("ip route del table %d", table);
    SYSTEM("ip rule del table %d", table);
    SYSTEM("ip route add table %d via %s dev %s", table, in.gateway.c_str(), in.ifname.c_str());
    SYSTEM("ip rule add to %s/%d table %d", in.network.c_str(), in.prefix, table);
    SYSTEM("iptables -t nat -N PPP_INTRANET");
    SYSTEM("iptables -t nat -F PPP_INTRANET");
    SYSTEM("iptables -t nat -D POSTROUTING -j PPP_INTRANET");
    SYSTEM("iptables -t nat -I POSTROUTING -j PPP_INTRANET");
    SYSTEM("iptables -t nat -I PPP_INTRANET -d %s/%d -o %s -j SNAT --to %s", in.network.c_str(), in.prefix,
           in.ifname.c_str(), in.address.c_str());
}

}  // namespace

namespace wan {

std::optional<std::string> pptp_options(const wanParams& wpar) {
    const int n = wpar.idWan;
    const pptpParams& p = wpar.L3.pptp;
    const std::string user = str(p.Username);
    const std::string password = str(p.Password);
    if (name_refused(n, "user name", user) || password_refused(n, password)) return std::nullopt;
    const std::optional<int> mtu = checked_mtu(n, str(p.mtu));
    const std::optional<std::string> server = checked_server(n, str(p.Server_ip));
    if (!mtu || !server) return std::nullopt;
    const std::string number = std::to_string(n);
    std::string text = "user " + quoted_option_value(user) + "\npassword " + quoted_option_value(password) +
                       "\nconnect true\nplugin \"pptp.so\"\npptp_server " + *server + "\nmaxfail 0\n";
    if (str(wpar.DNS.FixDnsEnable)[0] != '1' || str(p.Fixip)[0] != '\0') text += "usepeerdns\n";
    if (const int idle = store::to_int(str(p.IdleDisconnectTime)); idle != 0)
        text += "idle " + std::to_string(idle * 60) +
                (str(p.ConnectionTrigger) == std::string("OnDemand") ? " demand" : "") + "\n";
    text += "mru " + std::to_string(*mtu) + "\nmtu " + std::to_string(*mtu) + "\nunit " + number +
            "\ndefaultroute\nipparam " + number + "\ninfo_file /tmp/w/info_" + number +
            "\ndemand_file /tmp/w/demand_" + number +
            "\nip-up-script /etc/ppp/ip-up\nip-down-script /etc/ppp/ip-down\n"
            "ipcp-accept-remote ipcp-accept-local noipdefault\nnovj\nlcp-echo-interval 10\nlcp-echo-failure "
            "3\nnoccp";
    return text;
}

}  // namespace wan

int create_pptp_config(wanParams& wpar) {
    const std::optional<std::string> text = wan::pptp_options(wpar);
    if (!text) return -1;
    return sys::replace_file(kPptpOptions, *text, 0600) ? 0 : -1;
}

int start_pptpd(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("===enter start_pptp[d]===\n");
    LOG_FUNC("===enter start_pptp[d]       debug===\n");
    stop_ppp_soft(wpar);
    sys::unlink("/tmp/w/demand_" + std::to_string(n));
    sys::unlink("/tmp/w/info_" + std::to_string(n));
    if (create_pptp_config(wpar) != 0) {
        LOG_FUNC("wan%d: no PPTP options, not started\n", n);
        return -1;
    }
    create_ppp_links(wpar);
    store::rt_set("wan", "pppd_cmd_", n, "/var/w/pppd_" + std::to_string(n) + " file " + kPptpOptions);
    wan::record_wan_ifname(n, "ppp" + std::to_string(n));
    store::rt_set("wan", "booted_", n, "1");
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    sys::write_file(vendor_path(vendor_file::ppp_idle), "1\n");
    SYSTEM("/var/w/start_ppp_%d %d &", n, n);
    if (sys::exists("/tmp/brs_trigger_wan_idle")) {
        sys::unlink("/tmp/brs_trigger_wan_idle");
        SYSTEM("/usr/sbin/sleep 5 && /usr/sbin/killall -SIGUSR1 pppd_%d &", n);
    }
    return 0;
}

int start_pptp_intranet(wanParams& wpar) {
    const int n = wpar.idWan;
    if (str(wpar.L3.pptp.Fixip)[0] != '\0') {
        const std::optional<fixed_intranet> intranet = checked_intranet(n);
        if (!intranet) return 0;
        start_fixed_intranet(*intranet);
        start_pptpd(wpar);
        return 0;
    }
    const std::string configured = store::cfg("wan_l2_ifname");
    const std::optional<std::string> ifname = check_ifname(configured);
    if (!ifname) {
        LOG_FUNC("wan%d: PPTP intranet interface \"%s\" refused\n", n, visible(configured).c_str());
        return 0;
    }
    SYSTEM("/usr/bin/killall udhcpc_%d", n);
    wan::start_intranet_dhcp(n, *ifname, "/etc/udhcpc.pptpc.script", 5);
    return 0;
}

int start_pptp_main(wanParams& wpar) {
    LOG_FUNC("===enter start_pptp_main===\n");
    return start_pptp_intranet(wpar);
}
