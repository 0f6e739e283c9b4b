// The helpers every IPv6 service shares: they read the kernel's address table, the delegated-prefix
// files and the detection's result, and keep no state between calls.
#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"
#include "svcmux/ipv6/ip6_config.h"
#include "svcmux/netutil.h"

namespace ip6 {
namespace {

// The number after the word ("pltime 3600"), 0 when the word is not there.
long lifetime_after(const std::string& line, const char* word) {
    // The word is searched for anywhere in the line, which works because neither "pltime" nor
    // "vltime" contains the other.
    const size_t at = line.find(word);
    if (at == std::string::npos) return 0;
    const std::string number = text::first_word(line.substr(at + std::string_view(word).size()));
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise turn a
    // good number into 0.
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    // No digits and an overflowing number both count as 0, the same as a missing word. "-1" passes
    // through as the infinite lifetime.
    return end != number.c_str() && errno != ERANGE ? value : 0;
}

// "P/L..." of a prefix file's first line: the prefix text checked, the length 0..128. A line that
// does not check is said on the console (printable and short) and counts as none.
std::optional<delegated_prefix> parse_prefix_line(const std::string& line, const char* file) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // Only the digits straight after the slash form the length. "/64 pltime 5" and "/64;reboot"
    // both give 64, and a slash with no digit gives an empty text, which the length check refuses.
    size_t digits = slash + 1;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    const std::string prefix = line.substr(0, slash);
    const auto plen = check_ipv6_prefix_len(line.substr(slash + 1, digits - slash - 1));
    if (!check_ipv6(prefix) || !plen) {
        LOG_FILE("%s: refused prefix <%s>\n", file, visible(line).c_str());
        return std::nullopt;
    }
    return delegated_prefix{prefix, *plen, lifetime_after(line, "vltime"), lifetime_after(line, "pltime")};
}

// The check runs before the conversion, and its std::string also supplies the terminating zero
// that inet_pton needs and a string_view does not guarantee.
std::optional<ip6_bytes> parse_address(std::string_view text) {
    const std::optional<std::string> checked = check_ipv6(text);
    if (!checked) return std::nullopt;
    ip6_bytes bytes{};
    inet_pton(AF_INET6, checked->c_str(), bytes.data());
    return bytes;
}

// INET6_ADDRSTRLEN covers the longest text form with its terminator, so the buffer is never too
// small.
std::string compressed(const ip6_bytes& bytes) {
    char buf[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
    return buf;
}

// One line of /proc/net/if_inet6: 32 hex digits, index, prefix length, scope, flags, device.
struct inet6_line {
    ip6_bytes address{};
    unsigned plen = 0;
    unsigned scope = 0;
    std::string device;
};

// A line of the wrong shape gives nullopt, but a length or scope that is not hexadecimal makes
// stoul throw. Callers have to handle both.
std::optional<inet6_line> parse_inet6_line(const std::string& text) {
    const std::vector<std::string> fields = text::words(text);  // hex, index, plen, scope, flags, device
    if (fields.size() < 6 || fields[0].size() != 32) return std::nullopt;
    const std::string& hex = fields[0];
    const std::string& plen = fields[2];
    const std::string& scope = fields[3];
    inet6_line line;
    line.device = fields[5];
    for (size_t i = 0; i < 16; ++i) {
        unsigned byte = 0;
        // Each round reads two digits at offset 2 * i, so the 32 digits checked above fill exactly
        // 16 bytes.
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &byte) != 1) return std::nullopt;
        line.address[i] = static_cast<uint8_t>(byte);
    }
    line.plen = static_cast<unsigned>(std::stoul(plen, nullptr, 16));
    line.scope = static_cast<unsigned>(std::stoul(scope, nullptr, 16));
    line.device = line.device.substr(0, 20);
    return line;
}

}  // namespace
}  // namespace ip6

