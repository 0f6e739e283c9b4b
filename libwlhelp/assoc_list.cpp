// Stations' leased addresses from the DHCP server's lease file, and the association list of the
// outside station-listing command.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/sys/sys.h"
#include "libwlhelp/udhcpd_lease.h"
#include "libwlhelp/wlhelp.h"

namespace {

// The same path is written out in the shell command of dv_get_wlan_assoc_info, so the two must
// change together.
constexpr char kAssocList[] = "/tmp/wifi_assoclist";

std::string dotted(unsigned int address) {
    in_addr a{address};
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

void print_lease(const udhcpd_lease& l, const char* what) {
    const uint8_t* m = l.chaddr;
    std::printf("%s %02x:%02x:%02x:%02x:%02x:%02x %s\n", what, m[0], m[1], m[2], m[3], m[4], m[5],
                dotted(l.yiaddr).c_str());
}

wlan_assoc_dev* station_of(const char* line) {
    wlan_assoc_dev* dev = _new_wlan_assoc_dev();
    if (dev == nullptr) return nullptr;
    if (std::sscanf(line, "%17s", dev->mac) != 1) dev->mac[0] = '\0';
    std::snprintf(dev->ip, sizeof dev->ip, "%s", dotted(dhcp_lease_get_ip(dev->mac)).c_str());
    std::printf("%s %s\n", dev->mac, dev->ip);
    return dev;
}

}  // namespace

extern "C" {

// Returns the address as the lease file stores it, in network byte order, or 0 when no lease is
// found. The MAC is compared as six bytes, so the case of its hex digits does not matter.
unsigned int dhcp_lease_get_ip(const char* mac) {
    unsigned char want[6];
    if (mac == nullptr || std::sscanf(mac, "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", &want[0], &want[1],
                                      &want[2], &want[3], &want[4], &want[5]) != 6)
        return 0;
    std::optional<std::string> file = sys::read_file(UDHCPD_LEASE_FILE);
    if (!file) return 0;
    // The division drops a partly written last record.
    size_t records = std::min<size_t>(file->size() / sizeof(udhcpd_lease), UDHCPD_LEASES_MAX);
    for (size_t i = 0; i < records; ++i) {
        udhcpd_lease l;
        std::memcpy(&l, file->data() + i * sizeof l, sizeof l);
        // A zero address ends the table: records after it are not looked at.
        if (l.yiaddr == 0) break;
        if (std::memcmp(l.chaddr, want, sizeof want) == 0) {
            print_lease(l, "leased");
            return l.yiaddr;
        }
        print_lease(l, "lease");
    }
    return 0;
}

wlan_assoc_dev* _new_wlan_assoc_dev(void) {
    return static_cast<wlan_assoc_dev*>(std::calloc(1, sizeof(wlan_assoc_dev)));
}

// Overwrites info without freeing, so a list it already holds must go through
// dv_free_wlan_assoc_info first. Returns 1 even when no station is listed, 0 when the output file
// cannot be opened.
int dv_get_wlan_assoc_info(wlan_assoc_info* info) {
    if (info == nullptr) return 0;
    *info = {};
    sys::runner().run("wlanconfig ath0 list sta >/tmp/wifi_assoclist");
    FILE* f = sys::fopen(kAssocList, "r");
    if (f == nullptr) return 0;
    char piece[256];
    bool header = true;
    while (std::fgets(piece, sizeof piece, f) != nullptr) {
        if (std::exchange(header, false)) continue;
        wlan_assoc_dev* dev = station_of(piece);
        if (dev == nullptr) continue;
        // Prepending reverses the order of the command's output.
        dev->next = info->head;
        info->head = dev;
        ++info->count;
    }
    std::fclose(f);
    return 1;
}

void dv_free_wlan_assoc_info(wlan_assoc_info* info) {
    if (info == nullptr) return;
    while (info->head != nullptr) std::free(std::exchange(info->head, info->head->next));
    info->count = 0;
}

}  // extern "C"
