/*
 * Turns the IPv6 WAN settings into /etc/dhcp6c.conf and runs the dhcp6c client on the WAN
 * interface. Both starts check the interface name, fill a settings value, render it to text and
 * write the file before launching, because the client's command line points at that file. The full
 * start also writes the identity file before the launch and then prepares a link and a
 * configuration for an information-only instance; the prefix-only start does neither. The stops
 * find their processes by name, so either one reaches a client launched by either start.
 */
#include "svcmux/ipv6/dhcp6c.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"

namespace dhcp6c {
namespace {

constexpr const char* kConf = "/etc/dhcp6c.conf";

// The client's interface: the PPP one when the deciding mode is PPPoE. nullopt when it does not check.
std::optional<std::string> client_ifname(const ip6_config& config, int mode) {
    // The caller decides which mode counts: the full start passes the effective mode, the
    // prefix-only start the configured one.
    const std::string name = mode == IP6_PPPOE ? config.wan_ppp_ifname : config.wan_l2_ifname;
    std::optional<std::string> checked = check_ifname(name);
    if (!checked) LOG_FILE("WAN interface <%s> refused\n", visible(name).c_str());
    return checked;
}

void start_client(const std::string& ifname) {
    SYSTEM("/usr/sbin/dhcp6c -c %s %s", kConf, ifname.c_str());
}

void link_infoonly_client() {
    // A path left by an earlier start is kept, so a restart does not run ln again.
    if (sys::exists("/tmp/dhcp6c_infoonly")) return;
    LOG_FILE("create file for info-only app, it will be called in dhcp6 up script\n");
    SYSTEM("/usr/sbin/ln -sf /usr/sbin/dhcp6c /tmp/dhcp6c_infoonly");
}

}  // namespace

std::string dhcp6c_conf(const settings& s) {
    std::string out = "interface " + s.ifname + " {\n";
    if (s.prefix_only_client)
        out += "\tsend ia-pd 11, rapid-commit;\n";
    else
        out += std::string("\tsend ") + ((s.requests & kAddress) ? "ia-na 1, " : "") + "ia-pd 11;\n";
    out += "\trequest domain-name-servers;\n";
    out += "\tscript \"/etc/dhcp6c.script\";\n";
    out += "};\n\n";
    // Same condition as the "ia-na 1" request above: the request and its association block must
    // appear together. With prefix_only_client set, the kAddress bit has no effect.
    if (!s.prefix_only_client && (s.requests & kAddress)) out += "id-assoc na 1 {};\n\n";
    out += "id-assoc pd 11 {\n";
    out += "\tprefix-interface " + s.lan_ifname + " {\n";
    out += "\t\tsla-id 1;\n";
    out += "\t\tsla-len 0;\n";
    if (s.ifid) {
        const auto& id = *s.ifid;
        char line[64];
        // Bytes 0,0,0,0,0,0,0,1 give "if-id 0000:0000:0000:0001;". The line always has the same
        // length, well inside the 64 bytes.
        std::snprintf(line, sizeof line, "\t\tif-id %02X%02X:%02X%02X:%02X%02X:%02X%02X;\n", id[0], id[1],
                      id[2], id[3], id[4], id[5], id[6], id[7]);
        out += line;
    }
    out += "\t};\n";
    out += "};\n\n";
    return out;
}

std::string infoonly_conf(const std::string& ifname) {
    return "interface " + ifname +
           " \n{\n\trequest domain-name-servers;\n\trequest ntp-servers;\n\trequest "
           "sip-server-address;\n};\n\n";
}

}  // namespace dhcp6c

