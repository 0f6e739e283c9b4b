/* A C program built against the public header and linked with the shared library, as outside
 * programs are: the header is C, and the data and the functions resolve by their C names. Only
 * calls that touch neither the driver nor the console are made. */
#include <stdio.h>
#include <string.h>

#include "libwlhelp/udhcpd_lease.h"
#include "libwlhelp/wlhelp.h"

static int failures;

static void expect(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    unsigned int mbps = 0;
    expect(sizeof table == WL_MAC_TABLE_SIZE, "table is the driver's 4644 bytes");
    table[WL_MAC_TABLE_SIZE - 1] = 1;
    expect(table[WL_MAC_TABLE_SIZE - 1] == 1, "table is writable data");
    expect(MCSMappingRateTable[MCS_RATE_TABLE_SIZE - 1] == 37, "MCSMappingRateTable ends with 37");
    expect(getRate((4u << 13) | (1u << 9) | (2u << 7) | 0x19, &mbps) == 2 && mbps == 866,
           "getRate of VHT MCS9");
    expect(strcmp(getWscStatusStr(34), "Configured") == 0, "getWscStatusStr");
    expect(sizeof(udhcpd_lease) == 136, "udhcpd_lease is 136 bytes");
    expect(sizeof(((wlan_sta_info*)0)->mac) == 20, "wlan_sta_info begins with 20 MAC characters");
    expect(sizeof(((wlan_assoc_dev*)0)->ip) == 18, "wlan_assoc_dev holds 18 address characters");
    return failures == 0 ? 0 : 1;
}
