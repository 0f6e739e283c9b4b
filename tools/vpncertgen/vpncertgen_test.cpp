/*
 * Tests the parsers on sample command outputs and then the whole boot pass on a test device. In
 * the pass no real command runs: the device's runner records each one, and a hook writes the file
 * that the command's redirection would have filled, so the tool reads the year, algorithm and
 * clock of the case. The recorded commands, less those of the generation, must equal the expected
 * list in order. The last two tests cover a device that leaves early and an output that never
 * appears.
 */
#include "tools/vpncertgen/vpncertgen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/factory/factory.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// ---- the texts of the commands' outputs ---------------------------------------------------------

struct YearCase {
    const char* what;
    const char* output;
    int year;
};

class StartYear : public ::testing::TestWithParam<YearCase> {};
TEST_P(StartYear, OfTheDatesOutput) {
    EXPECT_EQ(vpncertgen::start_year(GetParam().output), GetParam().year);
}
// The end of validity follows on the next line with a year of its own, 2026 in the first case,
// which must not be taken for the start. The two blanks in "Mar  1" must not shift the year, and
// "20x6" gives 0 rather than a partial number.
INSTANTIATE_TEST_SUITE_P(
    Outputs, StartYear,
    ::testing::Values(YearCase{"from_2016",
                               "notBefore=Mar  1 08:00:00 2016 GMT\nnotAfter=Feb 27 08:00:00 2026 GMT\n",
                               2016},
                      YearCase{"from_2018",
                               "notBefore=Dec 31 23:59:59 2018 GMT\nnotAfter=Dec 28 23:59:59 2028 GMT\n",
                               2018},
                      YearCase{"no_notbefore", "unable to load certificate\n", 0},
                      YearCase{"year_not_a_number", "notBefore=Mar  1 08:00:00 20x6 GMT\n", 0}),
    sys::testing::case_name());

struct AlgorithmCase {
    const char* what;
    const char* output;
    const char* algorithm;
};

class SignatureAlgorithm : public ::testing::TestWithParam<AlgorithmCase> {};
TEST_P(SignatureAlgorithm, OfTheTextOutput) {
    EXPECT_EQ(vpncertgen::signature_algorithm(GetParam().output), GetParam().algorithm);
}
// The name ends at the end of its line, so the Issuer line does not leak into it, and a longer
// name is cut to 63 characters.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SignatureAlgorithm,
    ::testing::Values(
        AlgorithmCase{"md5",
                      "Certificate:\n    Data:\n        Version: 3 (0x2)\n    Signature Algorithm: "
                      "md5WithRSAEncryption\n",
                      "md5WithRSAEncryption"},
        AlgorithmCase{"sha256",
                      "    Signature Algorithm: sha256WithRSAEncryption\n        Issuer: CN = router-ca\n",
                      "sha256WithRSAEncryption"},
        AlgorithmCase{"no_line", "Certificate:\n", ""},
        AlgorithmCase{
            "cut_at_63",
            "Signature Algorithm: "
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}),
    sys::testing::case_name());

// The year is found by the word "UTC", so the same date in CET yields 0 although a year is there.
TEST(ClockYear, OfTheDateOutput) {
    EXPECT_EQ(vpncertgen::clock_year("Thu Jan  1 00:00:12 UTC 1970\n"), 1970);
    EXPECT_EQ(vpncertgen::clock_year("Thu Dec 17 14:00:00 UTC 2026\n"), 2026);
    EXPECT_EQ(vpncertgen::clock_year("Thu Dec 17 14:00:00 CET 2026\n"), 0);
}

struct DateCase {
    const char* what;
    const char* svn_info;
    const char* argument;  // nullptr: none
};

class DateArgument : public ::testing::TestWithParam<DateCase> {};
TEST_P(DateArgument, OfTheBuildDate) {
    const auto argument = vpncertgen::date_argument(GetParam().svn_info);
    if (GetParam().argument == nullptr)
        EXPECT_FALSE(argument.has_value());
    else
        EXPECT_EQ(argument.value_or("none"), GetParam().argument);
}
// September 8, 07:05 in 2017 gives 09 08 07 05 2017, with zeros put before the single digits. An
// unknown month falls back to 01, but an hour of 27 or a year with text behind it refuses the
// whole date.
INSTANTIATE_TEST_SUITE_P(
    BuildDates, DateArgument,
    ::testing::Values(
        DateCase{"september", "REVISION: 1234\nDATE: Fri Sep  8 07:05:33 CST 2017\n", "090807052017"},
        DateCase{"month_without_regard_to_case", "DATE: Mon DECEMBER 25 23:59:00 UTC 2017\n", "122523592017"},
        DateCase{"unknown_month_is_january", "DATE: Mon Foo 25 23:59:00 UTC 2017\n", "012523592017"},
        DateCase{"no_date_line", "REVISION: 1234\n", nullptr},
        DateCase{"hour_out_of_range", "DATE: Fri Sep  8 27:05:33 CST 2017\n", nullptr},
        DateCase{"year_with_a_command", "DATE: Fri Sep  8 07:05:33 CST 2017;reboot\n", nullptr},
        DateCase{"fields_missing", "DATE: Fri Sep  8\n", nullptr}),
    sys::testing::case_name());

// ---- the boot's pass ------------------------------------------------------------------------------

const char* const kDates =
    "/usr/sbin/openssl x509 -in /tmp/openvpn/client.crt -noout -dates >/tmp/etc/openvpn/cert_time";
// The hook compares whole commands, so these strings must match the tool's character for
// character; otherwise no output file is written and the case sees an unreadable certificate or
// clock.
const char* const kText =
    "/usr/sbin/openssl x509 -in /tmp/openvpn/client.crt -noout -text >/tmp/etc/openvpn/cert_text";
