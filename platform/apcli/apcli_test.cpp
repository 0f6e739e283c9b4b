#include "platform/apcli/apcli.h"

#include <gtest/gtest.h>

#include "common/sys/testing.h"

namespace {

TEST(ApcliStandIn, TheLinkFollowsTheBandsFileAndEveryCallIsRecorded) {
    sys::testing::scoped_root root;
    // No link file exists yet, which counts as down, and the call is recorded all the same.
    EXPECT_EQ(apcli_link_start_interface(1), 0);
    root.put("/tmp/apcli/link_1", "1\n");
    root.put("/tmp/apcli/link_2", "0\n");
    EXPECT_NE(apcli_link_start_interface(1), 0);
    EXPECT_EQ(apcli_link_start_interface(2), 0);
    apcli_start_apcli_link_monitor(2, 1);
    EXPECT_STREQ(apcli_interface_apcli_get(2), "apclii0");
    apcli_link_stop_interface(2);
    // The trace keeps call order and arguments, and includes the name lookup as well as the starts
    // and stops.
    EXPECT_EQ(
        root.get("/tmp/apcli/calls"),
        "apcli_link_start_interface 1\napcli_link_start_interface 1\napcli_link_start_interface 2\n"
        "apcli_start_apcli_link_monitor 2 1\napcli_interface_apcli_get 2\napcli_link_stop_interface 2\n");
}

}  // namespace

namespace {

TEST(ApcliStandIn, TheServiceTakesStartRequestsOnceMarkedReady) {
    sys::testing::scoped_root root;
    EXPECT_EQ(apcli_connect_if_rc_ready(), 0);
    apcli_connect_mark_rc_ready();
    EXPECT_NE(apcli_connect_if_rc_ready(), 0);
}

}  // namespace

namespace {

// Band 1 stays "" after band 2 gets its file, so the bands do not share settings.
TEST(ApcliStandIn, AnUplinkSettingIsItsBandsFileFirstLine) {
    sys::testing::scoped_root root;
    EXPECT_STREQ(apcli_nvram_get(1, "apcli_remoteap_ssid"), "");
    root.put("/tmp/apcli/apcli_remoteap_ssid_2", "Upstairs\nsecond line\n");
    EXPECT_STREQ(apcli_nvram_get(2, "apcli_remoteap_ssid"), "Upstairs");
    EXPECT_STREQ(apcli_nvram_get(1, "apcli_remoteap_ssid"), "");
}

}  // namespace
