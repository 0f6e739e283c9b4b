/*
 * Tests the lab side of the priority channel and the uplink rate, both steered by files on a fake
 * device. Each test puts its vendor table first and then has it reread, so that lookups use the
 * new names. No netlink socket is opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/priority/priority_channel.h"
#include "platform/priority/uplink_rate.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

namespace {

TEST(PriorityChannel, LabFileKeepsEachMessageAsItsBytes) {
    platform::testing::device dev;
    dev.put("/etc/vendor_files", "priority_channel=/tmp/lab/priority\n");
    dev.put("/tmp/lab/.keep", "");
    reread_vendor_files();
    priority::open_step failed{};
    auto ch = priority::open_channel(&failed);
    ASSERT_NE(ch, nullptr);
    // A zero byte and a newline would show up any handling of the messages as text.
    const std::vector<uint8_t> a = {1, 0, 2}, b = {0, '\n', 0xff};
    EXPECT_TRUE(ch->send(a));
    EXPECT_TRUE(ch->send(b));
    // The length is given because the literal holds zero bytes and would otherwise end after \x01.
    EXPECT_EQ(dev.file("/tmp/lab/priority"), std::string("\x01\x00\x02\x00\n\xff", 6));
}

struct RateCase {
    const char* what;
    const char* file;  // nullptr: the table names no file
    int expected;
};

const RateCase kRateCases[] = {
    {"rate the lab set", "2048\n", 2048},
    {"no file named", nullptr, 0},
    {"not a number", "fast\n", 0},
    {"empty", "", 0},
};

class UplinkRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(UplinkRate, Answers) {
    const RateCase& c = GetParam();
    platform::testing::device dev;
    // Without a file name neither the vendor table nor the rate file is put.
    if (c.file != nullptr) {
        dev.put("/etc/vendor_files", "actual_up_rate=/tmp/lab/up_rate\n");
        dev.put("/tmp/lab/up_rate", c.file);
    }
    reread_vendor_files();
    EXPECT_EQ(get_actual_up_rate(1, 1500), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UplinkRate, ::testing::ValuesIn(kRateCases), sys::testing::case_name());

}  // namespace
