/*
 * Checks the command runners and pipe readers in two ways. Most tests install a recording_runner,
 * which notes commands instead of starting them, and a scoped_root whose /dev/console file catches
 * the console text. The shell tests use real_shell to see what only a real /bin/sh shows: waiting,
 * background commands and captured output. The fakes are local objects, so each test or loop pass
 * starts with fresh ones.
 */
#include "common/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/sys/testing.h"

using sys::testing::recording_runner;
using sys::testing::scoped_root;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

TEST(System, RunsCommandsUpToTheBufferAndRefusesLongerOnes) {
    scoped_root root;
    root.put("/dev/console", "");
    recording_runner rec;
    const std::string fits(kSystemMaxCommand - 5, 'x');      // "echo " + text = 1023
    const std::string too_long(kSystemMaxCommand - 4, 'y');  // 1024
    // "echo " adds five characters, so the first command is exactly 1023 long and runs, while the
    // second is 1024 and only reaches the console as an error. Both calls return 0, so the
    // recorded commands are what tells them apart.
    EXPECT_EQ(SYSTEM("echo %s", fits.c_str()), 0);
    EXPECT_EQ(SYSTEM("echo %s", too_long.c_str()), 0);
    ASSERT_EQ(rec.commands.size(), 1u);
    EXPECT_EQ(rec.commands[0].size(), kSystemMaxCommand);
    EXPECT_THAT(root.get("/dev/console"), HasSubstr("1024 characters is longer than 1023, not run"));
}

TEST(System, EchoingRunnerShowsEachCommandButTheConnectionCheckersOnTheConsole) {
    scoped_root root;
    root.put("/dev/console", "");
    recording_runner rec;
    EXPECT_EQ(echoing::SYSTEM("/usr/sbin/wget %s -O %s", "'http://cfg.lab/a b'", "/tmp/speedtest_config"), 0);
    EXPECT_EQ(echoing::SYSTEM("killall check_conn%d", 1), 0);
    // With "echo " in front this comes to 1028 characters. The refusal happens before the echo, so
    // no [SYSTEM] line may appear for it.
    const std::string too_long(kSystemMaxCommand, 'y');
    EXPECT_EQ(echoing::SYSTEM("echo %s", too_long.c_str()), 0);
    EXPECT_THAT(rec.commands, ElementsAre("/usr/sbin/wget 'http://cfg.lab/a b' -O /tmp/speedtest_config",
                                          "killall check_conn1"));
    std::string console = root.get("/dev/console");
    EXPECT_THAT(
        console,
        HasSubstr("\33[32m[SYSTEM]/usr/sbin/wget 'http://cfg.lab/a b' -O /tmp/speedtest_config\33[0m\n"));
    EXPECT_THAT(console, Not(HasSubstr("check_conn")));
    EXPECT_THAT(console, Not(HasSubstr("[SYSTEM]echo")));
}

// One over-long command, with the text its console error has to contain and the text that has to
// stay out of it.
struct RefusedCase {
    const char* name;
    std::string command;
    std::string shown;   // what the console names the refused command by
    std::string hidden;  // what it must not show
};

// A refused command is named by its program only: its arguments may hold a secret, and its bytes
// must not drive the terminal.
TEST(System, ARefusedCommandIsShownByItsProgramInPrintableCharacters) {
    // 1023 characters of padding fill the limit alone, so any text put before it makes the command
    // too long.
    const std::string padding(kSystemMaxCommand, 'p');
    const RefusedCase cases[] = {
        {"secret_argument", "/usr/sbin/ddns_client -p s3cret-pass " + padding,
         "not run: /usr/sbin/ddns_client\n", "s3cret"},
        {"control_bytes", "/bin/\x1b[2Jx\ty " + padding, "not run: /bin/?[2Jx\n", "\x1b"},
        {"leading_blanks", "   /bin/echo " + padding, "not run: /bin/echo\n", padding.substr(0, 80)},
        {"one_long_word", padding + padding, "not run: " + padding.substr(0, 64) + "\n",
         padding.substr(0, 65)},
    };
    // The root and the runner are built anew in each pass; otherwise the console text of one case
    // could satisfy or break the checks of the next.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_root root;
        root.put("/dev/console", "");
        recording_runner rec;
        SYSTEM("%s", c.command.c_str());
        EXPECT_THAT(rec.commands, IsEmpty());
        std::string console = root.get("/dev/console");
        EXPECT_THAT(console, HasSubstr(c.shown));
        // For one_long_word, 64 letters must appear and 65 in a row must not, which pins the
        // length at which the shown program name is cut.
        EXPECT_THAT(console, Not(HasSubstr(c.hidden)));
    }
}

