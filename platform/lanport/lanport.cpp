#include "platform/lanport/lanport.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"

// The mapping is kept in the configuration key lan_wlan_port_map as eight blank-separated group
// indexes; a missing key or slot puts the port in the first group.
const int* get_lan_wlan_port_mapping(void) {
    static int mapping[LAN_WLAN_PORTS];
    const std::vector<std::string> words = text::words(store::cfg("lan_wlan_port_map"));
    for (size_t i = 0; i < LAN_WLAN_PORTS; ++i) mapping[i] = i < words.size() ? store::to_int(words[i]) : 0;
    return mapping;
}

int check_interface_up(const char* ifname) {
    return ifname && sys::interfaces().link_up(ifname).value_or(false) ? 1 : 0;
}

void dv_get_mac_if(const char* ifname, unsigned char mac[6]) {
    std::memset(mac, 0, 6);
    if (!ifname) return;
    std::optional<std::string> text = sys::interfaces().mac(ifname);
    unsigned int b[6];
    if (!text ||
        std::sscanf(text->c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(b[i]);
}

namespace {

// Every LAN port sits behind eth2 here: a reset of any of them takes eth2's link down and up.
void bounce_lan_ports(const std::string& call) {
    sys::mkdir_p("/tmp/lanport");
    sys::append_file("/tmp/lanport/calls", call + "\n");
    SYSTEM("/sbin/ifconfig eth2 down");
    SYSTEM("/sbin/ifconfig eth2 up");
}

}  // namespace

void reset_lan_switch(void) {
    bounce_lan_ports("reset_lan_switch");
}

void reset_lan_switch2(int ports) {
    if (ports & 0xf) bounce_lan_ports("reset_lan_switch2 " + std::to_string(ports));
}
