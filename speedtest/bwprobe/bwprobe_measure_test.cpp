/*
 * Pins the probe's arithmetic with small figures that can be worked out by hand. Most cases sit at
 * the edges: too few samples, failed passes, counts above their limits, no elapsed time and texts
 * longer than the buffer.
 */
#include "speedtest/bwprobe/bwprobe_measure.h"

#include <gtest/gtest.h>

namespace {

TEST(BwprobeMeasure, PingLatencyIsTheMeanRisingInterval) {
    struct row {
        const char* what;
        std::vector<int64_t> stamps;
        std::optional<uint32_t> latency;
    };
    // The first row has intervals of 10 and 20, so 30 / 2 = 15. In the second only the rise of 20
    // counts, but it is still divided by 2. The rows starting with -1 and 0 lose their first
    // interval the same way and give 10 / 2 = 5.
    const row rows[] = {
        {"three rising stamps", {1000, 1010, 1030}, 15},
        {"a falling pair adds nothing but divides", {1000, 990, 1010}, 10},
        {"a failed first PING adds nothing", {-1, 1000, 1010}, 5},
        {"a reply without a number", {0, 1000, 1010}, 5},
        {"one stamp: nothing to average", {1000}, std::nullopt},
        {"no stamp", {}, std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(ping_latency(r.stamps), r.latency) << r.what;
}

TEST(BwprobeMeasure, UrlLatencyAndSamples) {
    EXPECT_EQ(url_latency({kFailedSampleMs, kFailedSampleMs, kFailedSampleMs}), 5000u);
    // 64 / 3 is 21.33, and the fraction is dropped.
    EXPECT_EQ(url_latency({20, 21, 23}), 21u);
    EXPECT_EQ(url_latency({}), std::nullopt);
    EXPECT_EQ(latency_samples(25), 10u);
    EXPECT_EQ(latency_samples(3), 3u);
}

TEST(BwprobeMeasure, PingStampFromTheSixthCharacter) {
    struct row {
        const char* reply;
        int64_t stamp;
    };
    // "PONG  42" has a second space at the sixth character, which is skipped. "ABCDE99" shows that
    // the first five characters are not compared with anything.
    const row rows[] = {
        {"PONG 1234567\n", 1234567}, {"PONG  42", 42}, {"PONG", 0}, {"PONG x1", 0}, {"", 0}, {"ABCDE99", 99}};
    for (const row& r : rows) EXPECT_EQ(ping_stamp(r.reply), r.stamp) << r.reply;
}

TEST(BwprobeMeasure, ThreadsAndPasses) {
    EXPECT_EQ(thread_count(8), 5u);
    EXPECT_EQ(thread_count(0), 0u);
    EXPECT_EQ(thread_count(3), 3u);
    EXPECT_EQ(http_passes(20, 4), 5u);
    // Fewer seconds than threads leaves no pass at all; it is not rounded up to one.
    EXPECT_EQ(http_passes(3, 4), 0u);
    EXPECT_EQ(http_passes(20, 0), 0u);
    // 100 / 2 would be 50 passes, which the TCP limit cuts to 10.
    EXPECT_EQ(tcp_passes(100, 2), 10u);
    EXPECT_EQ(tcp_passes(20, 4), 5u);
}

TEST(BwprobeMeasure, ThreadAveragesDropTheFirstAndLastPass) {
    // The outlier of 100 is last and drops out with the first pass, leaving (2 + 3 + 4) / 3.
    EXPECT_DOUBLE_EQ(http_thread_average({1.0, 2.0, 3.0, 4.0, 100.0}), 3.0);
    // Pass 2 of 4 failed: it still divides.
    EXPECT_DOUBLE_EQ(http_thread_average({9.0, 6.0, std::nullopt, 9.0}), 3.0);
    // Three passes already drop the first and the last.
    EXPECT_DOUBLE_EQ(http_thread_average({10.0, 4.0, 20.0}), 4.0);
    // Two passes are too few to trim, so both count and the failed one adds 0: 4 / 2 = 2.
    EXPECT_DOUBLE_EQ(http_thread_average({4.0, std::nullopt}), 2.0);
    EXPECT_DOUBLE_EQ(http_thread_average({}), 0.0);
    EXPECT_DOUBLE_EQ(tcp_thread_average({100.0, 1.0, 2.0, 3.0, 100.0}), 2.0);
    EXPECT_DOUBLE_EQ(tcp_thread_average({10.0, 4.0, 20.0}), 4.0);
    EXPECT_DOUBLE_EQ(tcp_thread_average({5.0}), 5.0);
    EXPECT_DOUBLE_EQ(tcp_thread_average({}), 0.0);
}

TEST(BwprobeMeasure, TcpPassSpeedCountsWholeKibibytes) {
    EXPECT_DOUBLE_EQ(tcp_pass_speed(500000, 500000), 7808.0);
    // One byte short of a KiB, so the whole-number division already gives 0.
    EXPECT_DOUBLE_EQ(tcp_pass_speed(1023, 1000), 0.0);
    // A pass with no measurable time counts 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(tcp_pass_speed(500000, 0), 0.0);
}

TEST(BwprobeMeasure, ResultTexts) {
    EXPECT_EQ(bandwidth_text(0), "0.00kbit/s");
    EXPECT_EQ(bandwidth_text(7808), "7808.00kbit/s");
    // The board's 20-byte buffer: a huge figure is cut, never written past.
    std::string huge = bandwidth_text(1e30);
    // Nineteen characters and the terminating zero fill the 20 bytes; the unit is lost in the cut.
    EXPECT_EQ(huge.size(), 19u);
    // Only the leading digits are compared, because the later ones come from the double nearest to
    // 1e30 and are not all zeros.
    EXPECT_EQ(huge.rfind("1000000000000000", 0), 0u);
    EXPECT_EQ(latency_text(15), "15ms");
    EXPECT_EQ(latency_text(1000), "1000ms");
    // The value that get_latency() stores when ping_test() returns -1.
    EXPECT_EQ(latency_text(static_cast<uint32_t>(-1)), "-1ms");
}

}  // namespace
