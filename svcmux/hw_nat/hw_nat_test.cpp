/*
 * Checks through the applet when hardware NAT is loaded and when it is kept off, and which
 * commands each outcome gives. The decision table changes one setting at a time from a plain DHCP
 * setup or another allowed WAN mode, so a failing case points at the condition that broke.
 */
#include "svcmux/hw_nat/hw_nat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::platform::testing::run_applet;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kLoad =
    "/bin/echo 3 > /proc/sys/vm/drop_caches; /bin/insmod /lib/modules/$(uname "
    "-r)/kernel/net/nat/hw_nat/hw_nat.ko";

struct DecisionCase {
    const char* what;
    const char* wan_mode;
    const char* qos_enable;
    const char* vlan_untag_group;  // with vlan_bridge_enable 1 and the untagged form
    const char* tm_enable;
    bool loaded;
};

// An empty qos_enable does not begin with '1' and so counts as off. The two VLAN cases differ in
// the second field of the group, 0 or 1, and in the name: the IPTV group keeps the offload off,
// while a group for the Internet alone does not.
const DecisionCase kDecisions[] = {
    {"DHCP, nothing else on", "dhcpc", "0", "", "0", true},
    {"static", "ip", "0", "", "0", true},
    {"PPPoE", "pppoe", "0", "", "0", true},
    {"PPTP carries no hardware NAT", "pptp", "0", "", "0", false},
    {"QoS on", "dhcpc", "1", "", "0", false},
    {"QoS empty counts off", "dhcpc", "", "", "0", true},
    {"untagged bridged VLAN group", "dhcpc", "0", "1:0:IPTV:0:0:10000000", "0", false},
    {"untagged Internet VLAN group only", "dhcpc", "0", "1:1:Net:0:0:10000000", "0", true},
    {"traffic meter on", "pppoe", "0", "", "1", false},
};

class HwNatDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(HwNatDecision, LoadsOrUnloads) {
    const DecisionCase& c = GetParam();
    // Bridging is on and the tagged form off in every case, so vlan_untag_group alone decides the
    // VLAN part, and an empty one stands for no group.
    platform::testing::device dev{{"vlan_bridge_enable", "1"}, {"vlan_enable", "0"}};
    dev.set_cfg("wan_mode", c.wan_mode);
    dev.set_cfg("qos_enable", c.qos_enable);
    dev.set_cfg("vlan_untag_group", c.vlan_untag_group);
    dev.set_cfg("tm_enable", c.tm_enable);
    EXPECT_EQ(run_applet(hw_nat_main, "rc_hw_nat", {"start"}), 0);
    // The full list is compared, so an extra command or another order fails as well; both
    // interfaces get the same value as the module's state.
    if (c.loaded)
        EXPECT_THAT(dev.runner.commands, ElementsAre(kLoad, "/sbin/iwpriv ra0 set hw_nat_register=1",
                                                     "/sbin/iwpriv rai0 set hw_nat_register=1"));
    else
        EXPECT_THAT(dev.runner.commands,
                    ElementsAre("/bin/rmmod hw_nat", "/sbin/iwpriv ra0 set hw_nat_register=0",
                                "/sbin/iwpriv rai0 set hw_nat_register=0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HwNatDecision, ::testing::ValuesIn(kDecisions), sys::testing::case_name());

// The drivers let go of the offload before its module is removed, which is the reverse of the
// loading order.
TEST(HwNatApplet, StopUnregistersThenUnloads) {
    platform::testing::device dev;
    EXPECT_EQ(run_applet(hw_nat_main, "rc_hw_nat", {"stop"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/iwpriv ra0 set hw_nat_register=0",
                            "/sbin/iwpriv rai0 set hw_nat_register=0", "/bin/rmmod hw_nat"));
}

// The word carries a terminal escape sequence that would clear the screen; the line must still
// name the word, but without the raw escape byte.
TEST(HwNatApplet, OtherWordIsNamedPrintably) {
    platform::testing::device dev;
    EXPECT_EQ(run_applet(hw_nat_main, "rc_hw_nat", {"go\x1b[2J"}), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("not support go"));
    EXPECT_EQ(console.find('\x1b'), std::string::npos);
}

// The applet name counts as well, so these calls have argc 3 and 1 where exactly 2 is accepted. A
// valid first word such as "start" does not help when another follows.
TEST(HwNatApplet, TwoWordsDoNothing) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}};
    EXPECT_EQ(run_applet(hw_nat_main, "rc_hw_nat", {"start", "now"}), 0);
    EXPECT_EQ(run_applet(hw_nat_main, "rc_hw_nat", {}), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), ::testing::Not(HasSubstr("not support")));
}

}  // namespace
