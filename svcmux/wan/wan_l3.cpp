#include "svcmux/wan/wan_l3.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/factory/factory.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/ip6_config_reader.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_status.h"

using wan::flag_on;
using wan::str;

namespace {

// Addresses from the stores, the status files and the peers reach a command line or a line-based
// file only in their checked form; anything else is refused and treated as absent.
std::string checked_ipv4(int n, const char* what, const std::string& text) {
    if (text.empty()) return text;
    if (auto address = check_ipv4(text)) return *address;
    LOG_FUNC("wan%d: %s \"%s\" is not an IPv4 address, refused\n", n, what, visible(text).c_str());
    return "";
}

// Whether the handler may go on with the WAN's group and interface.
bool usable_group_and_interface(int n, int g, const std::string& ifname) {
    // The group's table is g + 100: a group outside the configured ones is refused before it is used.
    if (g <= 0 || g > ifgmap_get_if_num(IFGMAP_LAN_GROUP) || ifname.empty()) {
        LOG_FUNC("invalid idGroup = %d, wan_if = %s \n", g, visible(ifname).c_str());
        return false;
    }
    if (!check_ifname(ifname)) {
        LOG_FUNC("wan%d: interface name \"%s\" refused\n", n, visible(ifname).c_str());
        return false;
    }
    return true;
}

// What the next down needs to undo this up. The group goes first and uptime_, which marks the WAN
// up, last; when the runtime store cannot take them (a full /tmp) nothing is changed, since rules
// added now could never be found and removed by a down.
bool record_up_state(int n, int g) {
    if (store::rt_set_int("wan", "group_id_", n, g) == 0 &&
        store::rt_set_int("wan", "demand_up_", n, 0) == 0 &&
        store::rt_set_int("wan", "uptime_", n, sys::uptime()) == 0)
        return true;
    LOG_FUNC("wan%d: the runtime store cannot record the connection, layer 3 stays down\n", n);
    return false;
}

struct subnet {
    std::string net;
    int prefix;
};

// The network of an address and mask; nothing when it cannot be formed.
std::optional<subnet> subnet_of(const std::string& address, const std::string& mask) {
    std::string net = get_net_addr(address, mask);
    if (net.empty()) return std::nullopt;
    return subnet{net, get_net_prefix(mask)};
}

void set_interface_mtu(const wanParams& wpar, const std::string& ifname) {
    bool ip_type =
        wpar.conType == WAN_CON_DHCPC || wpar.conType == WAN_CON_IP || wpar.conType == WAN_CON_IPOA;
    const std::string mtu = str(wpar.L3.ip.mtu);
    if (!ip_type || mtu.empty()) return;
    auto value = check_int(mtu, 68, 1500);
    if (!value) {
        LOG_FUNC("wan%d: MTU \"%s\" is not a number from 68 to 1500, refused\n", wpar.idWan,
                 visible(mtu).c_str());
        return;
    }
    SYSTEM("/sbin/ifconfig %s mtu %ld", ifname.c_str(), *value);
}

// The three DNS servers of the status file, or the fixed ones in place of all three.
std::array<std::string, 3> dns_in_use(const wanParams& wpar, const wan_info& info) {
    const int n = wpar.idWan;
    if (flag_on(wpar.DNS.FixDnsEnable))
        return {checked_ipv4(n, "fixed DNS server", str(wpar.DNS.FixDns1)),
                checked_ipv4(n, "fixed DNS server", str(wpar.DNS.FixDns2)), ""};
    return {checked_ipv4(n, "DNS server", info.dns1), checked_ipv4(n, "DNS server", info.dns2),
            checked_ipv4(n, "DNS server", info.dns3)};
}

// What the client script reported, with every address checked, recorded in the runtime keys.
struct layer3_status {
    std::array<std::string, 3> dns;
    std::string gateway;
};

layer3_status record_status(const wanParams& wpar) {
    const int n = wpar.idWan;
    wan_info info;
    parse_wan_info(n, &info);
    layer3_status status{dns_in_use(wpar, info), checked_ipv4(n, "gateway", info.route)};
    store::rt_set("wan", "dns1_", n, status.dns[0]);
    store::rt_set("wan", "dns2_", n, status.dns[1]);
    store::rt_set("wan", "dns3_", n, status.dns[2]);
    store::rt_set("wan", "gw_", n, status.gateway);
    store::rt_set_int("wan", "lease_", n, info.lease);
    store::rt_set("wan", "dhcpser_", n, info.serverid);
    LOG_FUNC("dns1=%s,dns2=%s,dns3=%s,gw=%s,domain=%s\n", status.dns[0].c_str(), status.dns[1].c_str(),
             status.dns[2].c_str(), status.gateway.c_str(), visible(info.domain, sizeof info.domain).c_str());
    return status;
}

// The interface's address now, and the one the source-address rule was made for last time.
struct wan_address {
    std::optional<std::string> ip;
    std::optional<std::string> mask;
    std::string old;
};

wan_address record_address(int n, const std::string& ifname) {
    wan_address address{getIPAddress(ifname), getNetMask(ifname),
                        checked_ipv4(n, "previous address", store::rt("wan", "wan_ip_old_", n))};
    store::rt_set("wan", "wan_ip_old_", n, address.ip.value_or(""));
    store::rt_set("wan", "wan_netmask_", n, address.mask.value_or(""));
    return address;
}

// The group's table and rules, and the main default route of the default WAN, with forwarding off
// while they change.
void routes_up(int g, const std::string& ifname, bool default_wan, const wan_address& address,
               const std::string& gateway) {
    const int table = g + 100;
    int saved_forward = -1;
    ip_forward_disable(&saved_forward);
    if (auto own = (address.ip && address.mask) ? subnet_of(*address.ip, *address.mask) : std::nullopt)
        SYSTEM("/usr/sbin/ip route add to %s/%d dev %s table %d", own->net.c_str(), own->prefix,
               ifname.c_str(), table);
    SYSTEM("/usr/sbin/ip route replace to blackhole default table %d", table);
    if (!gateway.empty())
        SYSTEM("/usr/sbin/ip route replace to default via %s dev %s table %d", gateway.c_str(),
               ifname.c_str(), table);
    if (!address.old.empty()) SYSTEM("/usr/sbin/ip rule del from %s", address.old.c_str());
    if (address.ip) SYSTEM("/usr/sbin/ip rule add from %s table %d", address.ip->c_str(), table);
    SYSTEM("/usr/sbin/ip rule add iif %s table %d", ifname.c_str(), table);
    if (default_wan) {
        SYSTEM("/usr/sbin/ip route del default");
        if (!gateway.empty())
            SYSTEM("/usr/sbin/ip route add to default via %s dev %s ", gateway.c_str(), ifname.c_str());
    }
    SYSTEM("/usr/sbin/svcmux/rc_route restart");
    SYSTEM("/usr/sbin/svcmux/rc_ripd restart");
    ip_forward_restore(saved_forward);
}

// Back to the blackhole default: the group's traffic never falls through to another WAN's route.
void routes_down(int n, int g, const std::string& ifname, bool default_wan) {
    const int table = g + 100;
    const std::string old = checked_ipv4(n, "recorded address", store::rt("wan", "wan_ip_old_", n));
    const std::string mask = store::rt("wan", "wan_netmask_", n);
    int saved_forward = -1;
    ip_forward_disable(&saved_forward);
    if (!old.empty()) SYSTEM("/usr/sbin/ip rule del from %s", old.c_str());
    SYSTEM("/usr/sbin/ip rule del iif %s", ifname.c_str());
    if (!old.empty() && !mask.empty()) {
        if (auto own = check_netmask(mask) ? subnet_of(old, mask) : std::nullopt)
            SYSTEM("/usr/sbin/ip route del to %s/%d dev %s table %d", own->net.c_str(), own->prefix,
                   ifname.c_str(), table);
        else
            LOG_FUNC("wan%d: recorded netmask \"%s\" refused\n", n, visible(mask).c_str());
    }
    SYSTEM("/usr/sbin/ip route replace to blackhole default table %d", table);
    if (default_wan) SYSTEM("/usr/sbin/ip route del default");
    ip_forward_restore(saved_forward);
}

void notify_up(int n, int g, bool default_wan) {
    SYSTEM("/usr/sbin/svcmux/rc_traffic_meter wan %d up", n);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d up", n);
    SYSTEM("/usr/sbin/svcmux/rc_check_conn wan %d up", n);
    SYSTEM("/usr/sbin/svcmux/rc_dnrd restart %d", g);
    SYSTEM("/usr/sbin/svcmux/rc_ddns restart");
    if (default_wan) {
        SYSTEM("/bin/killall -SIGUSR2 miniupnpd");
        SYSTEM("/usr/sbin/svcmux/rc_upnp kick");
        SYSTEM("/usr/sbin/svcmux/rc_ntp restart");
        SYSTEM("/usr/sbin/svcmux/rc_syslogd restart");
        // 6to4 and 6rd carry their prefix over the IPv4 address that just came up.
        std::string ip6_mode = store::cfg("ip6_mode");
        if (ip6_mode[0] == '6') {
            LOG_FUNC("ipv6 restart <%s>\n", ip6_mode.c_str());
            SYSTEM("/usr/sbin/svcmux/rc_ipv6 restart");
        }
    }
    SYSTEM("/usr/sbin/svcmux/rc_zNebra restart");
    if (sys::exists("/tmp/lan_ip_auto_changed")) SYSTEM("/usr/sbin/svcmux/rc_dnshj restart");
    if (store::cfg_first_is_1("openvpn_hijack")) SYSTEM("/usr/sbin/svcmux/rc_dnshj restart");
    if (n == 1 && store::cfg_first_is_1("wan_enable")) SYSTEM("/usr/sbin/svcmux/rc_check_fw start");
    SYSTEM("/usr/sbin/svcmux/rc_igmp start");
    SYSTEM("/bin/killall internet_checkforpot");
    SYSTEM("/bin/internet_checkforpot &");
    SYSTEM("/usr/sbin/svcmux/rc_qos start");
    SYSTEM("/usr/sbin/svcmux/rc_down_manage restart");
}

void notify_down(int n, bool default_wan) {
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d down", n);
    SYSTEM("/usr/sbin/svcmux/rc_check_conn wan %d down", n);
    SYSTEM("/usr/sbin/svcmux/rc_route restart");
    SYSTEM("/usr/sbin/svcmux/rc_ripd restart");
    SYSTEM("/usr/sbin/svcmux/rc_qos stop");
    if (default_wan) SYSTEM("/usr/sbin/svcmux/rc_upnp kick");
    SYSTEM("/usr/sbin/svcmux/rc_zNebra stop");
    SYSTEM("/usr/sbin/svcmux/rc_traffic_meter wan %d down", n);
}

// The DHCP client script leaves the removal of the routes it added from DHCP options as a script in
// /tmp. Anyone may create files there, so it runs as root only when it is a regular file of ours that
// no one else can write; anything else at that name is removed unrun.
void run_dhcp_route_undo(int n) {
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/dhcpc_route_related_options_del%d", n);
    struct stat st {};
    if (sys::lstat(path, &st) != 0) return;
    if (!is_trusted_file(path)) {
        LOG_FUNC("wan%d: %s is not a regular file of ours closed to others, removed without running it\n", n,
                 path);
        sys::unlink(path);
        return;
    }
    SYSTEM("/bin/sh %s 2>/dev/null", path);
    sys::unlink(path);
    SYSTEM("/usr/sbin/svcmux/rc_route restart");
}

// The router advertisements announce the 6to4 prefix only while /tmp/wan_uptime exists: rewritten
// now, they withdraw it. radvd is the IPv6 applet's, reached through its command as every other
// IPv6 step of the WAN manager is.
void withdraw_6to4_prefix() {
    ip6_config config;
    ip6_config_parser(&config);
    if (config.wan_mode != IP6_6TO4) return;
    SYSTEM("/usr/sbin/svcmux/rc_ipv6 radvd restart");
}

}  // namespace

