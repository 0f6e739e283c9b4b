/*
 * Runs the monitor's periods on a scratch device whose command runner gives prepared outputs for
 * route and ping and records the commands it was asked for. A test sets the configuration, the
 * host file and any stored counts first, then calls period or one of its parts, and reads the
 * counts back from the store. The recorded commands show whether a ping was made at all, which the
 * counts alone cannot tell. monitor itself is not called, since it never returns.
 */
#include "agents/reachmon/reachmon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* kRoutes =
    "Kernel IP routing table\n"
    "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
    "100.64.0.0      0.0.0.0         255.255.255.0   U     0      0        0 eth3\n"
    "0.0.0.0         100.64.0.1      0.0.0.0         UG    0      0        0 eth3\n";
// Answers are prepared under the full command text, so these must match what ping_test builds to
// the character, with the quotes and the redirection.
constexpr const char* kGatewayPing = "/bin/ping -c 3 '100.64.0.1' 2>/dev/null";
constexpr const char* kHostPing = "/bin/ping -c 3 'reach.example' 2>/dev/null";
// Serves for both targets: only the count after "transmitted," is read, not the address in the
// heading.
constexpr const char* kAnswered =
    "PING x (100.64.0.1): 56 data bytes\n\n--- x ping statistics ---\n"
    "3 packets transmitted, 3 packets received, 0% packet loss\n";
constexpr const char* kSilent =
    "PING x (100.64.0.1): 56 data bytes\n\n--- x ping statistics ---\n"
    "3 packets transmitted, 0 packets received, 100% packet loss\n";

// The text "(none)" keeps a key that was never written apart from a stored 0.
std::string stored(const char* key) {
    return store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("(none)");
}

// One period: the outputs of the three commands, the settings and stored counts before it, and the
// counts expected after it as the store's text.
struct PeriodCase {
    const char* what;
    const char* routes;
    const char* gateway_says;
    const char* host_says;
    std::vector<std::pair<const char*, const char*>> config;
    const char* stored_gateway;  // before the period; nullptr: no key
    const char* stored_internet;
    std::string gateway_after;
    std::string internet_after;
    bool host_pinged;
};

class ReachPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(ReachPeriod, StoresTheMinutesWithoutAnAnswer) {
    const PeriodCase& c = GetParam();
    platform::testing::device dev;
    for (const auto& [key, value] : c.config) dev.set_cfg(key, value);
    dev.put("/etc/reachmon_host", "reach.example\n");
    if (c.stored_gateway) nvram_bcm_set("VQR_gwDisconnDuration", c.stored_gateway);
    if (c.stored_internet) nvram_bcm_set("VQR_internetDisconnDuration", c.stored_internet);
    dev.runner.answer("/sbin/route -n", c.routes);
    dev.runner.answer(kGatewayPing, c.gateway_says);
    dev.runner.answer(kHostPing, c.host_says);

    // A new object starts at 0, so any higher starting count can only have come from the store.
    reachmon::durations d;
    reachmon::period(d);

    EXPECT_EQ(stored("VQR_gwDisconnDuration"), c.gateway_after);
    EXPECT_EQ(stored("VQR_internetDisconnDuration"), c.internet_after);
    // An internet count that has not grown may mean an answer or a skipped ping; the recorded
    // commands tell the two apart.
    if (c.host_pinged) {
        EXPECT_THAT(dev.runner.commands, Contains(kHostPing));
    } else {
        EXPECT_THAT(dev.runner.commands, Not(Contains(kHostPing)));
    }
}

