/*
 * Runs the VLAN service on a test device that holds the settings and files and records the
 * commands, the console and the time slept. One table of cases compares both scripts with golden
 * files, and a second checks the hardware NAT decision. The tests between them cover what the
 * scripts' text does not show: failures to create a file, the order of commands, the pauses and
 * the words of the applet.
 */
#include "svcmux/vlan/vlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::platform::testing::run_applet;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The pauses in whole seconds: running a command takes the clock a microsecond of its own.
unsigned long long paused_seconds(const platform::testing::device& dev) {
    // The division drops the microseconds of the commands: 2,000,003 gives 2.
    return dev.clock.slept_us / 1'000'000;
}

// A device with the folder the scripts are written in.
void with_var(const platform::testing::device& dev) {
    dev.put("/var/.keep", "");
}

// Groups are "enable:type:name:vid:pri:ports", entries separated by 0x01.
struct ScriptCase {
    const char* what;
    // "1" makes the service read tag_groups; any other value makes it read untag_groups.
    const char* vlan_enable;
    const char* tag_groups;
    const char* untag_groups;
    const char* golden;  // svcmux/vlan/testdata/<golden>_up.sh and _down.sh
};

// Each literal is split after \x01 because a hex escape takes every hex digit that follows, so the
// "1" of the next group would become part of it. The groups' order is part of the case: the same
// Internet and bridged pair gives bridge-control entries one way round and a group2 bridge the
// other. The priority 9 covers the cut to three bits. The untagged case fills the tagged list with
// all ports, which would show in the script if the wrong list were read.
const ScriptCase kScriptCases[] = {
    {"tagged bridged group on ports 0 and 6", "1", "1:0:IPTV:10:5:10000010", "", "tagged_bridged"},
    {"tagged Internet group then a bridged one of its vid", "1",
     "1:1:Internet:20:0:00000000\x01"
     "1:0:IPTV:20:3:01000000",
     "", "tagged_internet_vid"},
    {"bridged group of the Internet vid before the Internet group: a bridge of its own", "1",
     "1:0:IPTV:20:0:00100000\x01"
     "1:1:Internet:20:0:00000000",
     "", "tagged_bridged_before_internet"},
    {"bridged vid 0 before any Internet group uses WAN0", "1", "1:0:IPTV:0:0:00010000", "", "tagged_vid0"},
    {"two bridged groups count bridges from group2, disabled and hidden ones skipped", "1",
     "1:0:A:100:9:00001000\x01"
     "0:0:Off:200:0:00000100\x01"
     "1:2:Intranet:300:0:00000000\x01"
     "1:0:B:400:1:00000001",
     "", "tagged_two_bridges"},
    {"untagged bridged group on ports 0 and 7", "0", "1:0:IPTV:10:5:11111111", "1:0:IPTV:0:0:10000001",
     "untagged"},
    {"no enabled group: empty scripts, still run", "1", "0:0:IPTV:10:5:10000010", "", "empty"},
    {"vid above 4094 left out", "1",
     "1:1:Internet:4095:0:00000000\x01"
     "1:0:IPTV:5000:0:10000000",
     "", "empty"},
};

class VlanScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(VlanScripts, WritesBothScriptsAndRunsTheUpOne) {
    const ScriptCase& c = GetParam();
    // Intranet groups are hidden in all cases, which is what drops the one between the two bridged
    // groups.
    platform::testing::device dev{{"vlan_bridge_enable", "1"}, {"vlan_intranet_hidden", "1"}};
    dev.set_cfg("vlan_enable", c.vlan_enable);
    dev.set_cfg("vlan_tag_group", c.tag_groups);
    dev.set_cfg("vlan_untag_group", c.untag_groups);
    with_var(dev);

    // Goes through the applet, so the table of actions is tested along with the service.
    EXPECT_EQ(run_applet(vlan_main, "rc_vlan", {"start"}), 0);

    const std::string base = std::string("svcmux/vlan/testdata/") + c.golden;
    // The scripts write the bridge-control entries to the path the vendor table gives.
    const sys::testing::golden_values paths{{"if_br_ctl", "/proc/net/if_br_ctl"}};
    EXPECT_EQ(dev.file_lines("/var/vlan_up.sh"), sys::testing::golden_lines(base + "_up.sh", paths));
    EXPECT_EQ(dev.file_lines("/var/vlan_down.sh"), sys::testing::golden_lines(base + "_down.sh", paths));
    // The exact list shows that the down script is made executable but not run. It holds for the
    // empty cases too, since empty scripts are still written.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/chmod +x /var/vlan_up.sh", "/bin/sh -x /var/vlan_up.sh",
                            "/sbin/chmod +x /var/vlan_down.sh"));
    EXPECT_EQ(paused_seconds(dev), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, VlanScripts, ::testing::ValuesIn(kScriptCases), sys::testing::case_name());

TEST(VlanStart, OutOfRangeVidIsNamedOnTheConsole) {
    platform::testing::device dev{
        {"vlan_bridge_enable", "1"}, {"vlan_enable", "1"}, {"vlan_tag_group", "1:0:Big:5000:0:10000000"}};
    with_var(dev);
    start_vlan_service();
    // 5000 is above 4094, so the group is refused with a message that names its vid.
    EXPECT_THAT(dev.console.take(), HasSubstr("vid 5000"));
    // The one group was left out, so neither the LAN block nor the switch block is written.
    EXPECT_EQ(dev.file("/var/vlan_up.sh"), "");
}