const char* const kDate = "/usr/sbin/date -u >/tmp/etc/openvpn/router_time";

struct PassCase {
    const char* what;
    bool vpn_on;
    const char* not_before;  // the year in the dates output
    const char* algorithm;
    const char* clock;  // the year in the date output
    // The commands in order, without those that work in /tmp/openvpn/new/.
    std::vector<std::string> commands;
};

// What the commands write: the outputs of the case. Generation does not run here (its commands are
// recorded, its files never appear), so a renewal reports a failed generation.
class VpnCertPass : public ::testing::TestWithParam<PassCase> {
  protected:
    platform::testing::device dev;
    void SetUp() override {
        const PassCase& c = GetParam();
        dev.set_cfg("openvpn_enable", c.vpn_on ? "1" : "0");
        // The file has to exist before the pass, which otherwise waits for it. Its content does
        // not matter, since the openssl output comes from the hook.
        dev.put("/tmp/openvpn/client.crt", "-----BEGIN CERTIFICATE-----\n");
        // Read only when the clock is before 2017; it is the source of 090807052017 in
        // "clock_in_1970".
        dev.put("/etc/svn.info", "DATE: Fri Sep  8 07:05:33 CST 2017\n");
        // The hook acts while the command is being run, before the tool reads the result. Lowering
        // openvpn_hijack at the dnshj restart is what ends the wait for agreement; the tool raises
        // the flag just before that command. The reference to the case stays valid because gtest
        // keeps the parameter for the whole test.
        dev.runner.on_run = [this, &c](const std::string& command) {
            if (command == kDates)
                dev.put("/tmp/etc/openvpn/cert_time",
                        std::string("notBefore=Mar  1 08:00:00 ") + c.not_before + " GMT\n");
            if (command == kText)
                dev.put("/tmp/etc/openvpn/cert_text",
                        std::string("    Signature Algorithm: ") + c.algorithm + "\n");
            if (command == kDate)
                dev.put("/tmp/etc/openvpn/router_time",
                        std::string("Thu Jan  1 00:00:12 UTC ") + c.clock + "\n");
            // The user agrees as soon as the notice is up.
            if (command == "/sbin/rc dnshj restart") dev.set_cfg("openvpn_hijack", "0");
        };
    }
};

// Leaves out the generation's commands, known by their directory, so that the expected lists cover
// only the steps around it.
std::vector<std::string> without_generation(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& c : commands)
        if (c.find("/tmp/openvpn/new/") == std::string::npos) out.push_back(c);
    return out;
}

TEST_P(VpnCertPass, CommandsInOrder) {
    EXPECT_EQ(vpncertgen_main(), 0);
    EXPECT_THAT(without_generation(dev.runner.commands), ElementsAreArray(GetParam().commands));
    // The marker must be gone after a renewal, even though its generation failed, and must not
    // appear when none was needed.
    EXPECT_FALSE(dev.exists("/tmp/vpn_on_updating"));
}

// Both checks run only when the year is sound; a stale year ends the examination after the first.
const std::vector<std::string> kChecks = {kDates, kText};

// The first list is taken by value and extended, so the caller's own list stays as it was.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case adds one deviation. The 2016 certificate skips the algorithm check, and with the
// server on it brings the notice and the final restart. With the server off neither appears, only
// the prepare step. A clock in 1970 puts the setting of the date before the generation and the
// timezone and ntp restarts after it.
INSTANTIATE_TEST_SUITE_P(
    Certificates, VpnCertPass,
    ::testing::Values(
        PassCase{"sound_2018_sha256", true, "2018", "sha256WithRSAEncryption", "2026", kChecks},
        PassCase{"from_2016_server_on", true, "2016", "sha256WithRSAEncryption", "2026",
                 concat({kDates, "/sbin/echo 1 >> /tmp/vpn_on_updating", "/sbin/rc dnshj restart", kDate},
                        {"/sbin/rc openvpn prepare", "/sbin/rc openvpn restart"})},
        PassCase{"md5_2019_server_off",
                 false,
                 "2019",
                 "md5WithRSAEncryption",
                 "2026",
                 {kDates, kText, "/sbin/echo 1 >> /tmp/vpn_on_updating", kDate, "/sbin/rc openvpn prepare"}},
        PassCase{"clock_in_1970",
                 false,
                 "2016",
                 "sha256WithRSAEncryption",
                 "1970",
                 {kDates, "/sbin/echo 1 >> /tmp/vpn_on_updating", kDate, "/bin/echo UTC > /etc/TZ",
                  "/usr/sbin/date -u 090807052017", "/sbin/rc timezone start", "/sbin/rc ntp restart",
                  "/sbin/rc openvpn prepare"}}),
    sys::testing::case_name());

// No client.crt is put on this device, so the pass must return before it waits for one. The server
// is on, which shows that the factory marker outweighs that setting.
TEST(VpnCertFactoryMarker, NothingElseHappens) {
    platform::testing::device dev{{"openvpn_enable", "1"}};
    factory::testing::set_items("remotedvcfgmgrmagic=0x52444d47\n");
    EXPECT_EQ(vpncertgen_main(), 0);
    EXPECT_TRUE(dev.runner.commands.empty());
    EXPECT_THAT(
        dev.console.take(),
        HasSubstr("not try update the openvpn cert since device will be assigned the cert in factory"));
}

// Without the command's output the year is -1: a certificate that cannot be read is renewed.
TEST(VpnCertYear, UnreadableOutputCountsAsStale) {
    // No hook is set, so the command is recorded but its output file never appears.
    platform::testing::device dev;
    EXPECT_EQ(cert_file_build_time(), -1);
    EXPECT_THAT(dev.console.take(), HasSubstr("cert current year=-1 \n"));
}

}  // namespace