// The argument's own %s has to survive as plain text: formatting the finished command a second
// time would try to expand it.
TEST(System, PassesPercentTextOnlyThroughTheFormat) {
    recording_runner rec;
    SYSTEM("/usr/bin/killall %s", "a%sb");
    EXPECT_THAT(rec.commands, ElementsAre("/usr/bin/killall a%sb"));
}

// These run the real /bin/sh: harmless commands only.
TEST(SystemShell, WaitsForAForegroundCommand) {
    sys::testing::real_shell shell;
    const std::string done = sys::path("/done");  // in the test's scratch root
    // The 0.3 second sleep delays the file, so a runner that did not wait would return before
    // /done exists.
    EXPECT_EQ(SYSTEM("sleep 0.3; echo done > %s", done.c_str()), 0);
    EXPECT_TRUE(sys::exists("/done")) << "SYSTEM returned before its command ended";
}

// The shell's failure to find a program does not reach the caller. A trailing & lets the shell
// exit at once, so the call must come back well before the five second sleep ends; two seconds
// leaves room for a slow machine.
TEST(SystemShell, MissingCommandStillGivesZeroAndBackgroundReturnsAtOnce) {
    sys::testing::real_shell shell;
    EXPECT_EQ(SYSTEM("%s 2>/dev/null", "/nonexistent/command-xyz"), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SYSTEM("sleep 5 >/dev/null 2>&1 &"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// A shell command and the exact standard output that myPipe has to hand back for it.
struct PipeCase {
    const char* name;
    std::string command;
    std::string expected;
};

class MyPipeShell : public ::testing::TestWithParam<PipeCase> {};

// The pointer starts as null, so the check after the call proves that myPipe allocated a string
// even for a command that prints nothing.
TEST_P(MyPipeShell, HandsBackStandardOutputWhole) {
    sys::testing::real_shell shell;
    char* out = nullptr;
    EXPECT_EQ(myPipe(GetParam().command.c_str(), &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), GetParam().expected);
    std::free(out);
}

// long_line shows that the 1023 character limit on commands does not apply to output. In
// zero_byte_ends_piece the text from the zero byte through the end of its line is lost, so "ab",
// zero, "cd", newline, "ef", newline comes back as "abef" and a newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, MyPipeShell,
    ::testing::Values(PipeCase{"empty", "true", ""},
                      PipeCase{"long_line", "head -c 10000 /dev/zero | tr '\\0' a", std::string(10000, 'a')},
                      PipeCase{"lines", "printf 'a\\nb\\n'", "a\nb\n"},
                      PipeCase{"stderr_not_captured", "echo out; echo err >&2", "out\n"},
                      PipeCase{"zero_byte_ends_piece", "printf 'ab\\000cd\\nef\\n'", "abef\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MyPipe, FailedStartLeavesAnEmptyStringToFree) {
    recording_runner rec;
    rec.fail("/sbin/ps");
    char* out = nullptr;
    EXPECT_EQ(myPipe("/sbin/ps", &out), -1);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "");
    std::free(out);
}

TEST(MyPipe, ScriptedAnswerReachesCxxCallers) {
    recording_runner rec;
    rec.answer("/usr/sbin/ip route show table 101", "default via 10.0.0.1 dev eth3\n");
    std::string out;
    EXPECT_EQ(myPipe("/usr/sbin/ip route show table 101", out), 0);
    EXPECT_EQ(out, "default via 10.0.0.1 dev eth3\n");
    // This command has no scripted answer and still succeeds with no output. The string held the
    // route from the call before, so the check also shows that old content does not survive.
    EXPECT_EQ(myPipe("/bin/true", out), 0);
    EXPECT_THAT(out, IsEmpty());
}
