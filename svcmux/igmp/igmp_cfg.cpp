/*
 * Runs igmpproxy between the WAN and the LAN interface, with the firewall openings and switch
 * settings that multicast needs, and handles a second forwarding module, bt_igmp_forward. A start
 * first undoes what an earlier one set up, then checks the settings, opens the firewall, writes
 * the configuration and launches the proxy. The second module follows through a delayed rc command
 * and has conditions of its own.
 */
#include "svcmux/igmp/igmp_cfg.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/lanport/lanport.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/firewall/fw_kept.h"

namespace igmp {
namespace {

constexpr const char* kConfig = "/etc/igmpproxy.conf";
// The name under which the firewall keeps the openings; keeping and forgetting must use the same
// one, or the rules would come back after a stop.
constexpr const char* kOwner = "igmp";

bool proxy_wanted() {
    return !get_ap_mode_enable() && store::cfg_first_is_1("enable_igmp");
}

// The name goes unquoted into a line of the proxy's configuration, so a value that is no interface
// name is refused and logged in printable form.
std::optional<std::string> checked_ifname(const char* key, const std::string& value) {
    if (auto name = check_ifname(value)) return name;
    LOG_FUNC("igmp: %s \"%s\" refused, igmpproxy not started\n", key, visible(value).c_str());
    return std::nullopt;
}

// The openings as the firewall keeps them: a run that flushes the tables puts them back.
const std::vector<std::string> kOpenings{"-I FORWARD 1 -d 224.0.0.0/3 -j ACCEPT",
                                         "-t nat -I PREROUTING 1 -d 224.0.0.0/3 -j ACCEPT"};

void insert_openings() {
    fw_keep_rules(kOwner, kOpenings);
    SYSTEM("/usr/sbin/iptables -I FORWARD 1 -d 224.0.0.0/3 -j ACCEPT");
    SYSTEM("/usr/sbin/iptables -t nat -I PREROUTING 1 -d 224.0.0.0/3 -j ACCEPT");
}

// Each -D removes a single matching rule, so a rule that was inserted twice needs two calls.
void delete_openings() {
    SYSTEM("/usr/sbin/iptables -D FORWARD  -d 224.0.0.0/3 -j ACCEPT");
    SYSTEM("/usr/sbin/iptables -t nat -D PREROUTING -d 224.0.0.0/3 -j ACCEPT");
}

// The switch register is written alike for snooping on and off.
void snooping_on() {
    vendor_proc_write(vendor_file::sw_ar8327, "write.g 0x060c 0x8000 0x0001");
    vendor_proc_write(vendor_file::sw_ar8327, "igmp_snooping 1");
    vendor_proc_write(vendor_file::sw_ar8327, "ssdp_flooding 1");
}

void snooping_off() {
    vendor_proc_write(vendor_file::sw_ar8327, "igmp_snooping 0");
    vendor_proc_write(vendor_file::sw_ar8327, "ssdp_flooding 0");
    vendor_proc_write(vendor_file::sw_ar8327, "write.g 0x060c 0x8000 0x0001");
}

// The kernel's address rules keep 0 and 255 out of the bytes.
unsigned host_byte(unsigned char byte) {
    if (byte == 0) return 1;
    if (byte == 255) return 254;
    return byte;
}

std::string region_name() {
    char name[16] = "";
    get_region(name, sizeof name);
    return name;
}

}  // namespace

std::optional<proxy_settings> read_proxy_settings() {
    // For the RU region the upstream is fixed to eth3 and the wan_ifname setting is not read. Both
    // names are checked before the function gives up, so two bad ones are both logged.
    const std::string wan = region_isRU() ? std::string("eth3") : store::cfg("wan_ifname");
    auto upstream = checked_ifname("wan_ifname", wan);
    auto downstream = checked_ifname("lan_if", store::cfg("lan_if"));
    if (!upstream || !downstream) return std::nullopt;
    return proxy_settings{*upstream, *downstream};
}

std::string create_igmpproxy_cfg(const proxy_settings& s) {
    return "quickleave\n"
           "phyint " +
           s.upstream +
           " upstream  ratelimit 0  threshold 1\n"
           "altnet 0.0.0.0/0\n"
           "phyint " +
           s.downstream +
           " downstream  ratelimit 0  threshold 1\n"
           "#phyint  disabled";
}

std::string forward_address(const std::array<unsigned char, 6>& wan_mac) {
    char text[20];
    std::snprintf(text, sizeof text, "10.%u.%u.%u", host_byte(wan_mac[3]), host_byte(wan_mac[4]),
                  host_byte(wan_mac[5]));
    return text;
}

}  // namespace igmp

