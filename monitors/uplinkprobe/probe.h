// The uplink probe: judges whether the WAN port faces another router's LAN (verdict 1: work as an
// access point) or an ISP (verdict 0: work as a router), writes the verdict file and starts the WAN.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/sys/packet.h"

namespace uplink {

inline constexpr std::string_view kVerdictFile = "/tmp/uplinkprobe.out";
inline constexpr std::string_view kPidFile = "/var/run/uplinkprobe.pid";
inline constexpr std::string_view kHostList = "/tmp/nbtscan.out";
inline constexpr const char* kWanPort = "eth3";

// Runs the body in a process of its own and gives its id, or -1 when it cannot.
using child_starter = std::function<pid_t(const std::function<void()>&)>;

// The whole run; the exit status.
int run(const child_starter& start_child);

// The two probing MACs of a WAN MAC text: all zero for a text of 11 characters or fewer, else the
// MAC and the MAC with its last byte plus 1 (no carry).
struct probing_macs {
    sys::mac_address first{};
    sys::mac_address second{};
};
probing_macs probing_macs_of(std::string_view mac_text);

// Private by the probe's rule: 10.x, 172.16.x to 172.31.x, 192.168.x, on the first two numbers.
bool private_address(std::string_view dotted);

// The DHCP child's work on the interface of that index.
void dhcp_detect2(int ifindex, const sys::mac_address& mac1, const sys::mac_address& mac2);

// One ARP exchange from `source` at `sender` (host order) for `target`; the answering MAC goes into
// *result. 0, or -1 when the socket or the send failed.
int arpping(uint32_t target, sys::mac_address* result, const sys::mac_address& source, uint32_t sender,
            const char* ifname);

// The host scan's addresses (host order), at most `most`.
std::vector<uint32_t> get_quickscan_table(size_t most);

void save_ap_flag(int verdict);

}  // namespace uplink
