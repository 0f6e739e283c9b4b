#include "svcmux/wan/wan_con.h"

#include <optional>

#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan_l2.h"
#include "svcmux/wan/wan_l3.h"

using wan::flag_on;
using wan::record_wan_ifname;
using wan::recorded_l2if;
using wan::str;

namespace {

constexpr const char* kDhcpClient = "/usr/sbin/udhcpc";
// A DNS label: longer names are refused rather than cut, so that the client's command line always
// fits the runner (a cut line would lose its "&" and hold rc_wan until the client ends).
constexpr size_t kMaxHostName = 63;
constexpr size_t kMaxDomain = 253;
// How long a start waits for its client to carry the WAN's name, so that the next stop finds it.
constexpr int kClientNameWaitSteps = 40;
// How long a stopped client gets to end by itself before it is killed. One that waits for its
// script's report to rc_wan cannot end before the stop (which holds the WAN's lock) returns.
constexpr int kClientEndWaitSteps = 20;
constexpr unsigned long long kClientWaitStepUs = 50000;

void entering(int n) {
    LOG_FUNC("entering wan%d  \n", n);
}

// " -H \"name\"": the value passed unchanged as one word, or nothing when it is empty or too long.
std::string quoted_option(int n, const char* option, const std::string& value, size_t most) {
    if (value.empty()) return "";
    if (value.size() > most) {
        LOG_FUNC("wan%d: %s value \"%s\" longer than %zu characters, not passed\n", n, option,
                 visible(value).c_str(), most);
        return "";
    }
    return std::string(" ") + option + " \"" + convert_names(value) + "\"";
}

struct static_address {
    std::string ip;
    std::string mask;
    std::string gw;
};

// The configured address, mask and gateway in their checked forms; the refusal on the console.
std::optional<static_address> checked_static(int n, const ipParams& ip) {
    const std::optional<std::string> address = check_ipv4(str(ip.ip));
    const std::optional<std::string> mask = check_netmask(str(ip.mask));
    const std::optional<std::string> gateway = check_ipv4(str(ip.gw));
    if (address && mask && gateway) return static_address{*address, *mask, *gateway};
    LOG_FUNC("wan%d: static address \"%s\", mask \"%s\" or gateway \"%s\" refused\n", n,
             visible(str(ip.ip)).c_str(), visible(str(ip.mask)).c_str(), visible(str(ip.gw)).c_str());
    return std::nullopt;
}

int start_static(wanParams& wpar) {
    const int n = wpar.idWan;
    const ipParams& ip = wpar.L3.ip;
    if (str(ip.ip)[0] == '\0' || str(ip.mask)[0] == '\0' || str(ip.gw)[0] == '\0') {
        LOG_FUNC("invalid parameters: ip=<%s> mask=<%s> gw=<%s>\n", visible(str(ip.ip)).c_str(),
                 visible(str(ip.mask)).c_str(), visible(str(ip.gw)).c_str());
        return -1;
    }
    const std::optional<static_address> address = checked_static(n, ip);
    if (!address) return -1;
    const std::optional<std::string> ifname = recorded_l2if(n);
    if (!ifname) {
        LOG_FUNC("invalid wan_l2if <%s > idWan %d \n", visible(store::rt("wan", "wan_l2if_", n)).c_str(), n);
        return -1;
    }
    record_wan_ifname(n, *ifname);
    wan::clone_mac(n, *ifname, str(ip.mac), false);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    SYSTEM("/sbin/ifconfig %s %s netmask %s", ifname->c_str(), address->ip.c_str(), address->mask.c_str());
    create_info_ipcon(address->gw, wpar);
    wan_up(wpar);
    return 0;
}

}  // namespace

namespace wan {

std::string dhcp_client_name(int n) {
    return "udhcpc_" + std::to_string(n);
}

// Waits until the client started in the background carries the WAN's name: a stop that came right
// after the start would otherwise miss it, and two clients would serve one WAN. The stop before the
// start waited for the WAN's previous client to end, so the name found is the new client's.
void wait_for_client_name(const std::string& name) {
    for (int step = 0; step < kClientNameWaitSteps; ++step) {
        if (find_live_process(name) > 0) return;
        sys::usleep(kClientWaitStepUs);
    }
    LOG_FUNC("%s did not start\n", name.c_str());
}

bool wait_until_client_gone(const std::string& name) {
    for (int step = 0; step < kClientEndWaitSteps; ++step) {
        if (find_live_process(name) == 0) return true;
        sys::usleep(kClientWaitStepUs);
    }
    return find_live_process(name) == 0;
}

// Stops the WAN's DHCP client and waits for it to end, so that the next start's client is the WAN's
// only one.
void stop_dhcp_client(int n) {
    const std::string name = dhcp_client_name(n);
    SYSTEM("/usr/bin/killall udhcpc_%d", n);
    if (wait_until_client_gone(name)) return;
    LOG_FUNC("%s did not end, killed\n", name.c_str());
    SYSTEM("/usr/bin/killall -9 udhcpc_%d", n);
    if (!wait_until_client_gone(name)) LOG_FUNC("%s still runs\n", name.c_str());
}

}  // namespace wan

