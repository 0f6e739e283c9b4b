/*
 * Runs natrulecmd_main in process and checks its status, its output and the library calls it
 * makes. The table of cases uses a call log to see which function got which text; the last test
 * follows one entry through the table file instead.
 */
#include "tools/natrulecmd/natrulecmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/napt/napt_testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAreArray;

namespace {

const char* const kUsage =
    "natrulecmd add/del rule\n"
    "example: natrulecmd add pf:1:tcp:192.168.0.2:1000-2000:any:1000-2000\n";
// In this form port 80 belongs to the inside host and 8080 is the outside port.
const char* const kForward = "pf:1:TCP:192.168.1.10:80:any:8080";

// calls lists the expected library calls as the function's name, a blank and the rule; an empty
// list demands that none was made.
struct CommandCase {
    const char* what;
    std::vector<const char*> words;  // after the program's name
    int status;
    const char* output;
    std::vector<std::string> calls;
};

class NatRuleCmd : public ::testing::TestWithParam<CommandCase> {
  protected:
    platform::testing::device dev;
    napt::testing::call_log calls;
};

// The words are put after a program name, so an empty list gives argc 1 and a verb alone gives 2.
// Both are below the 3 the tool needs and end with -1, seen here as 255. An unknown verb with a
// rule has enough words: it prints the usage but ends with 0.
TEST_P(NatRuleCmd, StatusOutputAndLibraryCall) {
    const CommandCase& c = GetParam();
    std::vector<char*> argv{const_cast<char*>("natrulecmd")};
    for (const char* w : c.words) argv.push_back(const_cast<char*>(w));
    ::testing::internal::CaptureStdout();
    const int status = natrulecmd_main(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(status & 0xff, c.status);
    EXPECT_THAT(calls.take(), ElementsAreArray(c.calls));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, NatRuleCmd,
    ::testing::Values(CommandCase{"alone", {}, 255, kUsage, {}},
                      CommandCase{"verb_without_rule", {"add"}, 255, kUsage, {}},
                      CommandCase{"add", {"add", kForward}, 0, "", {std::string("cpm_add ") + kForward}},
                      CommandCase{"del", {"del", kForward}, 0, "", {std::string("cpm_del ") + kForward}},
                      // The library refuses the text; the tool still exits 0.
                      CommandCase{"refused_text",
                                  {"add", "pf:1:TCP:1.2.3.4:80;reboot"},
                                  0,
                                  "",
                                  {"cpm_add pf:1:TCP:1.2.3.4:80;reboot"}},
                      CommandCase{"other_verb", {"list", kForward}, 0, kUsage, {}}),
    sys::testing::case_name());

// What is added is in the table until the same text deletes it.
TEST(NatRuleCmdTable, AddThenDelete) {
    platform::testing::device dev;
    char* add[] = {const_cast<char*>("natrulecmd"), const_cast<char*>("add"), const_cast<char*>(kForward)};
    char* del[] = {const_cast<char*>("natrulecmd"), const_cast<char*>("del"), const_cast<char*>(kForward)};
    EXPECT_EQ(natrulecmd_main(3, add), 0);
    // The file holds the entry's text behind "cpm ", one entry a line.
    EXPECT_EQ(dev.file("/var/cnapt/table"), std::string("cpm ") + kForward + "\n");
    EXPECT_EQ(natrulecmd_main(3, del), 0);
    EXPECT_EQ(dev.file("/var/cnapt/table"), "");
}

}  // namespace