// In pptp_on_demand_skips_the_internet both counts stay at 20 for different reasons: the gateway
// answered, while the internet ping was not made and its ten minutes were given back. In
// no_default_route an answer is prepared for the gateway ping, but without an address it is never
// asked for, so the gateway count rises to 10. The two cases with stored counts and a silent
// gateway show that the store decides the start: 30 becomes 40, and a reset 0 becomes 10.
INSTANTIATE_TEST_SUITE_P(
    Periods, ReachPeriod,
    ::testing::Values(
        PeriodCase{"gateway_answers_internet_not",
                   kRoutes,
                   kAnswered,
                   kSilent,
                   {{"wan_mode", "dhcpc"}},
                   nullptr,
                   nullptr,
                   "0",
                   "10",
                   true},
        PeriodCase{"both_answer", kRoutes, kAnswered, kAnswered, {}, nullptr, nullptr, "0", "0", true},
        PeriodCase{"neither_answers", kRoutes, kSilent, "", {}, nullptr, nullptr, "10", "10", true},
        PeriodCase{"pppoe_on_demand_skips_the_internet",
                   kRoutes,
                   kAnswered,
                   kSilent,
                   {{"wan_mode", "pppoe"}, {"wan_dod", "1"}, {"pppoe_idle", "5"}},
                   nullptr,
                   nullptr,
                   "0",
                   "0",
                   false},
        PeriodCase{"pppoe_always_on",
                   kRoutes,
                   kAnswered,
                   kSilent,
                   {{"wan_mode", "pppoe"}, {"wan_dod", "1"}, {"pppoe_idle", "0"}},
                   nullptr,
                   nullptr,
                   "0",
                   "10",
                   true},
        PeriodCase{"pptp_on_demand_skips_the_internet",
                   kRoutes,
                   kAnswered,
                   kSilent,
                   {{"wan_mode", "pptpc"}, {"wan_dod", "1"}, {"pptpc_idletime", "300"}},
                   "20",
                   "20",
                   "20",
                   "20",
                   false},
        PeriodCase{"pptp_without_demand",
                   kRoutes,
                   kAnswered,
                   kSilent,
                   {{"wan_mode", "pptpc"}, {"wan_dod", "0"}, {"pptpc_idletime", "300"}},
                   nullptr,
                   nullptr,
                   "0",
                   "10",
                   true},
        PeriodCase{"no_default_route",
                   "Kernel IP routing table\n",
                   kAnswered,
                   kAnswered,
                   {},
                   nullptr,
                   nullptr,
                   "10",
                   "0",
                   true},
        PeriodCase{
            "continues_from_the_stored_values", kRoutes, kSilent, kSilent, {}, "30", "40", "40", "50", true},
        PeriodCase{"a_reset_to_zero_counts", kRoutes, kSilent, kAnswered, {}, "0", "0", "10", "0", true},
        PeriodCase{"ping_without_statistics",
                   kRoutes,
                   "ping: bad address\n",
                   kAnswered,
                   {},
                   nullptr,
                   nullptr,
                   "10",
                   "0",
                   true}),
    sys::testing::case_name());

// The gateway column reaches the shell only as a checked address.
TEST(ReachGateway, AGatewayThatIsNotAnAddressIsNeitherPingedNorShownRaw) {
    platform::testing::device dev;
    // The second column is a shell command followed by a terminal escape sequence. Its 13
    // characters are within the cut at 19, so the check for an address has to refuse it; the
    // console line then shows the escape byte as a question mark.
    dev.runner.answer("/sbin/route -n", "0.0.0.0         $(reboot)\x1b[2J 0.0.0.0 UG 0 0 0 eth3\n");
    EXPECT_EQ(reachmon::default_gateway(), "0.0.0.0");
    reachmon::durations d;
    EXPECT_EQ(reachmon::ping_test(reachmon::gateway, d), 0);
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("/bin/ping"))));
    EXPECT_THAT(dev.console.take(), HasSubstr("not an IPv4 address: $(reboot)?[2J"));
}

// No host file is put on the device, so there is no address to ping. The period still counts as
// one without an answer, and the internet count goes to 10.
TEST(ReachGateway, AnUnsetPublicHostIsNotPinged) {
    platform::testing::device dev;
    dev.runner.answer("/sbin/route -n", kRoutes);
    dev.runner.answer(kGatewayPing, kAnswered);
    reachmon::durations d;
    reachmon::period(d);
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("'reach.example'"))));
    EXPECT_EQ(stored("VQR_internetDisconnDuration"), "10");
}

// Without a stored value each period adds to what the monitor counted itself.
TEST(ReachPeriods, TheGatewayDurationGrowsTenAPeriodWhileItIsSilent) {
    platform::testing::device dev;
    dev.put("/etc/reachmon_host", "reach.example\n");
    dev.runner.answer("/sbin/route -n", kRoutes);
    dev.runner.answer(kGatewayPing, kSilent);
    dev.runner.answer(kHostPing, kAnswered);
    reachmon::durations d;
    std::vector<std::string> seen;
    // The first pass finds no stored count and starts from the 0 in d; the next two load the 10
    // and 20 stored before them.
    for (int i = 0; i < 3; ++i) {
        reachmon::period(d);
        seen.push_back(stored("VQR_gwDisconnDuration"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "20", "30"}));
    // The host answers in each pass, so its ten minutes are added and taken off again three times.
    EXPECT_EQ(stored("VQR_internetDisconnDuration"), "0");
}

TEST(ReachPeriods, DebugLinesOnlyWithTheMarker) {
    platform::testing::device dev{{"wan_mode", "pppoe"}, {"wan_dod", "1"}, {"pppoe_idle", "5"}};
    dev.runner.answer("/sbin/route -n", kRoutes);
    dev.runner.answer(kGatewayPing, kAnswered);
    reachmon::durations d;
    reachmon::period(d);
    EXPECT_THAT(dev.console.take(), Not(HasSubstr("VQR")));
    // The marker appears between two periods of the same process, so this also shows that it is
    // looked for anew each time and needs no restart.
    dev.put("/tmp/VQR/debug", "");
    reachmon::period(d);
    // The whole text is compared, which fixes the order: the gateway's address before its ping,
    // the skipped internet ping, then the counts after they are stored. Both are 0, one by an
    // answer and one by the skip.
    EXPECT_EQ(dev.console.take(),
              "ping gw 100.64.0.1\nVQR: skip ping test in dial_on_demand!\n"
              "VQR: internetDisconnDuration=0,gwDisconnDuration=0\n");
}

}  // namespace
