/*
 * Finds out whether a LAN subnet collides with the WAN side and, if so, moves the LAN to a free
 * private subnet. The DNS list from prepare_wan_dns_ips goes with the caller's WAN table into both
 * lan_wan_conflict and lanip_auto_switch, which share one subnet test. The switch rewrites the
 * group's keys in the store and commits them. Nothing is remembered here between calls.
 */
#include "platform/ipassign/ip_assign.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

constexpr int kWanStatusFiles = 3;
// Used when the stored netmask is missing or not valid.
constexpr uint32_t kDefaultMask = 0xFFFFFF00;
// The OpenVPN server hands its phone clients this subnet, so a LAN there would hide them.
constexpr wan_ip_entry kVpnPhoneSubnet{0xC0A80200, 0xFFFFFF00};

struct private_range {
    uint32_t base;
    uint32_t mask;
};
constexpr private_range kPrivateRanges[] = {
    {0xC0A80000, 0xFFFF0000}, {0xAC100000, 0xFFF00000}, {0x0A000000, 0xFF000000}};

bool subnets_overlap(uint32_t a, uint32_t a_mask, uint32_t b, uint32_t b_mask) {
    const uint32_t common = a_mask & b_mask;  // the shorter prefix of the two
    return (a & common) == (b & common);
}

// `net` must have its host bits cleared already, or no DNS server would ever match it.
bool subnet_is_clear(uint32_t net, uint32_t mask, const wan_ip_entry wan[], const uint32_t dns[]) {
    for (int i = 0; i < kWanIpEntries; ++i)
        if (wan[i].addr != 0 && subnets_overlap(net, mask, wan[i].addr, wan[i].mask)) return false;
    for (int i = 0; i < kWanDnsSlots; ++i)
        if (dns[i] != 0 && (dns[i] & mask) == net) return false;
    return true;
}

// The first subnet of the mask, in the private ranges in order, clear of the WAN side and of the VPN
// phone subnet.
std::optional<uint32_t> free_subnet(uint32_t mask, const wan_ip_entry wan[], const uint32_t dns[]) {
    // Needs 64 bits, as a mask of 0 gives a block of 2^32. A /24 gives 256.
    const uint64_t block = uint64_t{~mask} + 1;
    for (const private_range& range : kPrivateRanges) {
        if ((mask & range.mask) != range.mask) continue;  // the subnet would not fit the range
        const uint64_t end = uint64_t{range.base} + (uint64_t{~range.mask} + 1);
        for (uint64_t net = range.base; net < end; net += block) {
            const auto candidate = static_cast<uint32_t>(net);
            if (subnets_overlap(candidate, mask, kVpnPhoneSubnet.addr, kVpnPhoneSubnet.mask)) continue;
            if (subnet_is_clear(candidate, mask, wan, dns)) return candidate;
        }
    }
    return std::nullopt;
}

// The stored address moved into the new subnet with its host part; a value that is not an address
// takes `fallback_host`, or stays when there is none.
void move_key(const std::string& key, uint32_t net, uint32_t mask, std::optional<uint32_t> fallback_host) {
    const std::string old_value = store::cfg(key);
    const std::optional<uint32_t> old_ip = ipv4_value(old_value);
    if (old_ip) {
        store::cfg_set(key, format_ipv4(net | (*old_ip & ~mask)));
    } else if (fallback_host) {
        store::cfg_set(key, format_ipv4(net | *fallback_host));
    } else {
        LOG_FILE("%s \"%s\" is not an address: left as it is\n", key.c_str(), visible(old_value).c_str());
    }
}

// Group 1 has the bare key, group 2 has "lan_ipaddr2".
std::string group_key(std::string_view key, int g) {
    return g <= 1 ? std::string(key) : std::string(key) + std::to_string(g);
}

// `used` runs on across calls, so the files fill the slots without gaps until all are taken.
void take_dns_lines(std::string_view text, uint32_t dns[], int& used) {
    while (!text.empty() && used < kWanDnsSlots) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.starts_with("dns ")) continue;
        if (const std::optional<uint32_t> ip = ipv4_value(line.substr(4)); ip && *ip != 0) dns[used++] = *ip;
    }
}

}  // namespace

void prepare_wan_dns_ips(uint32_t dns[kWanDnsSlots]) {
    for (int i = 0; i < kWanDnsSlots; ++i) dns[i] = 0;
    int used = 0;
    // A missing file counts as empty.
    for (int n = 1; n <= kWanStatusFiles; ++n)
        take_dns_lines(sys::read_file("/tmp/w/info_" + std::to_string(n)).value_or(""), dns, used);
}

void dump_wan_and_dns_ips(const wan_ip_entry wan[kWanIpEntries], const uint32_t dns[kWanDnsSlots]) {
    for (int i = 0; i < kWanIpEntries; ++i)
        if (wan[i].addr != 0)
            LOG_FILE("wan[%d] %s/%s\n", i, format_ipv4(wan[i].addr).c_str(),
                     format_ipv4(wan[i].mask).c_str());
    for (int i = 0; i < kWanDnsSlots; ++i)
        if (dns[i] != 0) LOG_FILE("dns[%d] %s\n", i, format_ipv4(dns[i]).c_str());
}

int lan_wan_conflict(int, uint32_t lan_ip, uint32_t lan_mask, const wan_ip_entry wan[kWanIpEntries],
                     const uint32_t dns[kWanDnsSlots]) {
    // Masking the address meets the precondition of subnet_is_clear. The phone subnet plays no
    // part here; it only limits the choice of a new subnet.
    return subnet_is_clear(lan_ip & lan_mask, lan_mask, wan, dns) ? 0 : 1;
}

void lanip_auto_switch(int g, const wan_ip_entry wan[kWanIpEntries], const uint32_t dns[kWanDnsSlots]) {
    const uint32_t mask = netmask_value(store::cfg(group_key("lan_netmask", g))).value_or(kDefaultMask);
    const std::optional<uint32_t> net = free_subnet(mask, wan, dns);
    if (!net) {
        LOG_FILE("no private subnet of mask %s is clear of the WAN: the LAN stays\n",
                 format_ipv4(mask).c_str());
        return;
    }
    // Read before move_key overwrites it, for the log line below.
    const std::string old_ip = store::cfg(group_key("lan_ipaddr", g));
    // An unusable LAN address gets host 1, because the LAN needs an address; unusable pool limits
    // stay as they are.
    move_key(group_key("lan_ipaddr", g), *net, mask, 1);
    move_key(group_key("dhcp_start_ip", g), *net, mask, std::nullopt);
    move_key(group_key("dhcp_end_ip", g), *net, mask, std::nullopt);
    // Stores the mask the search used, which replaces an invalid one by the default.
    store::cfg_set(group_key("lan_netmask", g), format_ipv4(mask));
    nvram_commit();
    const std::string new_ip = store::cfg(group_key("lan_ipaddr", g));
    LOG_FILE("LAN %d moved from %s to %s\n", g, visible(old_ip).c_str(), new_ip.c_str());
    // Written last, so the marker appears only after the commit call.
    sys::write_file("/tmp/lan_ip_auto_changed", new_ip + "\n");
}
