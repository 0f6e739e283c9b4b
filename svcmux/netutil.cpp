/*
 * Collects helpers for addresses, routes, the forwarding switch and short texts. Most check their
 * input first and answer a bad value with an empty text, nullopt or -1 rather than a guess. The
 * two forwarding functions form a pair that shares a file under /tmp: disable returns the value to
 * put back, and its caller must hand that value to restore.
 */
#include "svcmux/netutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"

namespace {

std::string dotted(uint32_t host) {
    struct in_addr a {
        // The arithmetic above this works in host order, while inet_ntop expects network order.
        htonl(host)
    };
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

}  // namespace

std::optional<std::string> getIPAddress(std::string_view ifname) {
    return sys::interfaces().address(ifname);
}
std::optional<std::string> getNetMask(std::string_view ifname) {
    return sys::interfaces().netmask(ifname);
}

namespace {
// The live value of the group's interface, else what the configuration holds for the group.
std::string lan_value(int g, const char* stored_key, std::optional<std::string> (*query)(std::string_view)) {
    // The key names depend on the group: group 2 reads lan_if2 and, when the interface gives
    // nothing, lan_ipaddr2 or lan_netmask2.
    std::optional<std::string> live = query(store::cfg_n("lan_if", g));
    if (live && !live->empty()) return *live;
    return store::cfg_n(stored_key, g);
}
}  // namespace

std::string get_lan_ipaddr(int g) {
    return lan_value(g, "lan_ipaddr", getIPAddress);
}
std::string get_lan_netmask(int g) {
    return lan_value(g, "lan_netmask", getNetMask);
}

std::string get_net_addr(std::string_view addr, std::string_view mask) {
    auto a = ipv4_value(addr);
    auto m = netmask_value(mask);
    if (!a || !m) return "";
    return dotted(*a & *m);
}

std::string get_broadcast_addr(std::string_view addr, std::string_view mask) {
    auto a = ipv4_value(addr);
    auto m = netmask_value(mask);
    if (!a || !m) return "";
    return dotted((*a & *m) | ~*m);
}

int get_net_prefix(std::string_view mask) {
    auto value = ipv4_value(mask);
    if (!value) return -1;
    uint32_t m = *value;
    for (int n = 0; n < 32; ++n) {
        if (static_cast<uint32_t>(m << n) == 0) return n;
    }
    return 32;
}

std::optional<std::string> checked_product_name(std::string_view missing) {
    const std::optional<std::string> name = store::cfg_get("product_name");
    if (!name) return std::string(missing);
    if (check_line(*name)) return name;
    LOG_FUNC("refused product_name <%s>: a control byte\n", visible(*name).c_str());
    return std::nullopt;
}

int get_route_default(int table, std::string& gateway) {
    // Cleared before anything can fail, so no address from an earlier call survives a -1.
    gateway.clear();
    char command[64];
    std::snprintf(command, sizeof command, "/usr/sbin/ip route show table %d", table);
    std::string out;
    if (myPipe(command, out) != 0 || out.empty()) return -1;
    std::string_view rest(out);
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = (nl == std::string_view::npos) ? std::string_view() : rest.substr(nl + 1);
        // The match is at the start of the line and includes the space, so "blackhole default" is
        // passed over.
        if (line.substr(0, 8) != "default ") continue;
        // The gateway must be on the default line itself, never on a later route's line.
        size_t via = line.find("via ");
        if (via == std::string_view::npos) continue;
        std::string_view word = line.substr(via + 4);
        word = word.substr(0, word.find(' '));
        if (word.size() > 15) continue;
        if (auto gw = check_ipv4(word)) {
            gateway = *gw;
            return 0;
        }
    }
    return -1;
}