// Returns -1 for an unfit IPv6 mode or a refused interface, but 0 when the IPv4 mode rules the
// client out or the configuration cannot be written.
int __start_dhcp6c(const ip6_config& config) {
    const std::string v4_mode = store::cfg("wan_mode");
    if (v4_mode == "pppoa" || v4_mode == "ipoa") {
        LOG_FILE("NOT start dhcp6c since ipv4 wan mode is %s\n", v4_mode.c_str());
        return 0;
    }
    const int mode = ip6_effective_mode(config);
    if (mode != IP6_DHCP && mode != IP6_PPPOE) {
        LOG_FILE("unexpect ipv6 wan mode %d, do not start dhcp6c.\n", mode);
        return -1;
    }
    const std::optional<std::string> ifname = dhcp6c::client_ifname(config, mode);
    if (!ifname) return -1;
    dhcp6c::settings s;
    s.ifname = *ifname;
    s.lan_ifname = config.lan_ifname;
    // Settings start out asking for address and prefix; either of these two conditions reduces
    // that to the prefix.
    if (config.ipv6_dhcpc_no_na == 1) s.requests = dhcp6c::kPrefix;
    if (config.wan_mode == IP6_PPPOE && wan_if_has_global_ip(config.wan_ppp_ifname) == 1)
        s.requests = dhcp6c::kPrefix;
    if (config.custom_ifid_enable != 0) s.ifid = config.ifid;
    if (!sys::replace_file(dhcp6c::kConf, dhcp6c::dhcp6c_conf(s))) {
        LOG_FILE("can't open %s to write to\n", dhcp6c::kConf);
        return 0;
    }
    // Comes before the launch so that the identity is in place when the client starts. A failure
    // here is logged and does not stop the start.
    dhcp6c_duid_setup(config);
    dhcp6c::start_client(s.ifname);
    dhcp6c::link_infoonly_client();
    sys::replace_file("/etc/dhcp6c_infoonly.script", dhcp6c::infoonly_conf(s.ifname));
    return 0;
}

int start_dhcp6c() {
    return with_ip6_config(__start_dhcp6c);
}

void dhcp6c_duid_setup(const ip6_config& config) {
    const std::optional<std::array<uint8_t, 6>> mac = ip6_get_hwid(config.wan_l2_ifname);
    if (!mac) {
        LOG_FILE("ip6_get_hwid fail\n");
        return;
    }
    // The identity's length in the host's byte order, then the raw MAC: the platform client's layout.
    const uint16_t length = 6;
    // The length is copied as raw bytes with an explicit size, since it contains a zero byte. On a
    // little-endian host, MAC 00:11:22:33:44:55 gives 06 00 00 11 22 33 44 55.
    std::string duid(reinterpret_cast<const char*>(&length), sizeof length);
    duid.append(reinterpret_cast<const char*>(mac->data()), mac->size());
    if (!sys::replace_file("/var/dhcp6c_duid", duid)) LOG_FILE("open file fail\n");
}

int wan_if_has_global_ip(const char* ifname) {
    if (ifname == nullptr) return 0;
    for (const std::string& line : text::lines(sys::read_file("/proc/net/if_inet6").value_or(""))) {
        if (line.find(ifname) == std::string::npos) continue;
        LOG_FILE("%s\n", visible(line, 128).c_str());
        const std::vector<std::string> fields = text::words(line);  // address, index, plen, scope
        // Scope "00" is global and "20" link-local, so the first digit decides. The size test
        // keeps a short line from being indexed past its end.
        if (fields.size() >= 4 && fields[3][0] == '0') return 1;
    }
    return 0;
}

int stop_dhcp6c() {
    SYSTEM("/usr/bin/killall dhcp6c");
    // The client gets three checks to leave after the plain signal; only one that is still listed
    // is killed outright.
    if (!wait_gone("dhcp6c", 3)) SYSTEM("/bin/killall -9 dhcp6c");
    return 0;
}

// Each path returns 0, so the result does not tell whether a client was launched.
int stateless_start_dhcp6c(const ip6_config& config) {
    const std::optional<std::string> ifname =
        dhcp6c::client_ifname(config, static_cast<int>(config.wan_mode));
    if (!ifname) return 0;
    dhcp6c::settings s;
    s.ifname = *ifname;
    s.lan_ifname = config.lan_ifname;
    s.prefix_only_client = true;
    s.requests = dhcp6c::kPrefix;
    if (config.custom_ifid_enable != 0) s.ifid = config.ifid;
    if (!sys::replace_file(dhcp6c::kConf, dhcp6c::dhcp6c_conf(s))) return 0;
    dhcp6c::start_client(s.ifname);
    return 0;
}

int start_stateless() {
    return with_ip6_config(stateless_start_dhcp6c);
}

int stop_stateless() {
    SYSTEM("/usr/bin/killall dhcp6c");
    SYSTEM("/usr/bin/killall ip6_autod");
    return 0;
}
