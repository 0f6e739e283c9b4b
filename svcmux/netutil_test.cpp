/*
 * Checks the network helpers, mostly with tables of inputs and expected results. The address, hex
 * and MAC tests call plain functions; the route, forwarding, file and interface tests first create
 * a test device, which stands in for commands, files, settings and interfaces while it exists.
 * Tables that need a device build a new one per row, so rows do not affect each other.
 */
#include "svcmux/netutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/store/nvram.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;

struct NetworkCase {
    const char* addr;
    const char* mask;
    const char* network;
    const char* broadcast;
};

// A text that is no address, or no mask, gives no network: a bad static-route destination with mask
// 0.0.0.0 must not turn into 0.0.0.0/0, the default route.
TEST(AddressMaths, NetworkAndBroadcastOfAddressesAndMasksOnly) {
    const NetworkCase cases[] = {
        {"192.168.1.7", "255.255.255.0", "192.168.1.0", "192.168.1.255"},
        {"10.1.2.3", "255.255.255.252", "10.1.2.0", "10.1.2.3"},
        {"10.1.2.3", "0.0.0.0", "0.0.0.0", "255.255.255.255"},
        {"10.1.2.3", "255.255.255.255", "10.1.2.3", "10.1.2.3"},
        {"not-an-address", "0.0.0.0", "", ""},
        {"not-an-address", "255.255.255.0", "", ""},
        {"", "255.255.255.0", "", ""},
        {"10.1.2.300", "255.255.255.0", "", ""},
        {"10.1.2.3;reboot", "255.255.255.0", "", ""},
        {"10.1.2.3", "not-a-mask", "", ""},
        {"10.1.2.3", "", "", ""},
        {"10.1.2.3", "255.0.255.0", "", ""},
    };
    for (const NetworkCase& c : cases) {
        // Names the failing row in the output, since the two checks below are shared by all of
        // them.
        SCOPED_TRACE(std::string(c.addr) + " / " + c.mask);
        EXPECT_EQ(get_net_addr(c.addr, c.mask), c.network);
        EXPECT_EQ(get_broadcast_addr(c.addr, c.mask), c.broadcast);
    }
}

TEST(AddressMaths, PrefixOfAMask) {
    const std::pair<const char*, int> prefixes[] = {
        {"255.255.255.0", 24}, {"255.255.255.128", 25}, {"0.0.0.0", 0},         {"255.255.255.255", 32},
        {"255.0.255.0", 24},   {"128.0.0.0", 1},        {"not-an-address", -1}, {"", -1},
    };
    for (auto [mask, n] : prefixes) EXPECT_EQ(get_net_prefix(mask), n) << mask;
}

struct RouteCase {
    const char* name;
    const char* output;
    int result;
    const char* gateway;
};

TEST(GetRouteDefault, ReadsTheGatewayOfTheDefaultLineOnly) {
    // The third row has a gateway on a later route's line, which must not be taken for the default
    // one. fe80::1 is short enough but no IPv4 address; 1234567890.1234567 has 18 characters and
    // exceeds the limit of 15. The default_later row also ends without a newline.
    const RouteCase cases[] = {
        {"plain", "default via 10.0.0.1 dev eth3\n10.0.0.0/24 dev eth3 scope link\n", 0, "10.0.0.1"},
        {"device_only", "default dev ppp0 scope link\n", -1, ""},
        {"device_then_other_route", "default dev ppp0 scope link\n10.0.0.0/8 via 1.2.3.4 dev eth3\n", -1, ""},
        {"ipv6_gateway", "default via fe80::1 dev eth3\n", -1, ""},
        {"default_later", "10.0.0.0/24 dev eth3\ndefault via 10.0.0.254 dev eth3 metric 5", 0, "10.0.0.254"},
        {"blackhole", "blackhole default\n", -1, ""},
        {"empty", "", -1, ""},
        {"long_word", "default via 1234567890.1234567 dev x\n", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::device dev;
        dev.runner.answer("/usr/sbin/ip route show table 101", c.output);
        // Starts with a leftover text, so the rows expecting "" show that a failed call clears it.
        std::string gw = "stale";
        EXPECT_EQ(get_route_default(101, gw), c.result);
        EXPECT_EQ(gw, c.gateway);
        // Exactly one command, with the table number in it, also when no gateway is found.
        EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/sbin/ip route show table 101"));
    }
}

TEST(IpForward, DisableSavesAndRestoreWritesBack) {
    platform::testing::device dev;
    dev.put("/proc/sys/net/ipv4/ip_forward", "1\n");
    // Starts at 0, so the 1 expected below must have come from the file.
    int saved = 0;
    EXPECT_EQ(ip_forward_disable(&saved), 0);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), "0\n");
    ip_forward_restore(saved);
    EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), "1\n");
    // A negative value means nothing was saved; the file must keep its "1".
    ip_forward_restore(-1);
    EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

