/*
 * Runs the applet and its start, stop and forward-module functions on a simulated device and
 * checks the traces they leave. Commands land in the device's runner, config and control files can
 * be read back, and the openings are read from the firewall's runtime value. Command lists are
 * compared in order, so a step that moves fails a test as surely as one that is lost. A start
 * first undoes the last one, which is why the failure tests compare prefixes of the golden start
 * list: its length shows which step refused.
 */
#include "svcmux/igmp/igmp_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* kSwitch = "/proc/sw_ar8327";
constexpr const char* kForward = "/proc/net/bt_igmp_forward";
constexpr const char* kConfig = "/etc/igmpproxy.conf";
// The value of kept_ after a start: one line for each opening, each with its newline. It is
// compared as one string, so the order and the last newline count.
constexpr const char* kKeptOpenings =
    "igmp -I FORWARD 1 -d 224.0.0.0/3 -j ACCEPT\nigmp -t nat -I PREROUTING 1 -d 224.0.0.0/3 -j ACCEPT\n";

std::vector<std::string> golden(const std::string& name, const sys::testing::golden_values& values = {}) {
    return sys::testing::golden_lines("svcmux/igmp/testdata/" + name, values);
}

int rc_igmp(const std::vector<const char*>& words) {
    return platform::testing::run_applet(igmp_main, "rc_igmp", words);
}

// A router with IGMP on, its switch's control file present.
struct Router : platform::testing::device {
    Router()
        : device{
              {"enable_igmp", "1"}, {"wan_ifname", "eth3.2"}, {"lan_if", "group1"}, {"wan_mode", "dhcpc"}} {
        put(kSwitch, "");
    }
};

// The commands of a stop, as start runs it after deleting the openings once.
const std::vector<std::string> kStopCommands{
    "/usr/sbin/iptables -D FORWARD  -d 224.0.0.0/3 -j ACCEPT",
    "/usr/sbin/iptables -t nat -D PREROUTING -d 224.0.0.0/3 -j ACCEPT", "/usr/bin/killall igmpproxy",
    "/usr/bin/rc igmp bt_igmp_stop"};

