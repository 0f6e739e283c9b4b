/*
 * Tells the isolation kernel module what to guard by writing "name=value" lines to its proc file.
 * start_wifi_isolation reads the LAN addresses, then either unloads the module (AP or bridge mode)
 * or walks two bands of four SSIDs and has isolate() write a line for each interface that
 * isolated() picks. The module is loaded by the first such interface, and the addresses follow the
 * interfaces. No state is kept here: whether the module is loaded is read from the proc file each
 * time.
 */
#include "svcmux/wifi_isolation/wifi_isolation.h"

#include <net/if.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/netutil.h"

namespace wifi_isolation {
namespace {

// Indexed [band][index]. Index 0 is the main SSID and 1 to 3 are guests; the store counts SSIDs
// from 1, hence the index + 1 in the lookups below.
constexpr const char* kIfnames[2][4] = {{"ra0", "ra1", "ra2", "ra3"}, {"rai0", "rai1", "rai2", "rai3"}};

// The proc file stands for the module: it is there only while the module is loaded.
bool module_loaded() {
    return sys::exists(vendor_path(vendor_file::wifi_isolation));
}

// One setting to the module; a wait between settings lets the module take each.
void tell(const std::string& line) {
    vendor_proc_write(vendor_file::wifi_isolation, line);
    sys::usleep(500);
}

// The stored switches go into the guest line as they stand: one that would add a field of its own
// ('-') or end the line is refused.
std::optional<std::string> guest_field(std::string_view key, const std::string& value) {
    if (check_line(value) && value.find('-') == std::string::npos && value.find('\x7f') == std::string::npos)
        return value;
    LOG_FILE("%s refused: a control character or '-' in it\n", visible(key).c_str());
    return std::nullopt;
}

// Index 0 sends just the interface index, under a name that depends on the band. A guest sends
// five fields joined by '-': band 0, index 1, ifindex 7, not allowed, isolation on gives
// "wifi_guest=0-1-7-0-1".
void isolate(int band, int index) {
    if (!module_loaded()) {
        SYSTEM("/sbin/insmod /lib/modules/wifi_isolation.ko");
        // Gives the module time to set up its proc file before the first line is written.
        sys::sleep(1);
    }
    const int ifindex = get_ifindex(kIfnames[band][index]);
    if (index == 0) {
        tell((band == 0 ? "wifi_ifindex=" : "wifi_ifindex1=") + std::to_string(ifindex));
        return;
    }
    const std::optional<std::string> allow =
        guest_field("wifi_allow_guest", store::cfg_idx_n("wifi_allow_guest", band, index + 1));
    const std::optional<std::string> iso =
        guest_field("wifi_dot11_iso", store::cfg_idx_n("wifi_dot11_iso", band, index + 1));
    // The fields are told apart by position alone, so one refused switch drops the whole line.
    if (!allow || !iso) return;
    tell("wifi_guest=" + std::to_string(band) + "-" + std::to_string(index) + "-" + std::to_string(ifindex) +
         "-" + *allow + "-" + *iso);
}

// An unset on-switch counts as on and an unset guest permission as not allowed, so a guest slot
// with no settings is isolated.
bool isolated(int band, int index) {
    if (!store::first_not_0(store::cfg_idx_n("wifi_if_on", band, index + 1))) return false;
    if (index == 0) return store::first_not_0(store::cfg_idx_n("wifi_dot11_iso", band, 1));
    return !store::first_is_1(store::cfg_idx_n("wifi_allow_guest", band, index + 1));
}

void tell_address(const char* name, const std::optional<std::string>& checked, const std::string& raw) {
    if (checked)
        tell(name + *checked);
    else
        LOG_FILE("%s%s not written: not an address\n", name, visible(raw).c_str());
}

}  // namespace
}  // namespace wifi_isolation

int get_ifindex(const char* name) {
    return static_cast<int>(if_nametoindex(name));
}

int get_if_ipv6addr(const std::string& ifname, std::string& local, std::string& global) {
    const std::optional<std::string> list = sys::read_file("/proc/net/if_inet6");
    if (!list) {
        LOG_FILE("Can't open ipv6 proc file\n");
        return 1;
    }
    for (size_t start = 0, end; start < list->size(); start = end + 1) {
        end = list->find('\n', start);
        if (end == std::string::npos) end = list->size();
        const std::string line = list->substr(start, end - start);
        // Each buffer is one longer than its sscanf width. Zero filling keeps the copy of eight
        // groups below within set bytes when the field is short.
        char hex[33] = {};
        char name[21] = {};
        unsigned index, plen, scope, flags;
        if (std::sscanf(line.c_str(), "%32s %x %x %x %x %20s", hex, &index, &plen, &scope, &flags, name) != 6)
            continue;
        if (ifname != name) continue;
        std::string text;
        // Puts a colon between groups of four digits, "fe80:0000:...", the form check_ipv6 can
        // parse.
        for (int i = 0; i < 32; i += 4) text.append(i ? ":" : "").append(hex + i, 4);
        const std::optional<std::string> address = check_ipv6(text);
        if (!address) continue;
        // The scope's high digit is 0 for global and 2 for link-local; others, such as loopback's
        // 0x10, set neither.
        if ((scope & 0xF0) == 0) global = *address;
        if ((scope & 0xF0) == 0x20) local = *address;
        LOG_FILE("%s ipv6 %s\n", name, address->c_str());
    }
    return 0;
}

int stop_wifi_isolation() {
    SYSTEM("/sbin/rmmod /lib/modules/wifi_isolation.ko");
    return 0;
}

int start_wifi_isolation() {
    using namespace wifi_isolation;
    const std::string lan_ip = get_lan_ipaddr(1);
    const std::string lan_netmask = get_lan_netmask(1);
    std::string local, global;
    get_if_ipv6addr(store::cfg("lan_if"), local, global);
    if (get_ap_mode_enable() || store::cfg_first_is_1("lan_bridge_enable")) {
        LOG_FILE("AP Mode no need wifi_isolation!\n");
        if (module_loaded()) SYSTEM("/sbin/rmmod /lib/modules/wifi_isolation.ko");
        return 0;
    }
    for (int band = 0; band < 2; ++band)
        for (int index = 0; index < 4; ++index)
            if (isolated(band, index)) isolate(band, index);
    tell_address("lan_ip=", check_ipv4(lan_ip), lan_ip);
    tell_address("lan_netmask=", check_netmask(lan_netmask), lan_netmask);
    if (!local.empty())
        tell("v6_local_ip=" + local);
    else
        LOG_FILE("no ipv6 local ip\n");
    if (!global.empty())
        tell("v6_global_ip=" + global);
    else
        LOG_FILE("no ipv6 global ip\n");
    return 0;
}
