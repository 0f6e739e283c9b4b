// The C++ side of the station table: the listing with the capacity of the caller's buffers, so that
// no driver answer can write past them.
#pragma once

#include <span>

#include "libwlhelp/wlhelp.h"

namespace wlhelp {

// Lists the stations of ra0, then rai0, into the records (the one after the last gets band -1; a
// station that would take the last record is dropped) and into slots of len bytes (when len > 0; a
// station whose slot does not fit is dropped). Either may be empty.
void list_stations(std::span<wlan_sta_info> records, std::span<char> slots, int len);

// Signal strength in percent from a chain's RSSI in dBm.
unsigned signal_percent(int rssi);

}  // namespace wlhelp