int start_igmp() {
    using namespace igmp;
    // With the call inside stop_igmp this is the second removal, so up to two copies of each
    // opening are cleared before new ones go in.
    delete_openings();
    stop_igmp();
    if (!proxy_wanted()) return 0;
    auto settings = read_proxy_settings();
    if (!settings) return -1;
    insert_openings();
    if (!sys::replace_file(kConfig, create_igmpproxy_cfg(*settings))) {
        LOG_FUNC("igmp: cannot write %s\n", kConfig);
        return -1;
    }
    snooping_on();
    SYSTEM("igmpproxy -c /etc/igmpproxy.conf&");
    // The wait runs in the background, so this function returns at once and the second module is
    // set up about five seconds after the proxy was launched.
    SYSTEM("/usr/bin/sleep 5 && /usr/bin/rc igmp bt_igmp_start &");
    return 0;
}

int stop_igmp() {
    using namespace igmp;
    delete_openings();
    // Without this, the next firewall run would put the openings back although the proxy is
    // stopped.
    fw_forget_rules(kOwner);
    SYSTEM("/usr/bin/killall igmpproxy");
    snooping_off();
    SYSTEM("/usr/bin/rc igmp bt_igmp_stop");
    return 0;
}

int start_bt_igmp() {
    using namespace igmp;
    // Unloading comes first, so each early return below leaves the module out, also when a setting
    // changed since the last start.
    SYSTEM("/usr/bin/rmmod bt_igmp_forward");
    if (!proxy_wanted()) {
        LOG_FUNC("ap mode or igmp not enabled\n");
        return 0;
    }
    if (!store::cfg_first_is_1("bt_igmp_enable")) {
        LOG_FUNC("bt_igmp not enabled\n");
        return 0;
    }
    const std::string wan_mode = store::cfg("wan_mode");
    const std::string region = region_name();
    const std::string language = store::cfg("wiz_language");
    if (wan_mode != "pppoe" || region != "WW" || language != "English") {
        LOG_FUNC("not start bt_igmp since wan_mode:%s, region:%s, language:%s\n", visible(wan_mode).c_str(),
                 visible(region).c_str(), visible(language).c_str());
        return 0;
    }
    SYSTEM("/usr/bin/insmod /lib/modules/bt_igmp_forward.ko");
    return configure_bt_igmp();
}

int stop_bt_igmp() {
    SYSTEM("/usr/bin/rmmod bt_igmp_forward");
    return 0;
}

int configure_bt_igmp() {
    const std::string lan_ip = sys::interfaces().address("group1").value_or("");
    // The array starts as zeros, so an address that was not filled in is caught by the same test
    // as one that is all zeros.
    std::array<unsigned char, 6> mac{};
    dv_get_mac_if("eth3", mac.data());
    if (lan_ip.empty() || std::all_of(mac.begin(), mac.end(), [](unsigned char b) { return b == 0; })) {
        LOG_FUNC("lan ip or wan mac fail, %s, %x:%x:%x:%x:%x:%x\n", lan_ip.c_str(), mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
        return -1;
    }
    return vendor_proc_write(vendor_file::bt_igmp_forward, lan_ip + "," + igmp::forward_address(mac));
}
