/*
 * Checks the traffic meter by the shell commands it issues, the limit files it writes and the
 * seconds it pauses. The test device records commands in order and supplies the answer to ps,
 * which decides the path taken through run_daemon. MeterOff covers the way back to hardware NAT,
 * MeterOn the three daemon paths, and MeterWanEvent the filter on WAN events. Commands are
 * compared as whole strings, so a changed blank or path in the code fails here.
 */
#include "svcmux/traffic_meter/traffic_meter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"
#include "svcmux/applets.h"

namespace {

using ::platform::testing::run_applet;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The single string that the split literals in give_hw_nat_back join into.
constexpr const char* kLoad26 =
    "/bin/echo 3 > /proc/sys/vm/drop_caches; /bin/insmod /lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko";

// The meter's /proc files as the lab stands them in.
void meter_files(const platform::testing::device& dev) {
    // Points the three limit files at lab paths, so the test can read back what tm_set_limit
    // writes.
    dev.put("/etc/vendor_files",
            "tm_limit_enable=/tmp/lab/tm_limit_enable\ntm_limit_value=/tmp/lab/tm_limit_value\n"
            "tm_limit_dir=/tmp/lab/tm_limit_dir\n");
    // Starting empty makes a skipped write visible: "" means untouched, while a written value ends
    // in a line break.
    for (const char* f : {"/tmp/lab/tm_limit_enable", "/tmp/lab/tm_limit_value", "/tmp/lab/tm_limit_dir"})
        dev.put(f, "");
    // Comes after the list is in place, so that the lab paths are the ones used.
    reread_vendor_files();
}

// The clock counts microseconds; whole seconds are enough, as the pauses in the meter are whole
// seconds.
unsigned long long paused_seconds(const platform::testing::device& dev) {
    return dev.clock.slept_us / 1'000'000;
}

// The WAN mode and QoS setting to store, and whether the hardware NAT module should then be
// loaded.
struct OffCase {
    const char* what;
    const char* wan_mode;
    const char* qos_enable;
    bool loads;
};

// The meter-off path gives hardware NAT back only where it would be on: never while QoS is on.
const OffCase kOffCases[] = {
    {"DHCP, QoS off", "dhcpc", "0", true},
    {"DHCP, QoS empty", "dhcpc", "", true},
    {"DHCP, QoS on", "dhcpc", "1", false},
    {"PPTP", "pptp", "0", false},
};

// The same cases serve both tests, because start with the meter off and stop share
// give_hw_nat_back.
class MeterOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(MeterOff, StartStopsTheMeter) {
    const OffCase& c = GetParam();
    platform::testing::device dev{{"tm_enable", "0"}};
    dev.set_cfg("wan_mode", c.wan_mode);
    dev.set_cfg("qos_enable", c.qos_enable);
    EXPECT_EQ(run_applet(traffic_meter_main, "rc_traffic_meter", {"start"}), 0);
    std::vector<std::string> expected = {"/sbin/rmmod tm_kernel.ko", "/usr/bin/killall traffic_meter"};
    // Goes to the front because meter_off gives hardware NAT back before it unloads the meter's
    // module.
    if (c.loads) expected.insert(expected.begin(), kLoad26);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(expected));
    // Pauses of one and five seconds lie between unloading the module and killing the daemon.
    EXPECT_EQ(paused_seconds(dev), 6u);
}

