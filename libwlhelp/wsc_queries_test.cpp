/*
 * Runs the public WSC functions against a scripted driver and a simulated device, and checks what
 * they return, print and send. Answers are set up by interface, command and OID before the call,
 * and a query without a scripted answer is expected to fail. Console text is taken in steps, each
 * take clearing what was printed so far, so the order of calls and takes matters. The last tests
 * leave the driver aside and feed get_wsc_status through the stored key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "libwlhelp/wlhelp.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "platform/wifidrv/wifi_driver_testing.h"

using ::testing::HasSubstr;
using wifi_driver::testing::bytes;
using wifi_driver::testing::fake_driver;

namespace {

TEST(WscStatusText, KnownCodesAndUnknown) {
    EXPECT_STREQ(getWscStatusStr(0), "Not used");
    EXPECT_STREQ(getWscStatusStr(2), "WSC Fail(Ignore this if Intel/Marvell registrar used)");
    EXPECT_STREQ(getWscStatusStr(8), "Receive EAPReq with wrong WSC Vendor Type");
    EXPECT_STREQ(getWscStatusStr(34), "Configured");
    EXPECT_STREQ(getWscStatusStr(39), "WSC_START_ASSOC");
    EXPECT_STREQ(getWscStatusStr(265), "PBC_SESSION_OVERLAP");
    // These values sit just outside the table's ranges: below 0, at both ends of the gap between
    // 39 and 257, and after 265.
    for (int unknown : {-1, 40, 256, 266}) EXPECT_STREQ(getWscStatusStr(unknown), "Unknown") << unknown;
}

TEST(WscQueries, AnswersOfTheDriver) {
    platform::testing::device dev;
    // Drops what the setup may have printed, so that the final check for an empty console covers
    // the queries alone.
    dev.console.take();
    fake_driver driver;
    bytes status;
    // 265 does not fit in one byte, so this also shows that the status is read as a full word.
    wifi_driver::testing::put_u32(status, 0, 265);
    driver.answer("rai0", wifi_driver::kOidQuery, 0x0751, {status});
    // Lowest byte first: 0x00bc614e is 12345678.
    driver.answer("ra0", wifi_driver::kOidQuery, 0x0752, {{0x4e, 0x61, 0xbc, 0x00}});
    driver.answer("ra0", wifi_driver::kOidQuery, 0x0765, {{2}});
    EXPECT_EQ(getWscStatus("rai0"), 265);
    EXPECT_EQ(getAPPIN("ra0"), 12345678u);
    EXPECT_EQ(getRecomWidth("ra0"), 2);
    EXPECT_EQ(dev.console.take(), "");
}

TEST(WscQueries, FailedQueries) {
    platform::testing::device dev;
    dev.console.take();
    fake_driver driver;
    // Just the profile query is told to fail; the other OIDs have no answer at all, and both cases
    // must look the same to the callers.
    driver.fail("ra0", wifi_driver::kOidQuery, 0x0750);
    EXPECT_EQ(getWscStatus("ra0"), 0);
    EXPECT_EQ(getAPPIN("ra0"), 0u);
    // One line comes from the status query and one from the PIN query.
    EXPECT_EQ(dev.console.take(), "ioctl error\nioctl error\n");
    EXPECT_EQ(getSetupLock("ra0"), 0);
    EXPECT_EQ(getRecomWidth("ra0"), 0);
    // The byte queries fail silently, so nothing new may have been printed.
    EXPECT_EQ(dev.console.take(), "");
    unsigned char profile[WSC_PROFILE_SIZE];
    EXPECT_EQ(getWscProfile("ra0", profile), -1);
    // The match stops at the colon because the rest is the system's error text, which depends on
    // errno.
    EXPECT_THAT(dev.console.take(), HasSubstr("ioctl error, getWscProfile:"));
    unsigned char peer[WSC_PEER_INFO_SIZE];
    EXPECT_EQ(getWscPeerInfoOnRunning("ra0", peer), -1);
    EXPECT_THAT(dev.console.take(), HasSubstr("ioctl error, getWscPeerInfoOnRunning:"));
}

TEST(WscQueries, ProfileAndPeerFillTheirWholeBuffers) {
    platform::testing::device dev;
    fake_driver driver;
    driver.answer("ra0", wifi_driver::kOidQuery, 0x0750, {bytes(WSC_PROFILE_SIZE, 7)});
    driver.answer("ra0", wifi_driver::kOidQuery, 0x075C, {bytes(WSC_PEER_INFO_SIZE, 9)});
    unsigned char profile[WSC_PROFILE_SIZE] = {};
    unsigned char peer[WSC_PEER_INFO_SIZE] = {};
    EXPECT_EQ(getWscProfile_new("ra0", profile), 0);
    EXPECT_EQ(getWscPeerInfoOnRunning("ra0", peer), 0);
    // A filled last byte shows that the request spanned the whole buffer, not just its start.
    EXPECT_EQ(profile[WSC_PROFILE_SIZE - 1], 7);
    EXPECT_EQ(peer[WSC_PEER_INFO_SIZE - 1], 9);
    EXPECT_EQ(driver.requests[0].sent.size(), size_t{WSC_PROFILE_SIZE});
}

TEST(WscQueries, CurrentConfigurationIsAskedByCommandText) {
    platform::testing::device dev;
    fake_driver driver;
    // Left uninitialised on purpose of the call: getCurrentWscProfile clears the buffer before
    // writing its command.
    unsigned char state[WSC_CONF_STATE_SIZE];
    EXPECT_EQ(getCurrentWscProfile("rai0", state, sizeof state), 0);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].cmd, wifi_driver::kSetCommand);
    EXPECT_EQ(driver.requests[0].sent.size(), size_t{WSC_CONF_STATE_SIZE});
    // The comparison needs a terminator in the sent bytes, which the copied command text brings
    // along.
    EXPECT_STREQ(reinterpret_cast<const char*>(driver.requests[0].sent.data()), "get_wsc_profile");
}

TEST(WscQueries, GenericQueryOnTheCallersSocket) {
    platform::testing::device dev;
    fake_driver driver;
    driver.answer("ra0", wifi_driver::kOidQuery, 0x0764, {{1}});
    unsigned char lock = 0;
    EXPECT_EQ(ap_oid_query_info(0x0764, 5, "ra0", &lock, 1), 0);
    EXPECT_EQ(lock, 1);
    // No answer is scripted for 0x0799, and the driver's -1 reaches the caller unchanged.
    EXPECT_EQ(ap_oid_query_info(0x0799, 5, "ra0", &lock, 1), -1);
}

struct StatusCase {
    const char* what;
    const char* stored;  // nullptr: missing
    int status;
};

// "12" gives 1 because later characters are ignored, and ":" gives 10 as the character after '9'.
const StatusCase kStatuses[] = {
    {"success", "2", 2}, {"timeout", "3", 3},     {"overlap", "8", 8}, {"colon_is_ten", ":", 10},
    {"letter", "a", 0},  {"missing", nullptr, 0}, {"empty", "", 0},    {"first_digit", "12", 1},
};

class LoopResult : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LoopResult, FirstCharacterOfTheVolatileKey) {
    platform::testing::device dev;
    // The missing case skips the write, so the key is absent rather than empty; both must give 0.
    if (GetParam().stored != nullptr) nvram_bcm_set("wps_proc_status", GetParam().stored);
    EXPECT_EQ(get_wsc_status(), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopResult, ::testing::ValuesIn(kStatuses), sys::testing::case_name());

}  // namespace