void wan_clear_lease_info(int n) {
    store::rt_set("wan", "dns1_", n, "");
    store::rt_set("wan", "dns2_", n, "");
    store::rt_set("wan", "dns3_", n, "");
    store::rt_set("wan", "gw_", n, "");
    store::rt_set("wan", "dhcpser_", n, "");
    store::rt_set_int("wan", "lease_", n, 0);
}

int write_group_resolv_conf(int g, const char* const servers[3]) {
    if (g <= 0) return -1;
    int saved = 0;
    if (switch_gid(mk_gid_g(g), &saved) < 0) return -1;
    write_resolv_conf(servers);
    restore_gid(saved);
    return 0;
}

int wan_up(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d\n", n);
    store::cfg_set("qvl_ddns_usb", "");
    if (store::rt_int("wan", "uptime_", n) > 0) wan_down(wpar);

    const std::string ifname = store::rt("wan", "wanif_", n);
    const int g = ifgmap_get_gid(IFGMAP_WAN, n);
    if (!usable_group_and_interface(n, g, ifname)) return 0;
    const bool default_wan = n == get_default_wan();

    SYSTEM("/usr/sbin/svcmux/rc_ip_assign_chk start");
    if (!record_up_state(n, g)) return 0;
    if (default_wan) SYSTEM("/bin/cp /proc/uptime /tmp/wan_uptime");
    set_interface_mtu(wpar, ifname);

    const layer3_status status = record_status(wpar);
    const wan_address address = record_address(n, ifname);
    routes_up(g, ifname, default_wan, address, status.gateway);

    if (default_wan) {
        syslog_event("03 00[Internet connected] IP address: %s", address.ip.value_or("").c_str());
        const char* const servers[3] = {status.dns[0].c_str(), status.dns[1].c_str(), status.dns[2].c_str()};
        write_resolv_conf(servers);
        write_group_resolv_conf(g, servers);
    }
    notify_up(n, g, default_wan);
    return 0;
}