TEST(IpForward, MissingFileLeavesForwardingAlone) {
    platform::testing::device dev;
    // Starts at neither a valid value nor -1, so the -1 below must have been written by the call.
    int saved = 5;
    EXPECT_EQ(ip_forward_disable(&saved), -1);
    EXPECT_EQ(saved, -1);
    ip_forward_restore(saved);
    // Passing the -1 on to restore must not create the file either.
    EXPECT_FALSE(sys::exists("/proc/sys/net/ipv4/ip_forward"));
}

// A handler killed between the pair left forwarding off and its saved value behind; two handlers may
// overlap. Either way the last restore puts back the value from before the first disable.
TEST(IpForward, ARunKilledMidwayOrAnOverlappingOneLosesNothing) {
    const struct {
        const char* what;
        const char* forwarding;   // before
        const char* left_behind;  // nullptr: no saved value from an earlier run
        const char* restored;
    } cases[] = {
        {"killed_run_saved_on", "0\n", "1\n", "1\n"},
        {"killed_run_saved_off", "0\n", "0\n", "0\n"},
        {"nothing_left_behind", "1\n", nullptr, "1\n"},
        {"garbage_left_behind_is_ignored", "1\n", "1;reboot\n", "1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::testing::device dev;
        dev.put("/proc/sys/net/ipv4/ip_forward", c.forwarding);
        // A null entry puts no file there at all, which is the normal first run.
        if (c.left_behind != nullptr) dev.put("/tmp/ip_forward_saved", c.left_behind);
        int saved = -1;
        ASSERT_EQ(ip_forward_disable(&saved), 0);
        EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), "0\n");
        ip_forward_restore(saved);
        EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), c.restored);
        // Gone after a successful restore; a leftover file would override the real value at the
        // next disable.
        EXPECT_FALSE(sys::exists("/tmp/ip_forward_saved"));
    }
}

