/*
 * Tables of cases check the LAN/WAN conflict test, the automatic move of the LAN to another
 * subnet, and the reading of DNS servers from WAN status files. Dotted texts become numeric
 * addresses through ip(), and lists() packs them into the fixed-size arrays that the functions
 * under test take. Conflict cases look only at the return value. Switch cases put configuration
 * into a fake device, run the switch, then read back the four LAN and pool keys and the marker
 * file. Each test builds its own device, and the configuration or status files have to be in it
 * before the call.
 */
#include "platform/ipassign/ip_assign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quote.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAreArray;

namespace {

// The result is taken without a check, so the tables must hold well-formed dotted addresses;
// malformed input belongs in the device's configuration or files instead.
uint32_t ip(const char* text) {
    return ipv4_value(text).value();
}

// Slots that a case does not fill stay zero. The no_wan row passes only such slots and expects no
// conflict, so a zero entry has to count as unused.
struct wan_lists {
    wan_ip_entry wan[kWanIpEntries]{};
    uint32_t dns[kWanDnsSlots]{};
};

// Each WAN pair is address, then mask. The loops write by index, so a case may give at most
// kWanIpEntries pairs and kWanDnsSlots servers.
wan_lists lists(std::vector<std::pair<const char*, const char*>> wans, std::vector<const char*> servers) {
    wan_lists l;
    for (size_t i = 0; i < wans.size(); ++i) l.wan[i] = {ip(wans[i].first), ip(wans[i].second)};
    for (size_t i = 0; i < servers.size(); ++i) l.dns[i] = ip(servers[i]);
    return l;
}

struct ConflictCase {
    const char* what;
    const char* lan_ip;
    const char* lan_mask;
    wan_lists wan;
    bool conflict;
};

class Conflict : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(Conflict, OverlapOfSubnetsOrADnsServerInTheLan) {
    const ConflictCase& c = GetParam();
    // Any non-zero return counts as a conflict; the table does not fix which value it is.
    EXPECT_EQ(lan_wan_conflict(1, ip(c.lan_ip), ip(c.lan_mask), c.wan.wan, c.wan.dns) != 0, c.conflict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Conflict,
    ::testing::Values(
        ConflictCase{"same_subnet", "192.168.1.1", "255.255.255.0",
                     lists({{"192.168.1.50", "255.255.255.0"}}, {}), true},
        ConflictCase{"neighbour_subnet", "192.168.1.1", "255.255.255.0",
                     lists({{"192.168.0.50", "255.255.255.0"}}, {}), false},
        ConflictCase{"wider_wan_holds_the_lan", "192.168.1.1", "255.255.255.0",
                     lists({{"192.168.0.50", "255.255.0.0"}}, {}), true},
        ConflictCase{"wider_lan_holds_the_wan", "10.0.0.1", "255.0.0.0",
                     lists({{"10.200.3.4", "255.255.255.252"}}, {}), true},
        ConflictCase{"second_entry", "192.168.1.1", "255.255.255.0",
                     lists({{"100.64.0.2", "255.255.255.0"}, {"192.168.1.7", "255.255.255.0"}}, {}), true},
        ConflictCase{"dns_server_in_the_lan", "192.168.1.1", "255.255.255.0",
                     lists({{"100.64.0.2", "255.255.255.0"}}, {"8.8.8.8", "192.168.1.254"}), true},
        ConflictCase{"dns_server_elsewhere", "192.168.1.1", "255.255.255.0",
                     lists({{"100.64.0.2", "255.255.255.0"}}, {"100.64.0.1"}), false},
        ConflictCase{"no_wan", "192.168.1.1", "255.255.255.0", lists({}, {}), false}),
    sys::testing::case_name());

struct SwitchCase {
    const char* what;
    std::vector<std::pair<std::string_view, std::string_view>> config;
    wan_lists wan;
    std::vector<std::string> want;  // lan_ipaddr, lan_netmask, dhcp_start_ip, dhcp_end_ip
};

class Switch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switch, LanAndPoolMoveToTheFirstFreeSubnet) {
    const SwitchCase& c = GetParam();
    platform::testing::device dev;
    // Keys a case leaves out are not set at all, which differs from setting them to a bad text.
    for (const auto& [key, value] : c.config) dev.set_cfg(key, value);
    lanip_auto_switch(1, c.wan.wan, c.wan.dns);
    EXPECT_THAT((std::vector<std::string>{dev.cfg("lan_ipaddr"), dev.cfg("lan_netmask"),
                                          dev.cfg("dhcp_start_ip"), dev.cfg("dhcp_end_ip")}),
                ElementsAreArray(c.want));
    // The marker file holds the new LAN address and a newline, so it must agree with lan_ipaddr.
    EXPECT_EQ(dev.file("/tmp/lan_ip_auto_changed"), c.want[0] + "\n");
}

const std::vector<std::pair<std::string_view, std::string_view>> kIspLan = {{"lan_ipaddr", "100.64.0.254"},
                                                                            {"lan_netmask", "255.255.255.0"},
                                                                            {"dhcp_start_ip", "100.64.0.100"},
                                                                            {"dhcp_end_ip", "100.64.0.149"}};

INSTANTIATE_TEST_SUITE_P(
    Table, Switch,
    ::testing::Values(
        SwitchCase{"first_private_subnet",
                   kIspLan,
                   lists({{"100.64.0.20", "255.255.255.0"}}, {"100.64.0.1"}),
                   {"192.168.0.254", "255.255.255.0", "192.168.0.100", "192.168.0.149"}},
        SwitchCase{"skips_wan_and_dns_subnets_and_the_vpn_phones",
                   {{"lan_ipaddr", "192.168.0.1"},
                    {"lan_netmask", "255.255.255.0"},
                    {"dhcp_start_ip", "192.168.0.2"},
                    {"dhcp_end_ip", "192.168.0.254"}},
                   lists({{"192.168.0.9", "255.255.255.0"}}, {"192.168.1.1"}),
                   {"192.168.3.1", "255.255.255.0", "192.168.3.2", "192.168.3.254"}},
        SwitchCase{"wan_holds_all_of_192_168",
                   kIspLan,
                   lists({{"192.168.7.7", "255.255.0.0"}}, {}),
                   {"172.16.0.254", "255.255.255.0", "172.16.0.100", "172.16.0.149"}},
        SwitchCase{"wide_mask_kept",
                   {{"lan_ipaddr", "10.1.2.3"},
                    {"lan_netmask", "255.255.0.0"},
                    {"dhcp_start_ip", "10.1.0.10"},
                    {"dhcp_end_ip", "10.1.9.9"}},
                   lists({{"10.1.0.1", "255.255.0.0"}}, {}),
                   {"172.16.2.3", "255.255.0.0", "172.16.0.10", "172.16.9.9"}},
        SwitchCase{
            "bad_address_takes_host_1_bad_pool_stays",
            {{"lan_ipaddr", "x"}, {"lan_netmask", "bad"}, {"dhcp_start_ip", ""}, {"dhcp_end_ip", "1;2"}},
            lists({{"192.168.0.9", "255.255.255.0"}}, {}),
            {"192.168.1.1", "255.255.255.0", "", "1;2"}}),
    sys::testing::case_name());

TEST(Switch, NoFreeSubnetChangesNothing) {
    platform::testing::device dev{{"lan_ipaddr", "10.0.0.1"}, {"lan_netmask", "255.0.0.0"}};
    const wan_lists wan = lists({{"10.9.9.9", "128.0.0.0"}}, {});
    lanip_auto_switch(1, wan.wan, wan.dns);
    EXPECT_EQ(dev.cfg("lan_ipaddr"), "10.0.0.1");
    EXPECT_FALSE(dev.exists("/tmp/lan_ip_auto_changed"));
}

TEST(Dns, StatusFilesGiveTheServersInOrder) {
    platform::testing::device dev;
    dev.put("/tmp/w/info_1", "ip 100.64.0.20\ndns 100.64.0.1\ndns 8.8.8.8\n");
    // There is no info_2, so a gap in the numbering must not end the scan. The unparsable server
    // takes no slot, and lines with other keywords are passed over.
    dev.put("/tmp/w/info_3", "dns 9.9.9.9\ndns nonsense\ndomain isp\n");
    // Left uninitialised on purpose of the check below: the trailing zeros can only be relied on
    // if the function clears the slots it does not fill.
    uint32_t dns[kWanDnsSlots];
    prepare_wan_dns_ips(dns);
    EXPECT_THAT(
        std::vector<uint32_t>(dns, dns + kWanDnsSlots),
        ElementsAreArray({ip("100.64.0.1"), ip("8.8.8.8"), ip("9.9.9.9"), 0u, 0u, 0u, 0u, 0u, 0u, 0u}));
}

}  // namespace
