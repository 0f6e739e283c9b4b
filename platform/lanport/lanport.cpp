#include "platform/lanport/lanport.h"

#include <sstream>
#include <string>

#include "common/sys/sys.h"
#include "platform/store/store.h"

// The mapping is kept in the configuration key lan_wlan_port_map as eight blank-separated group
// indexes; a missing key or slot puts the port in the first group.
const int* get_lan_wlan_port_mapping(void) {
    static int mapping[LAN_WLAN_PORTS];
    std::istringstream slots(store::cfg("lan_wlan_port_map"));
    for (int& slot : mapping) {
        std::string word;
        slot = (slots >> word) ? store::to_int(word) : 0;
    }
    return mapping;
}

int check_interface_up(const char* ifname) {
    return ifname && sys::interfaces().link_up(ifname).value_or(false) ? 1 : 0;
}
