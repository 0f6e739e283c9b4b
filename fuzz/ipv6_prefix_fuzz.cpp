// Any delegated-prefix file the DHCPv6 client writes and any 6rd parameters learnt on the WAN: a
// prefix is taken only as an IPv6 address with a length of 0 to 128, and printed again in its file's
// form it reads back the same; the 6rd parameters printed again read back the same, and the prefix
// they delegate is an address with a length an IPv6 prefix can have.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/quote.h"
#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"
#include "svcmux/ipv6/ip6_config.h"

namespace {

bool same(const delegated_prefix& a, const delegated_prefix& b) {
    return a.prefix == b.prefix && a.plen == b.plen && a.vltime == b.vltime && a.pltime == b.pltime;
}

void check_prefix(const std::optional<delegated_prefix>& pd, sys::testing::scoped_root& root) {
    if (!pd) return;
    if (!check_ipv6(pd->prefix) || !check_ipv6_prefix_len(std::to_string(pd->plen))) std::abort();
    root.put("/var/ip6prefix", pd->prefix + "/" + std::to_string(pd->plen) + " pltime " +
                                   std::to_string(pd->pltime) + " vltime " + std::to_string(pd->vltime) +
                                   "\n");
    std::optional<delegated_prefix> again = get_pd();
    if (!again || !same(*again, *pd)) std::abort();
}

std::string printed(const ip6_6rd_config& rd) {
    char prefix[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, rd.ip6_6rdPrefix.data(), prefix, sizeof prefix);
    std::string text = "IPv4MaskLen=" + std::to_string(rd.ip4_MaskLen) +
                       "\n6rdPrefixLen=" + std::to_string(rd.ip6_6rdPrefixLen) + "\n6rdPrefix=" + prefix +
                       "\n";
    for (uint32_t relay : rd.ip6_6rdBRIP4Addr) text += "6rdBRIPv4Address=" + format_ipv4(ntohl(relay)) + "\n";
    // A relay line that did not parse still marks the parameters valid.
    if (rd.ip6_6rdValid != 0 && rd.ip6_6rdBRIP4Addr.empty()) text += "6rdBRIPv4Address=none\n";
    return text;
}

bool same(const ip6_6rd_config& a, const ip6_6rd_config& b) {
    return a.ip4_MaskLen == b.ip4_MaskLen && a.ip6_6rdPrefixLen == b.ip6_6rdPrefixLen &&
           a.ip6_6rdPrefix == b.ip6_6rdPrefix && a.ip6_6rdBRIP4Addr == b.ip6_6rdBRIP4Addr &&
           a.ip6_6rdValid == b.ip6_6rdValid;
}

void check_6rd(const std::string& text, sys::testing::scoped_root& root) {
    root.put("/tmp/ip6_6rd_ce.conf", text);
    ip6_config config;
    if (ip6_6rd_config_parser(&config.rd) != 1) std::abort();
    std::optional<prefix_and_length> delegated = get_ip6_6rd_delegated_prefix(config);
    if (delegated &&
        (!check_ipv6(delegated->prefix) || !check_ipv6_prefix_len(std::to_string(delegated->plen))))
        std::abort();

    root.put("/tmp/ip6_6rd_ce.conf", printed(config.rd));
    ip6_6rd_config again;
    if (ip6_6rd_config_parser(&again) != 1 || !same(again, config.rd)) std::abort();
}

struct fuzz_device : fuzz::store_device {
    fuzz_device() {
        store::cfg_set("wan_ifname", "eth3");
        interfaces.set_ipv4("eth3", "100.64.130.7", "255.192.0.0");
    }
    sys::testing::fake_interfaces interfaces;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_device device;
    FuzzedDataProvider in(data, size);
    std::string prefix_file = in.ConsumeRandomLengthString(400);
    device.root.put("/var/ip6prefix", prefix_file);
    device.root.put("/var/ip6prefix.old", prefix_file);
    std::optional<delegated_prefix> old = get_old_pd();
    check_prefix(get_pd(), device.root);
    check_prefix(old, device.root);
    check_6rd(in.ConsumeRemainingBytesAsString(), device.root);
    return 0;
}
