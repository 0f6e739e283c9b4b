/*
 * Runs a two-row table through run_action and checks both the returned value and which function
 * ran. The handlers and the usage stub leave their mark in one shared string, which the test
 * clears before the call and compares after it.
 */
#include "common/action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"

namespace {

std::string g_ran;

int start(int argc, char* argv[]) {
    g_ran = std::string(argv[1]) + " " + std::to_string(argc);
    // Neither 0 nor -1, so the test can tell that the handler's own result came back.
    return 7;
}
int stop(int, char*[]) {
    g_ran = "stop";
    return 0;
}
void usage() {
    g_ran = "usage";
}

// The first row keeps the default bounds; stop needs an argc of exactly 3.
constexpr action_row kTable[] = {{"start", start}, {"stop", stop, 3, 3}};

struct action_case {
    const char* what;
    std::vector<const char*> args;
    int result;
    const char* ran;
};

class ActionTable : public ::testing::TestWithParam<action_case> {};

TEST_P(ActionTable, PicksTheRowOrPrintsTheUsage) {
    std::vector<char*> argv;
    for (const char* a : GetParam().args) argv.push_back(const_cast<char*>(a));
    // Ends the vector as main's argv ends; the count passed below leaves this null out.
    argv.push_back(nullptr);
    g_ran.clear();
    EXPECT_EQ(run_action(kTable, static_cast<int>(argv.size()) - 1, argv.data(), usage), GetParam().result);
    EXPECT_EQ(g_ran, GetParam().ran);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionTable,
    ::testing::Values(action_case{"handler_result_passed_on", {"rc_x", "start", "1"}, 7, "start 3"},
                      action_case{"no_action", {"rc_x"}, -1, "usage"},
                      action_case{"unknown_action", {"rc_x", "restart"}, -1, "usage"},
                      action_case{"prefix_is_not_the_word", {"rc_x", "star"}, -1, "usage"},
                      action_case{"longer_is_not_the_word", {"rc_x", "startx"}, -1, "usage"},
                      action_case{"too_few_arguments", {"rc_x", "stop"}, -1, "usage"},
                      action_case{"argument_count_in_bounds", {"rc_x", "stop", "1"}, 0, "stop"},
                      action_case{"too_many_arguments", {"rc_x", "stop", "1", "2"}, -1, "usage"}),
    sys::testing::case_name());

}  // namespace