TEST(VlanStart, BridgingOffWritesAndWaitsForNothing) {
    // The group is one that would give a full script, so bridging alone is what stops it.
    platform::testing::device dev{
        {"vlan_bridge_enable", "0"}, {"vlan_enable", "1"}, {"vlan_tag_group", "1:0:IPTV:10:5:10000010"}};
    EXPECT_EQ(start_vlan_service(), 0);
    EXPECT_FALSE(dev.exists("/var/vlan_up.sh"));
    EXPECT_FALSE(dev.exists("/var/vlan_down.sh"));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_EQ(paused_seconds(dev), 0u);
}

TEST(VlanStart, UpScriptThatCannotBeCreatedSetsNothingUp) {
    platform::testing::device dev{{"vlan_bridge_enable", "1"}};
    dev.put("/var/vlan_up.sh/blocker", "");  // a folder where the script should be
    // The failure returns before the first command, so the pause and the down script are not
    // reached either.
    EXPECT_EQ(start_vlan_service(), -1);
    EXPECT_THAT(dev.console.take(), HasSubstr("Open /var/vlan_up.sh failed!"));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

TEST(VlanStart, DownScriptThatCannotBeCreatedLeavesTheSetUp) {
    platform::testing::device dev{{"vlan_bridge_enable", "1"}};
    dev.put("/var/vlan_down.sh/blocker", "");
    // The set-up has run by the time the down script fails, so the start still counts as done.
    EXPECT_EQ(start_vlan_service(), 0);
    EXPECT_THAT(dev.console.take(), HasSubstr("Open /var/vlan_down.sh failed!"));
    // The chmod of the down script is missing because it follows a successful write.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/chmod +x /var/vlan_up.sh", "/bin/sh -x /var/vlan_up.sh"));
    EXPECT_EQ(paused_seconds(dev), 2u);
}

TEST(VlanStop, RunsAndDeletesTheDownScriptEvenWithBridgingOff) {
    // Bridging is off to show that the stop looks for the file and does not ask the setting.
    platform::testing::device dev{{"vlan_bridge_enable", "0"}};
    dev.put("/var/vlan_down.sh", "/usr/sbin/config-vlan.sh 3 0\n");
    EXPECT_EQ(run_applet(vlan_main, "rc_vlan", {"stop"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/chmod +x /var/vlan_down.sh", "/bin/sh -x /var/vlan_down.sh"));
    // The file must go, or a second stop would undo the same set-up again.
    EXPECT_FALSE(dev.exists("/var/vlan_down.sh"));
    EXPECT_EQ(paused_seconds(dev), 2u);
}

TEST(VlanStop, WithoutDownScriptOnlyPauses) {
    platform::testing::device dev;
    EXPECT_EQ(stop_vlan_service(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    // The pause is taken whether or not there was something to undo.
    EXPECT_EQ(paused_seconds(dev), 2u);
}

TEST(VlanRestart, UndoesTheLastStartBeforeTheNext) {
    platform::testing::device dev{{"vlan_bridge_enable", "1"}};
    // Stands for the script an earlier start left behind.
    dev.put("/var/vlan_down.sh", "old\n");
    EXPECT_EQ(run_applet(vlan_main, "rc_vlan", {"restart"}), 0);
    // The first two commands run the old undo, the next two the new set-up; the last prepares the
    // new down script. The stop deletes the old file before the start writes its own.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/chmod +x /var/vlan_down.sh", "/bin/sh -x /var/vlan_down.sh",
                            "/sbin/chmod +x /var/vlan_up.sh", "/bin/sh -x /var/vlan_up.sh",
                            "/sbin/chmod +x /var/vlan_down.sh"));
    // No groups are set, so the new down script is empty and the old text is gone.
    EXPECT_EQ(dev.file("/var/vlan_down.sh"), "");
}

TEST(VlanApplet, UnknownActionPrintsUsage) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    // An unknown word reaches no handler; the -1 comes from run_action, after the usage.
    EXPECT_EQ(run_applet(vlan_main, "rc_vlan", {"go"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vlan [start|stop|restart]\n");
}

struct HwNatCase {
    const char* what;
    const char* bridge_enable;
    const char* vlan_enable;
    const char* untag_groups;
    int expected;
};

// An empty vlan_enable is not exactly 1, so it counts as the untagged form. In the last case
// "garbage" makes an invalid record that ends the list, so the bridged group behind it is not
// seen. The Internet group with port 0 set shows that the type decides and not the ports.
const HwNatCase kHwNatCases[] = {
    {"untagged bridged group", "1", "0", "1:0:IPTV:0:0:10000000", 1},
    {"bridged group after an Internet one", "1", "",
     "1:1:Net:0:0:00000000\x01"
     "1:0:IPTV:0:0:10000000",
     1},
    {"bridging off", "0", "0", "1:0:IPTV:0:0:10000000", 0},
    {"tagged form whatever the untagged groups say", "1", "1", "1:0:IPTV:0:0:10000000", 0},
    {"disabled bridged group", "1", "0", "0:0:IPTV:0:0:10000000", 0},
    {"only an Internet group", "1", "0", "1:1:Net:0:0:10000000", 0},
    {"bridged group after the end of the list", "1", "0",
     "1:1:Net:0:0:0\x01garbage\x01"
     "1:0:IPTV:0:0:1",
     0},
};

class VlanHwNat : public ::testing::TestWithParam<HwNatCase> {};

TEST_P(VlanHwNat, Decides) {
    const HwNatCase& c = GetParam();
    // No folder is prepared, as the decision reads settings and writes no file.
    platform::testing::device dev;
    dev.set_cfg("vlan_bridge_enable", c.bridge_enable);
    dev.set_cfg("vlan_enable", c.vlan_enable);
    dev.set_cfg("vlan_untag_group", c.untag_groups);
    EXPECT_EQ(vlan_disable_hwnat(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VlanHwNat, ::testing::ValuesIn(kHwNatCases), sys::testing::case_name());

}  // namespace