int wan_down(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d\n", n);
    SYSTEM("/usr/sbin/svcmux/rc_igmp stop");
    if (store::rt_int("wan", "uptime_", n) <= 0) return 0;

    wan_clear_lease_info(n);
    // The marker means "the default WAN is up", yet any WAN that goes down removes it.
    SYSTEM("/bin/rm -f /tmp/wan_uptime");

    const std::string ifname = store::rt("wan", "wanif_", n);
    const int g = store::rt_int("wan", "group_id_", n);
    if (!usable_group_and_interface(n, g, ifname)) {
        store::rt_set_int("wan", "uptime_", n, 0);
        return 0;
    }
    const bool default_wan = n == get_default_wan();

    routes_down(n, g, ifname, default_wan);
    // The WAN counts as up until its rules and routes are gone: a down killed before this point is
    // repeated whole by the next down or up, so no rule is left behind or added twice.
    store::rt_set_int("wan", "uptime_", n, 0);
    if (default_wan) sys::unlink("/tmp/ntp_start");
    notify_down(n, default_wan);
    run_dhcp_route_undo(n);

    store::rt_set("wan", "wan_ip_old_", n, "");
    store::rt_set("wan", "wan_netmask_", n, "");
    store::rt_set_int("wan", "group_id_", n, 0);
    if (g_auto_reset == 1)
        syslog_event("27 00[Internet disconnected] 24hr automatic disconnected ");
    else
        syslog_event("04 00[Internet disconnected]");
    withdraw_6to4_prefix();
    return 0;
}