// Names are compared whole, so group1 does not match group10. Lines are tried in the table's order
// and the first match wins.
std::optional<inet6_address> get_if_inet6_addr(std::string_view ifname, unsigned wanted) {
    if (ifname.empty()) return std::nullopt;
    const std::optional<std::string> table = sys::read_file("/proc/net/if_inet6");
    if (!table) return std::nullopt;
    for (const std::string& text : text::lines(*table)) {
        std::optional<ip6::inet6_line> line;
        try {
            line = ip6::parse_inet6_line(text);
        } catch (const std::exception&) {
            // A malformed line is skipped, so it cannot hide a good one further down.
            continue;
        }
        if (line && line->device == ifname && (line->scope & 0xf0) == wanted)
            return inet6_address{ip6::compressed(line->address), static_cast<int>(line->plen)};
    }
    return std::nullopt;
}

std::optional<inet6_address> get_if_linklocal(std::string_view ifname) {
    // 0x20 is the kernel's scope value for link-local addresses.
    return get_if_inet6_addr(ifname, 0x20);
}

std::optional<inet6_address> get_if_global(std::string_view ifname) {
    // Scope 0 is the kernel's global scope, which also covers unique local addresses such as
    // fd00::/8.
    return get_if_inet6_addr(ifname, 0);
}

std::optional<delegated_prefix> get_pd() {
    if (!sys::exists("/var/ip6prefix")) return std::nullopt;
    return ip6::parse_prefix_line(ip6::first_line("/var/ip6prefix", 255), "/var/ip6prefix");
}

std::optional<delegated_prefix> get_old_pd() {
    const std::string line = ip6::first_line("/var/ip6prefix.old", 255);
    // A line without a colon, such as "none", ends here silently and does not reach the parser,
    // which would report a refused prefix if it held a slash.
    if (line.find(':') == std::string::npos) return std::nullopt;
    return ip6::parse_prefix_line(line, "/var/ip6prefix.old");
}