namespace {

using wan::dhcp_client_name;
using wan::stop_dhcp_client;
using wan::wait_for_client_name;

int start_dhcp(wanParams& wpar) {
    const int n = wpar.idWan;
    const int g = ifgmap_get_gid(IFGMAP_WAN, n);
    const std::string client_name = dhcp_client_name(n);
    const std::string client = "/var/w/" + client_name;
    if (!sys::exists(client)) {
        sys::mkdir_p("/var/w");
        SYSTEM("/bin/ln -sf %s %s", kDhcpClient, client.c_str());
    }
    const std::optional<std::string> ifname = recorded_l2if(n);
    if (!ifname) {
        LOG_FUNC("invalid wan_l2if <%s> \n", visible(store::rt("wan", "wan_l2if_", n)).c_str());
        return -1;
    }
    const ipParams& ip = wpar.L3.ip;
    const std::string host = quoted_option(n, "-H", str(ip.account_name), kMaxHostName);
    const std::string domain = quoted_option(n, "-D", str(ip.domain_name), kMaxDomain);
    record_wan_ifname(n, *ifname);
    wan::clone_mac(n, *ifname, str(ip.mac), false);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    SYSTEM("%s -i %s -s /etc/udhcpc.mpvc.script -w %d -o %s%d %s %s -g %d&", client.c_str(), ifname->c_str(),
           n, "/tmp/w/info_", n, host.c_str(), domain.c_str(), g + 100);
    wait_for_client_name(client_name);
    return 0;
}

// The IPoA address and mask in their checked forms.
std::optional<static_address> checked_ipoa(int n, const ipParams& ip) {
    const std::optional<std::string> address = check_ipv4(str(ip.ip));
    const std::optional<std::string> mask = check_netmask(str(ip.mask));
    if (address && mask) return static_address{*address, *mask, ""};
    LOG_FUNC("wan%d: IPoA address \"%s\" or mask \"%s\" refused\n", n, visible(str(ip.ip)).c_str(),
             visible(str(ip.mask)).c_str());
    return std::nullopt;
}

std::string checked_or_empty(const wan_text& text) {
    return check_ipv4(str(text)).value_or("");
}

// The layer-3 interface as the start recorded it, when of an interface's form.
std::string recorded_wanif(int n) {
    const std::string ifname = store::rt("wan", "wanif_", n);
    if (ifname.empty() || check_ifname(ifname)) return ifname;
    LOG_FUNC("wan%d: recorded interface \"%s\" refused\n", n, visible(ifname).c_str());
    return "";
}

// The address off the interface, layer 3 down, the firewall's rules of the WAN gone.
void stop_layer3(wanParams& wpar) {
    const int n = wpar.idWan;
    const std::string ifname = recorded_wanif(n);
    if (!ifname.empty()) SYSTEM("/sbin/ifconfig %s 0.0.0.0", ifname.c_str());
    wan_down(wpar);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d deinit", n);
    store::rt_set("wan", "wanif_", n, "");
}

}  // namespace

namespace wan {

// The WAN's layer-2 interface, when layer 2 recorded one of an interface's form.
std::optional<std::string> recorded_l2if(int n) {
    const std::string ifname = store::rt("wan", "wan_l2if_", n);
    if (ifname.empty()) return std::nullopt;
    if (check_ifname(ifname)) return ifname;
    LOG_FUNC("wan%d: recorded interface \"%s\" refused\n", n, visible(ifname).c_str());
    return std::nullopt;
}

// The interface layer 3 runs on, in the runtime store and the configuration.
void record_wan_ifname(int n, const std::string& ifname) {
    store::rt_set("wan", "wanif_", n, ifname);
    store::cfg_set_n("wan_ifname", n, ifname.c_str());
}

std::string info_ipcon_text(const std::string& gateway, const wanParams& wpar) {
    std::string text = "ip\n";
    const std::string route = check_ipv4(gateway).value_or("");
    if (!route.empty()) text += "route " + route + "\n";
    if (flag_on(wpar.DNS.FixDnsEnable)) {
        for (const wan_text* server : {&wpar.DNS.FixDns1, &wpar.DNS.FixDns2}) {
            const std::string dns = checked_or_empty(*server);
            if (!dns.empty()) text += "dns " + dns + "\n";
        }
    }
    const std::string ip = checked_or_empty(wpar.L3.ip.ip);
    if (!ip.empty()) text += "ip " + ip + "\n";
    const std::string mask = check_netmask(str(wpar.L3.ip.mask)).value_or("");
    if (!mask.empty()) text += "subnet " + mask + "\n";
    return text;
}

}  // namespace wan

