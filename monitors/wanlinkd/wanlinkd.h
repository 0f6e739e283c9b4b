// The WAN link monitor: turns link changes of the WAN port and the DSL line into actions of the WAN
// applet, and keeps the LAN ports' up-time marker files.
#pragma once

#include <cstdint>

#include "platform/linkstat/linkstat.h"

// The status word's bits: the link state at the last poll (low half, kept) and the edges seen in
// this poll (high half, cleared at each poll).
inline constexpr uint32_t kShowtime = 0x1;
inline constexpr uint32_t kEthLink = 0x2;
inline constexpr uint32_t kDslDownEdge = 0x10000;
inline constexpr uint32_t kDslUpEdge = 0x20000;
inline constexpr uint32_t kEthDownEdge = 0x40000;
inline constexpr uint32_t kEthUpEdge = 0x80000;
inline constexpr uint32_t kEdges = 0xF0000;

struct wanlinkd_state {
    uint32_t status = 0;
    int lan_link[4] = {0, 0, 0, 0};  // LAN records 0 to 3 as accepted at the previous poll
};

// DSL line states of get_dsl_state().
enum { DSL_SHOWTIME = 1, DSL_OTHER = 2, DSL_IDLE = 4, DSL_NONE = 5 };

using port_reader = port_link_status* (*)();

int get_dsl_state();
void get_wan_status(wanlinkd_state& state, const port_link_status* table);
bool lan_link_changed(const port_link_status* table, const int lan_link[4]);

// The start: the up-time files made afresh, the state zeroed.
void wanlinkd_start(wanlinkd_state& state);
// One poll; the 10-second sleep between polls is the caller's.
void wanlinkd_poll(wanlinkd_state& state, port_reader read_ports = get_ports_link_status);