// Flips the universal/local bit of the first byte and puts FF FE in the middle: 00:11:22:33:44:55
// becomes 02 11 22 FF FE 33 44 55.
std::array<uint8_t, 8> ipv6_gen_eui64_addr(const std::array<uint8_t, 6>& mac) {
    return {static_cast<uint8_t>(mac[0] ^ 0x02), mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
}

int prefix6_mask(ip6_bytes& addr, int plen) {
    if (plen < 0 || plen > 128) return -1;
    for (int i = 0; i < 16; ++i) {
        // How many leading bits of byte i survive, 0 to 8. For plen 36, bytes 0 to 3 keep 8, byte
        // 4 keeps 4 and the rest keep none.
        const int keep = std::clamp(plen - 8 * i, 0, 8);
        // The low byte of the shifted value is the mask: keep 8 gives FF, keep 4 gives F0, keep 0
        // gives 00.
        addr[i] &= static_cast<uint8_t>(0xFF00 >> keep);
    }
    return 0;
}

std::optional<std::string> masked_prefix(std::string_view address, int plen) {
    std::optional<ip6_bytes> bytes = ip6::parse_address(address);
    if (!bytes || prefix6_mask(*bytes, plen) != 0) return std::nullopt;
    return ip6::compressed(*bytes);
}

std::optional<std::array<uint8_t, 6>> ip6_get_hwid(std::string_view ifname) {
    // Linux interface names have at most 15 characters, so a longer one cannot exist.
    if (ifname.empty() || ifname.size() > 15) return std::nullopt;
    const std::optional<std::string> mac = check_mac(sys::interfaces().mac(ifname).value_or(""));
    if (!mac) return std::nullopt;
    std::array<uint8_t, 6> bytes{};
    for (size_t i = 0; i < 6; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(mac->substr(3 * i, 2), nullptr, 16));
    return bytes;
}

// In the auto mode the result can be -1 when nothing was detected, so the return type is signed
// and callers must expect it.
int ip6_effective_mode(const ip6_config& config) {
    return config.wan_mode == IP6_AUTO ? ip6_get_auto_mode() : static_cast<int>(config.wan_mode);
}

std::optional<int> ip6_6rd_delegated_len(const ip6_6rd_config& rd) {
    const int length = rd.ip6_6rdPrefixLen + 32 - rd.ip4_MaskLen;
    // The mask needs its own check because a bad one can still give a plausible sum: prefix length
    // 28 with mask 40 makes 20.
    if (rd.ip4_MaskLen > 32 || length > 128) {
        LOG_FILE("6rd prefix length %d with IPv4 mask length %d refused\n", rd.ip6_6rdPrefixLen,
                 rd.ip4_MaskLen);
        return std::nullopt;
    }
    return length;
}

std::optional<prefix_and_length> get_ip6_6rd_delegated_prefix(const ip6_config& config) {
    // The lengths are checked first, so the loops below can rely on a mask of at most 32 and a
    // total of at most 128.
    const std::optional<int> length = ip6_6rd_delegated_len(config.rd);
    if (!length) return std::nullopt;
    // The interface name comes from the store and not from the record; only the 6rd part of the
    // record is used here.
    const std::string wan = store::cfg("wan_ifname");
    const std::optional<uint32_t> ipv4 = ipv4_value(getIPAddress(wan).value_or(""));
    if (!ipv4) {
        LOG_FILE("no IPv4 address on <%s>\n", visible(wan).c_str());
        return std::nullopt;
    }
    const int prefix_bits = config.rd.ip6_6rdPrefixLen;
    const int mask_bits = config.rd.ip4_MaskLen;
    ip6_bytes out{};
    // Bits are numbered from the left as in a prefix: bit 0 is the top bit of byte 0.
    auto set_bit = [&out](int at) {
        if (at < 128) out[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
    };
    // Copying bit by bit lets both lengths fall inside a byte, and bits stored beyond the prefix
    // length are left out.
    for (int i = 0; i < prefix_bits && i < 128; ++i)
        if (config.rd.ip6_6rdPrefix[i / 8] & (0x80 >> (i % 8))) set_bit(i);
    // The IPv4 bits after the shared ones go directly behind the prefix. With mask 8 and prefix
    // length 28, address bit 8 lands on bit 28 and bit 31 on bit 51.
    for (int i = mask_bits; i < 32; ++i)
        if (*ipv4 & (0x80000000u >> i)) set_bit(prefix_bits + i - mask_bits);
    return prefix_and_length{ip6::compressed(out), *length};
}

std::optional<std::string> caclulate_ipv6_addr_from_prefix_and_mac(std::string prefix, int plen,
                                                                   std::string_view ifname) {
    if (prefix.empty() || ifname.empty() || plen != 64) return std::nullopt;
    const std::optional<std::array<uint8_t, 6>> mac = ip6_get_hwid(ifname);
    if (!mac) return std::nullopt;
    // One colon is dropped so that "2001:db8:1:2::" joins the identifier with a single colon. The
    // prefix must spell out four groups, or the joined text does not have eight.
    if (prefix.ends_with("::")) prefix.pop_back();
    const std::array<uint8_t, 8> id = ipv6_gen_eui64_addr(*mac);
    char tail[32];
    std::snprintf(tail, sizeof tail, "%02x%02x:%02x%02x:%02x%02x:%02x%02x/64", id[0], id[1], id[2], id[3],
                  id[4], id[5], id[6], id[7]);
    return prefix + tail;
}

// The name is matched as a substring of the whole listing, so another process whose line contains
// it also counts as still running. A failed listing counts the same way, and with checks at 0 the
// answer is false at once.
bool wait_gone(std::string_view name, int checks) {
    for (int check = 0; check < checks; ++check) {
        std::string listing;
        if (myPipe("/bin/ps", listing) == 0 && listing.find(name) == std::string::npos) return true;
        LOG_FILE("waiting for %.*s dying.\n", static_cast<int>(name.size()), name.data());
        sys::sleep(1);
    }
    return false;
}