namespace {

constexpr std::string_view kForwardFile = "/proc/sys/net/ipv4/ip_forward";
// While a handler has forwarding off, the value it saved stands here. A handler killed between the
// pair leaves it behind: the next handler then saves that value instead of the 0 it finds, so
// forwarding comes back as it was before the killed run (and two handlers that overlap both put
// back the value from before the first).
constexpr std::string_view kSavedForwardFile = "/tmp/ip_forward_saved";

std::optional<int> forward_value(std::string_view file) {
    std::optional<std::string> text = sys::read_file(file);
    if (!text) return std::nullopt;
    std::string_view word = *text;
    while (!word.empty() && (word.back() == '\n' || word.back() == ' ')) word.remove_suffix(1);
    // Accepts 0 or 1 and nothing else, so a damaged saved file such as "1;reboot" counts as no
    // saved value.
    std::optional<long> value = check_int(word, 0, 1);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

bool write_forward(int value) {
    FILE* f = sys::fopen(kForwardFile, "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%d\n", value);
    // The text is buffered until the close, so a write the kernel refuses shows up in this result.
    return std::fclose(f) == 0;
}

}  // namespace

int ip_forward_disable(int* saved) {
    *saved = -1;
    // *saved is already -1 here, so a caller that goes on to restore after a failed read changes
    // nothing.
    std::optional<int> now = forward_value(kForwardFile);
    if (!now) return -1;
    if (std::optional<int> left = forward_value(kSavedForwardFile)) {
        *saved = *left;
    } else {
        *saved = *now;
        // Saved before forwarding goes off; in the other order a handler killed in between would
        // lose the value.
        sys::replace_file(kSavedForwardFile, std::to_string(*now) + "\n", 0600);
    }
    return write_forward(0) ? 0 : -1;
}

void ip_forward_restore(int saved) {
    if (saved < 0) return;
    // The saved file goes away after a successful write back; if the write fails it stays for the
    // next handler.
    if (write_forward(saved)) sys::unlink(kSavedForwardFile);
}

char* strccpy(char* dst, size_t dst_size, const char* src, char stop) {
    size_t i = 0;
    if (src != nullptr) {
        // i + 1 < dst_size keeps one byte for the NUL, so 8 bytes take "0123456" of "0123456789".
        // dst_size must be at least 1, as the NUL is written in any case.
        for (; src[i] != '\0' && src[i] != stop && i + 1 < dst_size; ++i) dst[i] = src[i];
    }
    dst[i] = '\0';
    return dst + i;
}

int hextoi(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A character that is no hex digit gives the same 0 as '0', so callers that care must check
    // the text first, as mac_addr_inc does.
    return 0;
}

char itohex(int value) {
    return (value >= 0 && value <= 15) ? "0123456789abcdef"[value] : '0';
}

int mac_addr_inc(char* mac, int n) {
    // A MAC text has 17 characters. Looking at up to 18 is enough to see that a longer text is too
    // long, without reading further.
    if (mac == nullptr || !check_mac(std::string_view(mac, strnlen(mac, 18)))) return 0;
    // Positions of the six hex digits of the last three octets; 11 and 14 are colons and are
    // skipped.
    static constexpr int kDigits[6] = {9, 10, 12, 13, 15, 16};
    uint32_t value = 0;
    for (int pos : kDigits) value = (value << 4) | static_cast<uint32_t>(hextoi(mac[pos]));
    // Unsigned arithmetic and the 24-bit cut make both directions wrap: 000000 plus -1 gives
    // ffffff, with no carry into the first three octets.
    value = (value + static_cast<uint32_t>(n)) & 0xFFFFFFu;
    // Writes from the rightmost digit, taking four bits at a time. All six digits are rewritten in
    // lower case, so AA:BB:CC plus 2 becomes aa:bb:ce.
    for (int i = 5; i >= 0; --i, value >>= 4) mac[kDigits[i]] = itohex(static_cast<int>(value & 15));
    return 1;
}

namespace {
std::string indexed_file(std::string_view stem, int n) {
    std::string name(stem);
    name += std::to_string(n);
    if (name.size() > 2047) name.resize(2047);
    return name;
}
}  // namespace

int unlink_ext(std::string_view stem, int n) {
    return sys::unlink(indexed_file(stem, n));
}

FILE* fopen_ext(std::string_view stem, int n, const char* mode) {
    return sys::fopen(indexed_file(stem, n), mode);
}

char* fgetline(char* buf, int size, FILE* f) {
    if (std::fgets(buf, size, f) == nullptr) return nullptr;
    size_t len = std::strlen(buf);
    // A last line without a newline stays whole. So does the first part of a line longer than the
    // buffer; the next call returns the rest.
    if (len > 0 && buf[len - 1] == '\n') buf[len - 1] = '\0';
    return buf;
}
