/*
 * Feeds hand-written logs to the follower and checks the keys it stores, then runs the whole
 * program against a simulated device. The fixture holds a device whose process list shows the
 * command running, and a follower state that carries the phase and the log offset from pass to
 * pass. A test puts a log in place, makes one or more passes and reads the keys back; the last
 * test instead lets the run's own commands produce the files. Passes over a growing log have to
 * share one state, since the offset says which lines are already used.
 */
#include "speedtest/speedwrap/speedwrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/store/nvram.h"
#include "platform/testing/device.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr char kLog[] = "/tmp/speedtest_result";
constexpr char kPs[] = "/bin/ps";
constexpr char kRunning[] =
    "  PID USER       VSZ STAT COMMAND\n  901 root      1200 S    sh /usr/sbin/ookla "
    "--configurl=http://cfg.lab/c\n";

// The value is copied into a string before its buffer is freed. An absent key reads as "<unset>",
// which keeps it apart from a key holding an empty value.
std::string bcm(const char* key) {
    char* value = nvram_get_func(key, "/tmp/nvram.bcm");
    std::string text = value != nullptr ? value : "<unset>";
    std::free(value);
    return text;
}

class Speedwrap : public ::testing::Test {
  protected:
    // A list without the command would end the test on the first pass with the log unread, so the
    // default answer shows it running.
    Speedwrap() { dev.runner.answer(kPs, kRunning); }
    // Passes over the log until the test finishes or nothing more can happen.
    void follow(bool upload_first, bool qos, const speedwrap_build& build = kSpeedwrap) {
        // The bound of 20 passes keeps a log that does not lead to a finish from hanging the test;
        // the caller's own checks then fail instead.
        for (int pass = 0; pass < 20 && !state.test_finish; ++pass) {
            if (upload_first)
                c_tail(build, state, build.result_file, qos);
            else
                c_tail_downloadfirst(build, state, build.result_file, qos);
        }
    }
    platform::testing::device dev;
    speedwrap_state state;
};

// Stage 2 closes the upload here and stage 3 the download. The running upload value would be 12800
// / 128 = 100.00 and the download's 25600 / 128 = 200.00, so finding 4000 and 9000 shows that the
// averages replaced them.
constexpr char kUploadFirstLog[] =
    "Final Ping: 23 ms\n"
    "Upload test 1 complete: 12800\n"
    "Stage 2 completed\n"
    "upload: 4000 kbps\n"
    "Download test 1 complete: 25600\n"
    "Stage 3 completed\n"
    "download: 9000 kbps\n";

// The same figures with the phases swapped, so stage 2 now closes the download. Taking the early
// "upload: 1" line for the average would store 1 where the rows expect 4000.
constexpr char kDownloadFirstLog[] =
    "Final Ping: 31 ms\n"
    "Download test 1 complete: 25600\n"
    "Stage 2 completed\n"
    "download: 9000 kbps\n"
    "upload: 1 (not the average: stage 3 has not completed)\n"
    "Upload test 1 complete: 12800\n"
    "Stage 3 completed\n"
    "upload: 4000 kbps\n";

TEST_F(Speedwrap, PhasesGiveTheirKeysInBothOrdersAndUnderQos) {
    struct row {
        const char* what;
        const char* log;
        bool upload_first;
        bool qos;
        const char* latency;
        const char* uplink;
        const char* dllink;
        // Whether the follower has to stop the command itself, which the table expects in the two
        // qos rows.
        bool killed;
    };
    const row rows[] = {
        {"upload first", kUploadFirstLog, true, false, "23", "4000", "9000", false},
        {"download first", kDownloadFirstLog, false, false, "31", "4000", "9000", false},
        // The upload's average ends a qos run: the download is never measured.
        {"qos, upload first", kUploadFirstLog, true, true, "23", "4000", "<unset>", true},
        // Running download values are kept under qos; upload's only at its average.
        {"qos, download first", kDownloadFirstLog, false, true, "31", "4000", "9000", true},
    };
    for (const row& r : rows) {
        // A new device for the row, since keys left by the row before would spoil the checks: the
        // second row stores 9000 under the key that the third expects unset.
        platform::testing::device device;
        device.runner.answer(kPs, kRunning);
        device.put(kLog, r.log);
        speedwrap_state fresh;
        // The row before ended with test_finish at 1, which would stop follow() before its first
        // pass, and its offset would skip lines of the new log.
        state = fresh;
        follow(r.upload_first, r.qos);
        EXPECT_EQ(state.test_finish, 1) << r.what;
        EXPECT_EQ(bcm("tmp_dllink_latency"), r.latency) << r.what;
        EXPECT_EQ(bcm("tmp_uplink_bw"), r.uplink) << r.what;
        EXPECT_EQ(bcm("tmp_dllink_bw"), r.dllink) << r.what;
        // The kills are counted rather than searched for, so a second kill fails the row just as a
        // missing one does.
        EXPECT_EQ(std::count(device.runner.commands.begin(), device.runner.commands.end(),
                             "/usr/sbin/killall -9 ookla"),
                  r.killed ? 1 : 0)
            << r.what;
    }
}