TEST_P(MeterOff, StopOnlyGivesHardwareNatBack) {
    const OffCase& c = GetParam();
    // The meter is switched on here to show that stop ignores the setting and leaves module and
    // daemon alone.
    platform::testing::device dev{{"tm_enable", "1"}};
    dev.set_cfg("wan_mode", c.wan_mode);
    dev.set_cfg("qos_enable", c.qos_enable);
    EXPECT_EQ(run_applet(traffic_meter_main, "rc_traffic_meter", {"stop"}), 0);
    if (c.loads)
        EXPECT_THAT(dev.runner.commands, ElementsAre(kLoad26));
    else
        EXPECT_THAT(dev.runner.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterOff, ::testing::ValuesIn(kOffCases), sys::testing::case_name());

TEST(MeterOn, FirstStartLoadsRunsAndSetsTheLimit) {
    // The limit settings pass all three conditions in tm_set_limit; "2x" also shows that only its
    // first character is written.
    platform::testing::device dev{{"tm_enable", "1"},   {"wan_mode", "pppoe"},  {"tm_action_internet", "1"},
                                  {"tm_limit_by", "0"}, {"tm_limit_dir", "2x"}, {"tm_limit_volumn", "4096"}};
    meter_files(dev);
    // A list without the daemon's path leads to the branch that loads the module and launches the
    // daemon.
    dev.runner.answer("/sbin/ps", "  1 root init\n");
    EXPECT_EQ(start_tm(), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/bin/rmmod /lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko", "/sbin/ps",
                            "/sbin/insmod /lib/modules/tm_kernel.ko", "/usr/sbin/traffic_meter&"));
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_enable"), "1\n");
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_value"), "4096\n");
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_dir"), "2\n");
    // One second, between loading the module and launching the daemon.
    EXPECT_EQ(paused_seconds(dev), 1u);
}

TEST(MeterOn, SecondStartSignalsTheDaemon) {
    // In PPTP mode the hardware NAT module is left alone, so no rmmod comes before ps. With
    // tm_action_internet not set, the limit must be switched off.
    platform::testing::device dev{{"tm_enable", "1"}, {"wan_mode", "pptp"}, {"tm_limit_dir", "3"}};
    meter_files(dev);
    dev.runner.answer("/sbin/ps", "  1 root init\n 99 root /usr/sbin/traffic_meter\n");
    EXPECT_EQ(start_tm(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/ps", "/sbin/killall -SIGUSR2 traffic_meter"));
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_enable"), "0\n");
    // Still empty, because the unlimited path returns after writing the switch.
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_value"), "");
    EXPECT_EQ(paused_seconds(dev), 2u);
}

TEST(MeterOn, UnreadableProcessListRestartsTheDaemonWithoutLimits) {
    platform::testing::device dev{{"tm_enable", "1"}, {"wan_mode", "pptp"}};
    meter_files(dev);
    // Makes the process list fail, which sends run_daemon down the path that kills and relaunches.
    dev.runner.fail("/sbin/ps");
    EXPECT_EQ(start_tm(), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/ps", "/usr/bin/killall traffic_meter", "/usr/sbin/traffic_meter&"));
    // Not even "0" is written, since this path ends before tm_set_limit.
    EXPECT_EQ(dev.file("/tmp/lab/tm_limit_enable"), "");
}

// The words given to the applet and whether they should lead to start_tm.
struct WanCase {
    const char* what;
    std::vector<const char*> words;
    bool starts;
};

const WanCase kWanCases[] = {
    {"default WAN up", {"wan", "1", "up"}, true},
    {"other WAN up", {"wan", "2", "up"}, false},
    {"default WAN down", {"wan", "1", "down"}, false},
};

class MeterWanEvent : public ::testing::TestWithParam<WanCase> {};

TEST_P(MeterWanEvent, OnlyTheDefaultWansUpStarts) {
    // With the meter off, start_tm still leaves a trace: it takes the off path, whose killall the
    // test looks for.
    platform::testing::device dev{
        {"default_wan", "1"}, {"wan_num", "2"}, {"tm_enable", "0"}, {"wan_mode", "ip"}};
    EXPECT_EQ(run_applet(traffic_meter_main, "rc_traffic_meter", GetParam().words), 0);
    if (GetParam().starts)
        EXPECT_THAT(dev.runner.commands, ::testing::Contains("/usr/bin/killall traffic_meter"));
    else
        EXPECT_THAT(dev.runner.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MeterWanEvent, ::testing::ValuesIn(kWanCases), sys::testing::case_name());

TEST(MeterApplet, MissingWordsPrintUsage) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    // "wan 1" lacks the direction, so the applet must refuse it before wan_event reads argv[3].
    EXPECT_EQ(run_applet(traffic_meter_main, "rc_traffic_meter", {"wan", "1"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "tm [start|stop|restart|create]\n");
}

}  // namespace