int wan_demand_up(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d\n", n);
    const std::string ifname = store::rt("wan", "wanif_", n);
    const int g = ifgmap_get_gid(IFGMAP_WAN, n);
    if (!usable_group_and_interface(n, g, ifname)) return 0;
    const bool default_wan = n == get_default_wan();

    store::rt_set_int("wan", "demand_up_", n, 1);
    store::rt_set_int("wan", "group_id_", n, g);
    char local_text[WAN_INFO_FIELD];
    char remote_text[WAN_INFO_FIELD];
    parse_demand_info(n, local_text, remote_text);
    const std::string local = checked_ipv4(n, "demand local address", local_text);
    const std::string remote = checked_ipv4(n, "demand remote address", remote_text);
    LOG_FUNC("local=%s,remote=%s\n", local.c_str(), remote.c_str());
    store::rt_set("wan", "demand_local_", n, local);
    store::rt_set("wan", "demand_remote_", n, remote);

    const int table = g + 100;
    int saved_forward = -1;
    ip_forward_disable(&saved_forward);
    SYSTEM("/usr/sbin/ip route replace to blackhole default table %d", table);
    if (!remote.empty())
        SYSTEM("/usr/sbin/ip route replace to default via %s dev %s table %d", remote.c_str(), ifname.c_str(),
               table);
    if (default_wan) {
        SYSTEM("/usr/sbin/ip route del default");
        SYSTEM("/usr/sbin/svcmux/rc_upnp kick");
        if (!remote.empty())
            SYSTEM("/usr/sbin/ip route add to default via %s dev %s", remote.c_str(), ifname.c_str());
    }
    ip_forward_restore(saved_forward);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d demand_up", n);
    return 0;
}

int wan_intranet_up(wanParams& wpar) {
    const int n = wpar.idWan;
    const std::string mode = store::cfg("wan_mode");
    // The group is taken as it is: a WAN without one adds its intranet route to table 100.
    const int g = ifgmap_get_gid(IFGMAP_WAN, n);
    bool dual_access = mode == "pptpc" || (l2tp_supported() != 0 && mode == "l2tp") ||
                       (region_isRU() != 0 && (mode == "pppoe" || mode == "l2tp"));
    if (!dual_access) return 0;

    const std::string ifname = store::cfg(vlan_hidden_Intranet() != 0 ? "wan_l2_ifname" : "intranet_ifname");
    if (ifname.empty()) return 0;
    if (!check_ifname(ifname)) {
        LOG_FUNC("wan%d: intranet interface name \"%s\" refused\n", n, visible(ifname).c_str());
        return 0;
    }
    const std::optional<std::string> address = getIPAddress(ifname);
    const std::optional<std::string> mask = getNetMask(ifname);
    if (!address || !mask) return 0;
    if (auto intranet = subnet_of(*address, *mask))
        SYSTEM("/usr/sbin/ip route add to %s/%d dev %s table %d", intranet->net.c_str(), intranet->prefix,
               ifname.c_str(), g + 100);
    return 0;
}