TEST_F(Speedwrap, RunningValuesAreCountsOver128) {
    // The ping line moves the state on to the upload phase, where 12800 / 128 is stored with two
    // decimals.
    dev.put(kLog, "Final Ping: 5\nUpload test 3 complete: 12800\n");
    c_tail(kSpeedwrap, state, kLog, false);
    EXPECT_EQ(bcm("tmp_uplink_bw"), "100.00");
    // The old lines are written again unchanged, so the saved offset still points at the start of
    // the new one. Test 4 would give 6400 / 128 = 50.00, but the stored value has to stay.
    dev.put(kLog, "Final Ping: 5\nUpload test 3 complete: 12800\nUpload test 4 complete: 6400\n");
    c_tail(kSpeedwrap, state, kLog, true);
    EXPECT_EQ(bcm("tmp_uplink_bw"), "100.00") << "no running upload value under qos";
}

TEST_F(Speedwrap, ALineWrittenInTwoPiecesIsReadOnceWhole) {
    // Eight characters without a newline are not yet a line, so the offset stays at 0 and the next
    // pass reads from the start again. Moving on to 8 would leave just "ng: 17 ms", with the label
    // lost.
    dev.put(kLog, "Final Pi");
    c_tail(kSpeedwrap, state, kLog, false);
    EXPECT_EQ(state.g_curr_offset, 0);
    EXPECT_EQ(bcm("tmp_dllink_latency"), "<unset>");
    dev.put(kLog, "Final Ping: 17 ms\n");
    c_tail(kSpeedwrap, state, kLog, false);
    EXPECT_EQ(bcm("tmp_dllink_latency"), "17");
    // The line has 17 characters, and its newline makes 18.
    EXPECT_EQ(state.g_curr_offset, 18);
    EXPECT_EQ(state.upload_process, 1);
}

TEST_F(Speedwrap, AnOverlongLineIsPassedOverWhole) {
    // The first line is 1513 characters long and ends in "Final Ping: 99". Reading it in pieces
    // could make that tail look like a line of its own and store 99.
    std::string log = std::string(1500, 'F') + "inal Ping: 99\nFinal Ping: 12\n";
    dev.put(kLog, log);
    c_tail(kSpeedwrap, state, kLog, false);
    EXPECT_EQ(bcm("tmp_dllink_latency"), "12");
    // Both lines count as examined: 1514 + 15 = 1529 bytes with their newlines.
    EXPECT_EQ(state.g_curr_offset, static_cast<long>(log.size()));
}

TEST_F(Speedwrap, TheCommandGoneFromTheProcessListFinishes) {
    // The list no longer names the command, so the pass finishes the test and still answers 0. The
    // log's ping line is complete, yet its key stays unset because the pass ends without using it.
    dev.runner.answer(kPs, "  PID USER COMMAND\n    1 root init\n");
    dev.put(kLog, "Final Ping: 5\n");
    EXPECT_EQ(c_tail(kSpeedwrap, state, kLog, false), 0);
    EXPECT_EQ(state.test_finish, 1);
    EXPECT_EQ(bcm("tmp_dllink_latency"), "<unset>");
    EXPECT_THAT(dev.console.take(), HasSubstr("[speedwrap::follow():"));
}

