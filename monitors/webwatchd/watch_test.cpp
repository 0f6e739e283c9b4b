/*
 * Feeds check() one scripted process list per round and compares the commands it ran with those
 * expected. A case holds the lists and the rounds that restart the server. The test walks them in
 * order with a single miss counter, so the outcome of a round depends on the rounds before it.
 * watch() is not run here because it never returns.
 */
#include "monitors/webwatchd/watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"

namespace webwatch {
namespace {

constexpr const char* kPs = "/sbin/ps";
constexpr const char* kRestart = "/usr/sbin/rc httpd restart";
constexpr const char* kWithServer =
    "  PID USER       VSZ STAT COMMAND\n    1 root      1200 S    init\n  812 root      1500 S    "
    "/usr/sbin/mini_httpd -d /www\n";
constexpr const char* kWithoutServer = "  PID USER       VSZ STAT COMMAND\n    1 root      1200 S    init\n";

// What the process list shows at each check, and which checks restart the server.
struct watch_case {
    const char* what;
    std::vector<const char*> lists;  // nullptr: ps cannot be started
    std::vector<int> restarts;       // 1-based check numbers
};

// A restart leaves the count as it is, so seven misses restart at checks 5, 6 and 7; the sighting
// at the eighth zeroes it and the ninth counts 1. In the reset case the count is 4 when the server
// shows, so the fifth new miss falls on check 10.
const watch_case kCases[] = {
    {"server there", {kWithServer, kWithServer}, {}},
    {"four misses restart nothing", {kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer}, {}},
    {"missing for seven minutes, back at the eighth",
     {kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer,
      kWithoutServer, kWithServer, kWithoutServer},
     {5, 6, 7}},
    {"a sighting resets the count",
     {kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer, kWithServer, kWithoutServer,
      kWithoutServer, kWithoutServer, kWithoutServer, kWithoutServer},
     {10}},
    // A failed start still hands back a text, an empty one: that is a miss.
    {"failed ps counts as a miss", {nullptr, nullptr, nullptr, nullptr, nullptr}, {5}},
};

class Watch : public ::testing::TestWithParam<watch_case> {};

TEST_P(Watch, RestartsFromTheFifthMissInARow) {
    platform::testing::device dev;
    int misses = 0;
    std::vector<std::string> want;
    int number = 0;
    for (const char* list : GetParam().lists) {
        ++number;
        if (list == nullptr)
            dev.runner.fail(kPs);
        else
            dev.runner.answer(kPs, list);
        // Emptied before the call, so that the comparison below covers this check alone.
        dev.runner.commands.clear();
        check(misses);
        std::vector<std::string> expected = {kPs};
        for (int restart : GetParam().restarts)
            if (restart == number) expected.push_back(kRestart);
        EXPECT_EQ(dev.runner.commands, expected) << "check " << number;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Watch, ::testing::ValuesIn(kCases), sys::testing::case_name());

}  // namespace
}  // namespace webwatch
