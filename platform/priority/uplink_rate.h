/* The uplink measurement of the platform's library. C linkage: on a board the vendor's closed call. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The uplink rate in kbit/s measured over a WAN port of `speed` and a link of `mtu`; 0 when unknown.
 * Our stand-in answers the rate the vendor table's file holds (the lab sets it), else 0. */
int get_actual_up_rate(int speed, int mtu);

#ifdef __cplusplus
}
#endif