TEST_F(Speedwrap, AMissingLogIsTriedAgain) {
    EXPECT_EQ(c_tail(kSpeedwrap, state, kLog, false), -2);
    EXPECT_EQ(c_tail(kSpeedwrap, state, nullptr, false), -1);
    // Neither failure ends the test, so a caller's loop can try again once the log exists.
    EXPECT_EQ(state.test_finish, 0);
}

TEST_F(Speedwrap, TheAgentBuildUsesItsOwnLogAndKeys) {
    dev.put("/tmp/VQR_speedtest_result", kUploadFirstLog);
    follow(true, false, kAgentSpeedwrap);
    EXPECT_EQ(bcm("VQR_tmp_dllink_latency"), "23");
    EXPECT_EQ(bcm("VQR_tmp_dllink_bw"), "9000");
    // The plain key stays unset, which shows that the two builds do not share their results.
    EXPECT_EQ(bcm("tmp_dllink_bw"), "<unset>");
}

TEST_F(Speedwrap, UploadFirstUnlessTheServiceAsksForDownload) {
    struct row {
        const char* document;
        bool upload_first;
    };
    // Of these forms, just a quoted 0 after an equals sign selects the download. Another value, a
    // missing equals sign, an unquoted 0 or a quote with nothing after it falls back to the
    // default.
    const row rows[] = {
        {"uploadfirst = \"0\"", false}, {"uploadfirst = \"1\"", true}, {"uploadfirst = \"x\"", true},
        {"uploadfirst \"0\"", true},    {"uploadfirst = 0", true},     {"nothing here", true},
        {"uploadfirst = \"", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(upload_first_from(kSpeedwrap, r.document), r.upload_first) << r.document;
}

TEST_F(Speedwrap, TooManyArgumentsRunNothing) {
    // The count of 3 includes the program name, so two words are passed where the run takes one at
    // most. The casts are there because argv holds char*; the literals behind them must not be
    // written to.
    char* argv[] = {const_cast<char*>("speedwrap"), const_cast<char*>("qos"), const_cast<char*>("now"),
                    nullptr};
    EXPECT_EQ(speedwrap_main(kSpeedwrap, 3, argv), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("speedwrap start with too much parameter!Quit!\n"));
}

TEST_F(Speedwrap, AWholeQosRunFetchesStartsFollowsAndKills) {
    // A bare semicolon would end the shell command, so the commands expected below carry the URL
    // inside single quotes.
    dev.set_cfg("speedwrap_config_url", "http://cfg.lab/api/embed/trial/config?a=1;reboot");
    // What wget leaves and what the command writes.
    dev.runner.on_run = [this](const std::string& command) {
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test. The files appear when their command runs, so the run has to fetch and start
        // in the right order.
        if (command.rfind("/usr/sbin/wget ", 0) == 0)
            dev.put("/tmp/speedtest_config", "uploadfirst = \"0\"\n");
        // The log's order has to agree with the "0" in the configuration above, which selects the
        // download first.
        if (command.rfind("/usr/sbin/ookla ", 0) == 0) dev.put(kLog, kDownloadFirstLog);
    };
    char* argv[] = {const_cast<char*>("speedwrap"), const_cast<char*>("qos"), nullptr};
    EXPECT_EQ(speedwrap_main(kSpeedwrap, 2, argv), 0);
    EXPECT_THAT(
        dev.runner.commands,
        Contains(
            "/usr/sbin/wget 'http://cfg.lab/api/embed/trial/config?a=1;reboot' -O /tmp/speedtest_config"));
    EXPECT_THAT(dev.runner.commands,
                Contains("/usr/sbin/ookla --configurl='http://cfg.lab/api/embed/trial/config?a=1;reboot' "
                         "--tracelevel=1 > /tmp/speedtest_result 2>&1 &"));
    // The upload's average ends a qos run, and this log gives it last, so both averages are read
    // before the kill.
    EXPECT_THAT(dev.runner.commands, Contains("/usr/sbin/killall -9 ookla"));
    EXPECT_FALSE(dev.exists("/tmp/speedtest_config"));
    std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("will use download first\n"));
    EXPECT_THAT(console, HasSubstr("test finish by test_finish flag!\n"));
    EXPECT_EQ(bcm("tmp_uplink_bw"), "4000");
}

}  // namespace