TEST(IpForward, OverlappingHandlersBothPutBackTheFirstValue) {
    platform::testing::device dev;
    dev.put("/proc/sys/net/ipv4/ip_forward", "1\n");
    // The saved value is kept in this folder. Without it the second disable would save the 0
    // written by the first.
    sys::mkdir_p("/tmp");
    int first = -1;
    int second = -1;
    ip_forward_disable(&first);
    // Reads 0 from the kernel file but takes the 1 saved by the first call.
    ip_forward_disable(&second);
    ip_forward_restore(first);
    // The first restore has already removed the saved file, so this one relies on the value in its
    // own variable and writes 1 again.
    ip_forward_restore(second);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(dev.file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

TEST(TextHelpers, StrccpyHexAndPppModes) {
    char buf[8];
    char* end = strccpy(buf, sizeof buf, "abc:def", ':');
    EXPECT_STREQ(buf, "abc");
    // The result points at the terminating NUL, so its distance from the start is the copied
    // length.
    EXPECT_EQ(end, buf + 3);
    strccpy(buf, sizeof buf, "0123456789", ':');
    // No stop character is met, so the size decides: seven characters and the NUL fill the eight
    // bytes.
    EXPECT_STREQ(buf, "0123456");
    strccpy(buf, sizeof buf, nullptr, ':');
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(hextoi('b'), 11);
    EXPECT_EQ(hextoi('F'), 15);
    // Values outside the range fall back to zero in both directions: 'g' gives 0, and 16 gives '0'
    // below.
    EXPECT_EQ(hextoi('g'), 0);
    EXPECT_EQ(itohex(10), 'a');
    EXPECT_EQ(itohex(16), '0');
}

TEST(MacAddrInc, AddsToTheLowThreeOctetsOnly) {
    const struct {
        const char* in;
        int n;
        const char* out;
        int result;
    } cases[] = {
        {"00:11:22:33:44:ff", 1, "00:11:22:33:45:00", 1},
        {"00:11:22:ff:ff:ff", 1, "00:11:22:00:00:00", 1},
        {"00:11:22:AA:BB:CC", 2, "00:11:22:aa:bb:ce", 1},
        {"00:11:22:00:00:00", -1, "00:11:22:ff:ff:ff", 1},
        {"", 1, "", 0},
        {"00:11:22:33:44", 1, "00:11:22:33:44", 0},
        {"zz:11:22:33:44:55", 1, "zz:11:22:33:44:55", 0},
    };
    for (const auto& c : cases) {
        // A writable copy, because the function changes the text in place.
        char mac[32];
        std::strcpy(mac, c.in);
        EXPECT_EQ(mac_addr_inc(mac, c.n), c.result) << c.in;
        EXPECT_STREQ(mac, c.out);
    }
}

TEST(IndexedFiles, StemAndNumberNameTheFile) {
    platform::testing::device dev;
    // The second line has no newline, so one read drops a newline and the next has none to drop.
    dev.put("/tmp/x2", "line one\nline two");
    FILE* f = fopen_ext("/tmp/x", 2, "r");
    ASSERT_NE(f, nullptr);
    char buf[64];
    EXPECT_STREQ(fgetline(buf, sizeof buf, f), "line one");
    EXPECT_STREQ(fgetline(buf, sizeof buf, f), "line two");
    // The end of the file is told apart from an empty line by the null result.
    EXPECT_EQ(fgetline(buf, sizeof buf, f), nullptr);
    std::fclose(f);
    EXPECT_EQ(unlink_ext("/tmp/x", 2), 0);
    // The second -1 shows that the first call really removed the file "/tmp/x2".
    EXPECT_EQ(unlink_ext("/tmp/x", 2), -1);
}

TEST(InterfaceQueries, AnswerFromTheInterfaceSeam) {
    platform::testing::device dev;
    dev.interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
    EXPECT_EQ(getIPAddress("eth3"), "10.0.0.2");
    EXPECT_EQ(getNetMask("eth3"), "255.255.255.0");
    // An interface the device does not know gives nullopt, not an empty text.
    EXPECT_EQ(getIPAddress("nosuchif0"), std::nullopt);
}

namespace {
using Keys = std::vector<std::pair<const char*, const char*>>;

// A device whose working copy holds exactly these keys.
struct Configured : platform::testing::device {
    // Adds no other settings, so a key missing from a row counts as unset in the lookup.
    explicit Configured(const Keys& keys) {
        for (const auto& [key, value] : keys) set_cfg(key, value);
    }
};
}  // namespace

TEST(LanAddress, InterfaceFirstThenTheStoredValueOfTheGroup) {
    const struct {
        const char* name;
        Keys keys;
        int group;
        const char* ipaddr;
        const char* netmask;
    } cases[] = {
        {"interface_has_an_address",
         {{"lan_if", "group1"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}},
         1,
         "192.168.9.1",
         "255.255.0.0"},
        {"no_interface_named",
         {{"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}},
         1,
         "192.168.1.1",
         "255.255.255.0"},
        {"interface_missing",
         {{"lan_if", "nosuchif0"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}},
         1,
         "192.168.1.1",
         "255.255.255.0"},
        {"group_2_keys",
         {{"lan_if", "group1"},
          {"lan_if2", "nosuchif0"},
          {"lan_ipaddr2", "192.168.2.1"},
          {"lan_netmask2", "255.255.0.0"}},
         2,
         "192.168.2.1",
         "255.255.0.0"},
        {"group_2_interface",
         {{"lan_if2", "group2"}, {"lan_ipaddr2", "192.168.2.1"}},
         2,
         "192.168.9.1",
         "255.255.0.0"},
        {"nothing_stored", {}, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Configured device(c.keys);
        // Both interfaces exist in every row, so a row falls back to the stored value just when
        // its own lan_if key is unset or names neither of them.
        device.interfaces.set_ipv4("group1", "192.168.9.1", "255.255.0.0");
        device.interfaces.set_ipv4("group2", "192.168.9.1", "255.255.0.0");
        EXPECT_EQ(get_lan_ipaddr(c.group), c.ipaddr);
        EXPECT_EQ(get_lan_netmask(c.group), c.netmask);
    }
}