TEST(IgmpStart, OpensWritesSnoopsAndRunsTheProxy) {
    Router dev;
    EXPECT_EQ(rc_igmp({"start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(golden("start.txt")));
    EXPECT_THAT(
        dev.file_lines(kConfig),
        ElementsAreArray(golden("igmpproxy.conf", {{"upstream", "eth3.2"}, {"downstream", "group1"}})));
    EXPECT_THAT(dev.file(kConfig), ::testing::EndsWith("#phyint  disabled"));
    // The first three lines are those a stop writes by itself, as IgmpStop shows; the start then
    // repeats the register write and turns both settings on. Lines add up in the simulated file,
    // so both halves are seen.
    EXPECT_THAT(dev.file_lines(kSwitch),
                ElementsAre("igmp_snooping 0", "ssdp_flooding 0", "write.g 0x060c 0x8000 0x0001",
                            "write.g 0x060c 0x8000 0x0001", "igmp_snooping 1", "ssdp_flooding 1"));
    EXPECT_EQ(dev.rt("firewall", "kept_", 1), kKeptOpenings);
}

TEST(IgmpStart, RussiaTakesEth3Upstream) {
    Router dev;
    // With this region the configured eth3.2 is passed over and eth3 goes into the file; the
    // downstream side is unchanged.
    factory::testing::set_region("RU");
    start_igmp();
    EXPECT_THAT(dev.file_lines(kConfig),
                ElementsAreArray(golden("igmpproxy.conf", {{"upstream", "eth3"}, {"downstream", "group1"}})));
}

struct OffCase {
    const char* what;
    const char* key;
    const char* value;
};

class IgmpOff : public ::testing::TestWithParam<OffCase> {};

// The first start leaves openings behind, so the second has something to undo. It still returns 0:
// being switched off is no failure.
TEST_P(IgmpOff, StartUndoesTheLastStartAndStartsNothing) {
    Router dev;
    ASSERT_EQ(start_igmp(), 0);
    dev.set_cfg(GetParam().key, GetParam().value);
    dev.runner.commands.clear();
    EXPECT_EQ(rc_igmp({"start"}), 0);
    // Two deletions, then the whole stop with the same two again: 2 + 4 = 6 commands, and no
    // insertion or proxy after them.
    std::vector<std::string> expected(kStopCommands.begin(), kStopCommands.begin() + 2);
    expected.insert(expected.end(), kStopCommands.begin(), kStopCommands.end());
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
    EXPECT_EQ(dev.rt("firewall", "kept_", 1), "");
}

INSTANTIATE_TEST_SUITE_P(Table, IgmpOff,
                         ::testing::Values(OffCase{"access_point_mode", "wifi_ap_mode", "1"},
                                           OffCase{"igmp_off", "enable_igmp", "0"},
                                           OffCase{"igmp_empty", "enable_igmp", ""}),
                         sys::testing::case_name());

// The first value carries a newline, which would put a phyint line of its own into the config
// file; the second begins with a dash, as an option does.
TEST(IgmpStart, ABadInterfaceOpensNothing) {
    for (const auto& [key, value] :
         {std::pair{"wan_ifname", "eth3\nphyint group1 upstream"}, std::pair{"lan_if", "-group1"}}) {
        Router dev;
        dev.set_cfg(key, value);
        EXPECT_EQ(start_igmp(), -1);
        const std::vector<std::string> all = golden("start.txt");
        // Six commands are the deletions and the stop; the refusal comes before the first opening
        // is inserted.
        EXPECT_THAT(dev.runner.commands, ElementsAreArray(all.begin(), all.begin() + 6));
        EXPECT_FALSE(dev.exists(kConfig));
        EXPECT_EQ(dev.rt("firewall", "kept_", 1), "");
        EXPECT_THAT(dev.console.take(), HasSubstr(std::string(key) + " \""));
    }
}

TEST(IgmpStart, AnUnwritableFileLeavesTheOpeningsAndNoProxy) {
    Router dev;
    // A directory at the config file's path makes opening it for writing fail, while the steps
    // before it work.
    sys::mkdir_p(kConfig, 0755);
    EXPECT_EQ(start_igmp(), -1);
    const std::vector<std::string> all = golden("start.txt");
    // Eight commands: the six of the undoing and the two insertions. The openings precede the
    // file, so they and their kept_ lines stay when it can't be written, and the proxy isn't run.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(all.begin(), all.begin() + 8));
    EXPECT_EQ(dev.rt("firewall", "kept_", 1), kKeptOpenings);
}

TEST(IgmpStop, ClosesKillsAndForgetsTheOpenings) {
    Router dev;
    ASSERT_EQ(start_igmp(), 0);
    dev.runner.commands.clear();
    // Empties the file of the start's lines, leaving the stop's three to compare.
    dev.put(kSwitch, "");
    EXPECT_EQ(rc_igmp({"stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(kStopCommands));
    EXPECT_THAT(dev.file_lines(kSwitch),
                ElementsAre("igmp_snooping 0", "ssdp_flooding 0", "write.g 0x060c 0x8000 0x0001"));
    EXPECT_EQ(dev.rt("firewall", "kept_", 1), "");
}

// config holds changes to the base settings of the test body. An empty console means nothing may
// be printed, and an empty forward that the module's file stays empty.
struct BtCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    const char* region;
    std::vector<std::string> commands;
    const char* console;
    std::vector<std::string> forward;
};

class BtIgmp : public ::testing::TestWithParam<BtCase> {};

constexpr const char* kRmmod = "/usr/bin/rmmod bt_igmp_forward";
constexpr const char* kInsmod = "/usr/bin/insmod /lib/modules/bt_igmp_forward.ko";

TEST_P(BtIgmp, LoadsOnlyForPppoeInTheEnglishWwRegion) {
    // These settings meet the conditions for loading, so a row that changes one of them, or the
    // region, shows that this alone keeps the module out.
    platform::testing::device dev{
        {"enable_igmp", "1"}, {"bt_igmp_enable", "1"}, {"wan_mode", "pppoe"}, {"wiz_language", "English"}};
    for (const auto& [key, value] : GetParam().config) dev.set_cfg(key, value);
    factory::testing::set_region(GetParam().region);
    dev.interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    dev.interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:00:ff:7f", true});
    dev.put(kForward, "");
    dev.console.take();
    // A refused load still returns 0; commands and console tell the outcomes apart. rmmod runs in
    // each row, so a module loaded under earlier settings goes even when no insmod follows.
    EXPECT_EQ(rc_igmp({"bt_igmp_start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
    const std::string console = dev.console.take();
    if (*GetParam().console == '\0')
        EXPECT_THAT(console, IsEmpty());
    else
        EXPECT_THAT(console, HasSubstr(GetParam().console));
    EXPECT_THAT(dev.file_lines(kForward), ElementsAreArray(GetParam().forward));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BtIgmp,
    ::testing::Values(
        BtCase{"pppoe_ww_english", {}, "WW", {kRmmod, kInsmod}, "", {"192.168.1.1,10.1.254.127"}},
        BtCase{"ap_mode", {{"wifi_ap_mode", "1"}}, "WW", {kRmmod}, "ap mode or igmp not enabled\n", {}},
        BtCase{"igmp_off", {{"enable_igmp", "0"}}, "WW", {kRmmod}, "ap mode or igmp not enabled\n", {}},
        BtCase{"bt_off", {{"bt_igmp_enable", ""}}, "WW", {kRmmod}, "bt_igmp not enabled\n", {}},
        BtCase{"dhcp_wan",
               {{"wan_mode", "dhcpc"}},
               "WW",
               {kRmmod},
               "not start bt_igmp since wan_mode:dhcpc, region:WW, language:English\n",
               {}},
        BtCase{"other_region",
               {},
               "RU",
               {kRmmod},
               "not start bt_igmp since wan_mode:pppoe, region:RU, language:English\n",
               {}},
        BtCase{"other_language",
               {{"wiz_language", "German"}},
               "WW",
               {kRmmod},
               "not start bt_igmp since wan_mode:pppoe, region:WW, language:German\n",
               {}}),
    sys::testing::case_name());

TEST(BtIgmp, NoLanAddressOrNoWanMacWritesNothing) {
    platform::testing::device dev;
    dev.put(kForward, "");
    dev.interfaces.set("eth3", {std::nullopt, std::nullopt, "00:11:22:00:ff:7f", true});
    EXPECT_EQ(configure_bt_igmp(), -1);
    EXPECT_THAT(dev.console.take(), HasSubstr("lan ip or wan mac fail, , 0:11:22:0:ff:7f\n"));
    dev.interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
    dev.interfaces.set("eth3", {std::nullopt, std::nullopt, "00:00:00:00:00:00", true});
    EXPECT_EQ(configure_bt_igmp(), -1);
    EXPECT_THAT(dev.console.take(), HasSubstr("lan ip or wan mac fail, 192.168.1.1, 0:0:0:0:0:0\n"));
    EXPECT_EQ(dev.file(kForward), "");
}

struct AddressCase {
    const char* what;
    std::array<unsigned char, 6> mac;
    const char* address;
};

class ForwardAddress : public ::testing::TestWithParam<AddressCase> {};

// Byte values 0 and 255 move inward to 1 and 254 and the others are kept: 00, ff, 7f give 1, 254,
// 127. So 00 and 01 end up the same, as the first two rows show.
TEST_P(ForwardAddress, LastThreeMacBytesWithoutZeroOr255) {
    EXPECT_EQ(igmp::forward_address(GetParam().mac), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForwardAddress,
    ::testing::Values(
        AddressCase{"zero_and_255_mapped", {0xaa, 0xbb, 0xcc, 0x00, 0xff, 0x7f}, "10.1.254.127"},
        AddressCase{"one_and_254_kept", {0, 0, 0, 0x01, 0xfe, 0x10}, "10.1.254.16"},
        AddressCase{"first_bytes_unused", {0xff, 0xff, 0xff, 0x0a, 0x0b, 0x0c}, "10.10.11.12"}),
    sys::testing::case_name());

TEST(Igmp, UnknownActionPrintsTheUsage) {
    platform::testing::device dev;
    // The usage goes to stdout through puts, so a child process is run to capture it; the applet's
    // -1 becomes exit status 0 there.
    const auto run = sys::testing::run_in_child([] { return rc_igmp({"kick"}) == -1 ? 0 : 1; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "igmp [start|stop|restart]\n");
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
