/* The board's port link-status library: the link and speed of the four LAN switch ports and the WAN
 * port. C linkage: on a board this is the vendor's closed library. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum { PORT_LINK_RECORDS = 5, PORT_LINK_WAN = 4 };

/* One port's record, 36 bytes as the vendor's library lays it out; only `link` and `speed` are
 * relied on. */
typedef struct port_link_status {
    int link; /* 1 while the port has link; anything else: none */
    int reserved0;
    unsigned int speed; /* negotiated speed in bit/s; 1000000000 is gigabit */
    unsigned char reserved[24];
} port_link_status;

/* The five records (0 to 3 the LAN ports, 4 the WAN port), read afresh; the table belongs to the
 * library and stays valid until the next call. NULL when a port's state cannot be read. */
port_link_status* get_ports_link_status(void);
/* The WAN port's record alone, read afresh; NULL when it cannot be read. */
port_link_status* get_wan_port_link_status(void);

#ifdef __cplusplus
}
#endif
