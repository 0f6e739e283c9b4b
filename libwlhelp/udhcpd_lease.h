/* The DHCP server's lease record: /var/udhcpd.leases is an array of them, written by udhcpd. One
 * definition for every reader (the Wi-Fi support library and the LAN service). */
#pragma once

#include <stdint.h>

#define UDHCPD_LEASE_FILE "/var/udhcpd.leases"

enum { UDHCPD_LEASES_MAX = 254 }; /* readers take at most this many records */

typedef struct udhcpd_lease {
    uint8_t chaddr[16]; /* client hardware address; the first 6 bytes are the MAC */
    uint32_t yiaddr;    /* leased IPv4 address, network order; 0 ends the used records */
    uint32_t expires;   /* seconds */
    char hostname[112]; /* text, NUL-terminated */
} udhcpd_lease;

#ifdef __cplusplus
static_assert(sizeof(udhcpd_lease) == 136, "the lease file's record is 136 bytes");
#else
_Static_assert(sizeof(udhcpd_lease) == 136, "the lease file's record is 136 bytes");
#endif