void create_info_ipcon(const std::string& gateway, const wanParams& wpar) {
    sys::mkdir_p("/tmp/w");
    sys::replace_file("/tmp/w/info_" + std::to_string(wpar.idWan), wan::info_ipcon_text(gateway, wpar));
}

int start_ip(wanParams& wpar) {
    const int n = wpar.idWan;
    entering(n);
    const ipParams& ip = wpar.L3.ip;
    if (!ip.enable || ip.enable->empty() || !ip.addrType || ip.addrType->empty() || !flag_on(ip.enable)) {
        LOG_FUNC("invalid parameters: enable=<%s> , addType=<%s> \n", str(ip.enable), str(ip.addrType));
        return -1;
    }
    const std::string addr_type = *ip.addrType;
    store::rt_set("wan", "addrtype_", n, addr_type);
    if (addr_type == "ip") return start_static(wpar);
    if (addr_type == "dhcpc") return start_dhcp(wpar);
    return 0;
}

int stop_ip(wanParams& wpar) {
    const int n = wpar.idWan;
    entering(n);
    if (store::rt("wan", "addrtype_", n)[0] == 'd') stop_dhcp_client(n);
    stop_layer3(wpar);
    return 0;
}

int start_ipoa(wanParams& wpar) {
    const int n = wpar.idWan;
    entering(n);
    if (str(wpar.wanAcType) != std::string("DSL")) {
        LOG_FUNC("link type should be DSL, but not %s", visible(str(wpar.wanAcType)).c_str());
        return -1;
    }
    const std::optional<std::string> ifname = recorded_l2if(n);
    if (!ifname) {
        LOG_FUNC("invalid wan_l2if <%s> \n", visible(store::rt("wan", "wan_l2if_", n)).c_str());
        return -1;
    }
    const std::optional<static_address> address = checked_ipoa(n, wpar.L3.ip);
    if (!address) return -1;
    record_wan_ifname(n, *ifname);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    SYSTEM("/sbin/ifconfig %s %s netmask %s", ifname->c_str(), address->ip.c_str(), address->mask.c_str());
    // A kernel control file takes its value directly, never through the shell.
    if (store::cfg_n("ipoa_mode", n) == "1577")
        sys::write_file("/proc/dv_clip_arp", std::to_string(wpar.L2.dsl.vpi) + "/" +
                                                 std::to_string(wpar.L2.dsl.vci) + "," + address->ip + "\n");
    create_info_ipcon(str(wpar.L3.ip.gw), wpar);
    wan_up(wpar);
    return 0;
}

int stop_ipoa(wanParams& wpar) {
    entering(wpar.idWan);
    stop_layer3(wpar);
    return 0;
}

int start_bridge(wanParams& wpar) {
    const int n = wpar.idWan;
    entering(n);
    const std::string recorded = store::rt("wan", "wan_l2if_", n);
    const int g = ifgmap_get_gid(IFGMAP_WAN, n);
    const std::optional<std::string> ifname = recorded_l2if(n);
    if (g == 0 || !ifname) {
        LOG_FUNC("invalid idGroup = %d, wan_if = %s \n", g, visible(recorded).c_str());
        return -1;
    }
    SYSTEM("/sbin/brctl addif group%d %s", g, ifname->c_str());
    // The LAN side's client of an access point or repeater renews over the newly bridged uplink.
    if (n == 2 || n == 3) SYSTEM("/bin/killall -SIGUSR1 udhcpc_%d", n);
    store::rt_set("wan", "wanif_", n, *ifname);
    store::rt_set_int("wan", "group_id_", n, g);
    SYSTEM("/usr/sbin/svcmux/rc_check_conn wan %d up", n);
    return 0;
}

int stop_bridge(wanParams& wpar) {
    const int n = wpar.idWan;
    entering(n);
    const std::string ifname = recorded_wanif(n);
    const int g = store::rt_int("wan", "group_id_", n);
    if (g <= 0 || ifname.empty()) {
        LOG_FUNC("invalid idGroup = %d, wan_if = %s \n", g, visible(store::rt("wan", "wanif_", n)).c_str());
        return 0;
    }
    SYSTEM("/sbin/brctl delif group%d %s", g, ifname.c_str());
    SYSTEM("/usr/sbin/svcmux/rc_check_conn wan %d down", n);
    store::rt_set("wan", "wanif_", n, "");
    store::rt_set_int("wan", "group_id_", n, 0);
    return 0;
}
