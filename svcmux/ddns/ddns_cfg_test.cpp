/*
 * Runs the DDNS entry points on a test device whose settings, files, clock, interfaces and command
 * runner the test controls, then compares the recorded shell commands, stored settings, files and
 * console text. The Ddns fixture begins in a state where a dyndns update is due, and the tests
 * change the settings or files that their case turns on. Command checks compare the whole list in
 * order, so an added, missing or moved command fails them. Suites that need the device derive from
 * Ddns, while those for the cache text and the usage do without it.
 */
#include "svcmux/ddns/ddns_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

// The clock's fixed time. It lies well after 2000, so a time taken from it is kept by ddns_up,
// which turns times before 2000 into 0.
constexpr long kNow = 1700000000;
constexpr long kDay = 86400;

// What start_ddns_update runs first in every case, even when DDNS is off. The order is that of the
// client table in ddns_cfg.cpp, with the helper last, so a client added there must be added here
// at the same place.
const Lines kKills = {"killall -SIGKILL ez-ipupdate", "killall -SIGKILL updatednsip",
                      "killall -SIGKILL noip2", "killall -SIGKILL Quorvel_ddns", "killall -9 ddns_deamon"};

// Works on a copy, so kKills stays as it is for the other tests.
Lines after_kills(const Lines& more) {
    Lines lines = kKills;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The command expected for the fixture's own account. The default interval is 28 days, 28 * 86400
// = 2419200 seconds. There is no -w because the fixture leaves ddns_use_wildcards unset, and no
// user name or password because those go into the configuration file.
std::string ez_ipupdate(const std::string& interval = "2419200") {
    return "/usr/sbin/ez-ipupdate -S dyndns -c /etc/ez-ipupdate.conf -h 'home.dyndns.example' -i 'eth3' -A "
           "\"Quorvel - RX1\" -b /tmp/ddns.cache -M " +
           interval + " &";
}

// A router whose WAN 1 (eth3, 100.64.0.100) is up, with a dyndns account.
class Ddns : public ::testing::Test, public platform::testing::device {
  protected:
    // wan_mode and ddns_wan_mode agree, so a change of mode does not make the update due by
    // itself. What makes it due is that ddns_cache is not set: a text without ':' counts as never
    // updated.
    Ddns()
        : device{{"ddns_enable", "1"},
                 {"ddns_service_provider", "dyndns"},
                 {"ddns_user_name", "user"},
                 {"ddns_password", "pa$$"},
                 {"ddns_host_name", "home.dyndns.example"},
                 {"wifi_ap_mode", "0"},
                 {"wan_ifname", "eth3"},
                 {"wan_mode", "dhcpc"},
                 {"ddns_wan_mode", "dhcpc"},
                 {"product_name", "RX1"}} {
        clock.set(kNow, 500);
        interfaces.set_ipv4("eth3", "100.64.0.100", "255.255.255.0");
        // start_ddns_update tests only that this file exists. Without it the run ends after the
        // kills.
        put("/tmp/wan_uptime", "100\n");
    }

    // Goes through ddns_main, so the choice of the action is tested too. Tests that call
    // start_ddns_update or ddns_up directly skip that step.
    static int rc_ddns(const std::vector<const char*>& words) {
        return platform::testing::run_applet(ddns_main, "rc_ddns", words);
    }

    // The committed copy of the settings. A value found here was saved by nvram_commit, whereas
    // cfg also sees one that was only set.
    std::string flash() const { return file(store::flash_copy_file()); }

    // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
    // When stat fails the check reports the path and the zeroed struct gives 0.
    static mode_t mode_of(const char* device_path) {
        struct stat st {};
        EXPECT_EQ(sys::stat(device_path, &st), 0) << device_path;
        return st.st_mode & 07777;
    }
};

struct DueCase {
    const char* what;
    const char* cache;
    const char* wan_mode;
    bool runs;
};

class DdnsDue : public Ddns, public ::testing::WithParamInterface<DueCase> {};

// The last check holds whether or not the client runs: an unchanged mode already matches, and a
// changed one is stored by ddns_update_due before it returns 0.
TEST_P(DdnsDue, ClientRunsOnlyWhenDue) {
    set_cfg("ddns_cache", GetParam().cache);
    set_cfg("wan_mode", GetParam().wan_mode);
    EXPECT_EQ(rc_ddns({"start"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().runs ? after_kills({ez_ipupdate()}) : kKills));
    EXPECT_EQ(cfg("ddns_wan_mode"), GetParam().wan_mode);
}

const std::string kDays20 = "100.64.0.100:" + std::to_string(kNow - 20 * kDay) + ":3";
// Exactly 28 days old: the age is 2419200 seconds, and the skip needs an age below the interval,
// so 2419200 < 2419200 is false and the update is due.
const std::string kDays28 = "100.64.0.100:" + std::to_string(kNow - 28 * kDay) + ":3";
const std::string kDays29 = "100.64.0.100:" + std::to_string(kNow - 29 * kDay) + ":3";
const std::string kOtherAddress = "100.64.0.7:" + std::to_string(kNow - kDay) + ":3";

// The rows hold bare pointers, so the texts built above must be namespace constants that outlive
// the tests. A new WAN mode wins over a 20-day-old record because the mode is compared first. A
// time of 0 with the same address gives a skip, since no age can be reckoned from it.
INSTANTIATE_TEST_SUITE_P(
    Cache, DdnsDue,
    ::testing::Values(DueCase{"same_address_20_days", kDays20.c_str(), "dhcpc", false},
                      DueCase{"same_address_28_days_to_the_second", kDays28.c_str(), "dhcpc", true},
                      DueCase{"same_address_29_days", kDays29.c_str(), "dhcpc", true},
                      DueCase{"new_wan_mode", kDays20.c_str(), "pppoe", true},
                      DueCase{"clock_unset_at_the_update", "100.64.0.100:0:3", "dhcpc", false},
                      DueCase{"new_address", kOtherAddress.c_str(), "dhcpc", true},
                      DueCase{"never_updated", "", "dhcpc", true}),
    sys::testing::case_name());

TEST_F(Ddns, OffOrWanDownKillsAndRunsNothing) {
    set_cfg("ddns_enable", "0");
    EXPECT_EQ(start_ddns_update(), 0);
    set_cfg("ddns_enable", "1");
    // DDNS is on again here, so the missing file alone stops the second run. Each of the two runs
    // adds one set of kills to the list.
    sys::unlink("/tmp/wan_uptime");
    EXPECT_EQ(start_ddns_update(), 0);
    Lines want = kKills;
    want.insert(want.end(), kKills.begin(), kKills.end());
    EXPECT_THAT(runner.commands, ElementsAreArray(want));
}

// Covers what differs from the fixture's account: the qdns keys, the one-day interval, the
// wildcard flag as -w, and the interface of an access point.
TEST_F(Ddns, OtherProvidersGetTheirAccountsAndWildcards) {
    set_cfg("ddns_service_provider", "qdns");
    set_cfg("ddns_3322_user_name", "u3322");
    set_cfg("ddns_3322_password", "p\"3322");
    set_cfg("ddns_3322_host_name", "box.3322.example");
    set_cfg("ddns_3322_use_wildcards", "1");
    // A mode beginning with '1' takes the interface from lan_if, so the command must name group1
    // although wan_ifname is still eth3.
    set_cfg("wifi_ap_mode", "1");
    set_cfg("lan_if", "group1");
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(after_kills({"/usr/sbin/ez-ipupdate -S qdns -c /etc/ez-ipupdate.conf -h "
                                              "'box.3322.example' -i 'group1' -A \"Quorvel - RX1\" -w -b "
                                              "/tmp/ddns.cache -M 86400 &"})));
    EXPECT_EQ(file("/etc/ez-ipupdate.conf"), "user=u3322\x01p\"3322\n");
}

// The dyndns/3322 client reads its account from its configuration file, byte for byte as stored:
// no shell reads the file, so nothing is escaped, and the command line never holds the password.
struct AccountFileCase {
    const char* what;
    const char* user;
    const char* password;
    const char* file;
};

class DdnsAccountFile : public Ddns, public ::testing::WithParamInterface<AccountFileCase> {};

// The command is the same for every account, which shows that no part of the name or password gets
// into it.
TEST_P(DdnsAccountFile, HoldsTheAccountOnOneLine) {
    const AccountFileCase& c = GetParam();
    set_cfg("ddns_user_name", c.user);
    set_cfg("ddns_password", c.password);
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(after_kills({ez_ipupdate()})));
    EXPECT_EQ(file("/etc/ez-ipupdate.conf"), c.file);
    EXPECT_EQ(mode_of("/etc/ez-ipupdate.conf"), 0600u);
}

// The longest password has 63 characters with nothing to escape, which is just within the limit. A
// literal is split after \x01 where the next character is a hex digit, as in "a:b": otherwise the
// compiler would read that digit as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Accounts, DdnsAccountFile,
    ::testing::Values(AccountFileCase{"plain", "user", "secret", "user=user\x01secret\n"},
                      AccountFileCase{"shell_characters", "a'b", "p$(reboot)`x`\"\\",
                                      "user=a'b\x01p$(reboot)`x`\"\\\n"},
                      AccountFileCase{"the_file_s_own_characters", "me=you", "a:b=c#d",
                                      "user=me=you\x01"
                                      "a:b=c#d\n"},
                      AccountFileCase{"spaces_kept", " u ", " p w ", "user= u \x01 p w \n"},
                      AccountFileCase{"empty_password", "user", "", "user=user\x01\n"},
                      AccountFileCase{"longest_password", "user",
                                      "012345678901234567890123456789012345678901234567890123456789012",
                                      "user=user\x01"
                                      "012345678901234567890123456789012345678901234567890123456789012\n"}),
    sys::testing::case_name());

TEST_F(Ddns, EzIpupdateConfigurationReplacesTheLastOne) {
    put("/etc/ez-ipupdate.conf",
        "user=old\x01"
        "account\nhost=elsewhere.example\n");
    // The old file is readable by everyone. The new one must have mode 0600 and not inherit this,
    // and the old host line must be gone as well.
    sys::chmod("/etc/ez-ipupdate.conf", 0644);
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_EQ(file("/etc/ez-ipupdate.conf"), "user=user\x01pa$$\n");
    EXPECT_EQ(mode_of("/etc/ez-ipupdate.conf"), 0600u);
}

TEST_F(Ddns, EzIpupdateDoesNotStartWithoutItsWholeConfiguration) {
    // Makes a folder with something in it at the file's own path, so the configuration cannot be
    // put there and the write fails.
    sys::mkdir_p("/etc/ez-ipupdate.conf/in-the-way");
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kKills));
    // The this-> is needed: the new local variable already hides the member inside its own
    // initializer.
    const std::string console = this->console.take();
    EXPECT_THAT(console, HasSubstr("ddns: cannot write /etc/ez-ipupdate.conf"));
    EXPECT_THAT(console, Not(HasSubstr("pa$$")));
}

// A refused account (status 14) stops the other providers until the status changes, but never the
// maker's own service; the maker's name is matched in any case.
struct BlockCase {
    const char* what;
    const char* provider;
    const char* status;
    Lines runs;
};

class DdnsBlocked : public Ddns, public ::testing::WithParamInterface<BlockCase> {};

// With no ddns_cache set an update is due, so only the status can hold back the dyndns client. For
// example "14\n" is read up to the line break as 14, a refused account, while 3 lets the client
// run. The maker's branch is taken before the status is read.
TEST_P(DdnsBlocked, RefusedAccountsStopTheOtherProviders) {
    set_cfg("ddns_service_provider", GetParam().provider);
    put("/tmp/ddns_update.log", GetParam().status);
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(after_kills(GetParam().runs)));
}

INSTANTIATE_TEST_SUITE_P(
    Status, DdnsBlocked,
    ::testing::Values(
        BlockCase{"dyndns_14", "dyndns", "14\n", {}}, BlockCase{"dyndns_9", "dyndns", "9\n", {}},
        BlockCase{"dyndns_16", "dyndns", "16\n", {}}, BlockCase{"dyndns_3", "dyndns", "3\n", {ez_ipupdate()}},
        BlockCase{"maker_14", "QUORVEL", "14\n", {"/usr/sbin/Quorvel_ddns update 'eth3'&"}},
        BlockCase{"maker_lower_case", "quorvel", "", {"/usr/sbin/Quorvel_ddns update 'eth3'&"}}),
    sys::testing::case_name());

// Values reach the client as one word, or not at all: a refused one is named on the console, nothing
// runs and the due check's state is kept for the next run.
struct RefusedCase {
    const char* what;
    const char* key;
    const char* value;
    const char* said;
};

class DdnsRefused : public Ddns, public ::testing::WithParamInterface<RefusedCase> {};

// Each row spoils one value of a good account. read_account refuses it before run_client is
// reached, so neither the configuration file nor the due check is touched.
TEST_P(DdnsRefused, NothingRuns) {
    set_cfg("wan_mode", "pppoe");  // an update would be due
    set_cfg(GetParam().key, GetParam().value);
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray(kKills));
    const std::string console = this->console.take();
    EXPECT_THAT(console, HasSubstr(GetParam().said));
    // The long and the broken passwords both begin with pa$$, so this catches a message that
    // prints a refused secret.
    EXPECT_THAT(console, Not(HasSubstr("pa$$")));
    // ddns_update_due would have stored pppoe here. The old value shows that the change of mode is
    // still waiting for the next run.
    EXPECT_EQ(cfg("ddns_wan_mode"), "dhcpc");
    EXPECT_FALSE(exists("/etc/ez-ipupdate.conf"));
}

// The console shows a control character as '?', so a line break in a value cannot forge a line
// there. The agent counts with its prefix: 10 characters of "Quorvel - " and 61 digits make 71,
// over the limit of 63.
INSTANTIATE_TEST_SUITE_P(
    Values, DdnsRefused,
    ::testing::Values(RefusedCase{"host_with_command", "ddns_host_name", "a;reboot",
                                  "ddns_host_name \"a;reboot\" refused"},
                      RefusedCase{"host_as_option", "ddns_host_name", "-w", "ddns_host_name \"-w\" refused"},
                      RefusedCase{"interface", "wan_ifname", "eth3 -x", "wan_ifname \"eth3 -x\" refused"},
                      RefusedCase{"long_password", "ddns_password",
                                  "pa$$0123456789012345678901234567890123456789012345678901234567890",
                                  "ddns_password refused"},
                      RefusedCase{"user_with_line_break", "ddns_user_name", "user\nhost=evil.example",
                                  "ddns_user_name \"user?host=evil.example\" refused: a control character"},
                      RefusedCase{"user_with_the_account_split", "ddns_user_name",
                                  "us\x01"
                                  "er",
                                  "ddns_user_name \"us?er\" refused: a control character"},
                      RefusedCase{"password_with_line_break", "ddns_password", "pa$$\nwildcard",
                                  "ddns_password refused: a control character"},
                      RefusedCase{"long_agent", "product_name",
                                  "0123456789012345678901234567890123456789012345678901234567890",
                                  "product_name \"Quorvel - 0123"}),
    sys::testing::case_name());

TEST_F(Ddns, PeanutHullRecordsThisRunsStatusOnly) {
    set_cfg("ddns_service_provider", "peanuthull");
    set_cfg("ddns_peanuthull_user_name", "ph");
    set_cfg("ddns_peanuthull_password", "ph$pw");
    set_cfg("ddns_peanuthull_server", "ph.isp.lab");
    // The recorded address is not eth3's, so the update is due and the client is started.
    set_cfg("ddns_cache", "100.64.0.7:1699000000:3");
    put("/tmp/ddns_update.log", "3\n");  // the last run's success
    put("/tmp/ddns.cache", "1699000000,100.64.0.7\n");
    EXPECT_EQ(start_ddns_update(), 0);
    // The client wrote nothing within the wait: no success is recorded for it.
    EXPECT_THAT(
        runner.commands,
        ElementsAreArray(after_kills({"/usr/sbin/updatednsip 'ph.isp.lab' 6060 \"ph\" \"ph\\$pw\" &"})));
    EXPECT_THAT(console.take(), HasSubstr("fail to open logfile"));
    EXPECT_EQ(cfg("ddns_cache"), "100.64.0.7:1699000000:3");
    // start_ddns_update empties this file before the client runs. ddns_up then returns early for
    // lack of a status file, so it neither fills nor removes it.
    EXPECT_EQ(file("/tmp/ddns.cache"), "");
}

TEST_F(Ddns, NoipMakesItsConfigurationThenStarts) {
    set_cfg("ddns_service_provider", "noipdns");
    set_cfg("ddns_noip_user_name", "nu");
    set_cfg("ddns_noip_password", "n$p");
    // A process list without noip2 ends the kill loop at its first look, so no killall of noip2
    // comes from there.
    runner.answer("/sbin/ps", "  1 root init\n");
    // noip2 counts as running at every look, but its configuration file does not appear. So one
    // look is followed by five rounds of a one-second sleep, a look and a SIGUSR1, and then
    // ddns_run_noip gives up before its last command.
    runner.answer("ps | grep noip2", "  9 root /usr/sbin/noip2 -C\n");
    EXPECT_EQ(start_ddns_update(), 0);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(after_kills(
                    {"/sbin/ps", "/usr/sbin/rm /etc/no-ip2.conf",
                     "/usr/sbin/noip2 -C -I 'eth3' -u \"nu\" -p \"n\\$p\" -U 1440 -Y", "ps | grep noip2",
                     "ps | grep noip2", "/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1", "ps | grep noip2",
                     "/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1", "ps | grep noip2",
                     "/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1", "ps | grep noip2",
                     "/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1", "ps | grep noip2",
                     "/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1"})));
    EXPECT_EQ(clock.slept_us / 1000000, 8u);  // 3 s, then five polls of 1 s
}

TEST_F(Ddns, NoipStartsAtOnceWhenItsConfigurationIsThere) {
    set_cfg("ddns_service_provider", "noipdns");
    // The runner records the rm without deleting anything, so the file is still there after the
    // 3-second wait, as if the client had just made it. That skips the polling and leads straight
    // to the start.
    put("/etc/no-ip2.conf", "made by the client");
    // Called directly, so there are no kills before it. The interface must come already quoted,
    // because the function puts it into the command as it is.
    ddns_run_noip("/usr/sbin/noip2", "nu", "np", "'eth3'");
    EXPECT_THAT(runner.commands, ElementsAre("/sbin/ps", "/usr/sbin/rm /etc/no-ip2.conf",
                                             "/usr/sbin/noip2 -C -I 'eth3' -u \"nu\" -p \"np\" -U 1440 -Y",
                                             "/usr/sbin/noip2 &"));
}

struct UpCase {
    const char* what;
    const char* provider;
    const char* status;
    const char* cache_file;  // left by the client; nullptr: none
    const char* want_cache;
    const char* want_usb;
};

class DdnsUp : public Ddns, public ::testing::WithParamInterface<UpCase> {};

TEST_P(DdnsUp, RecordsCommitsAndRestartsTheSchedule) {
    const UpCase& c = GetParam();
    set_cfg("ddns_service_provider", c.provider);
    set_cfg("ddns_cache", "1.1.1.1:1:3");
    put("/tmp/ddns_update.log", c.status);
    if (c.cache_file) put("/tmp/ddns.cache", c.cache_file);
    EXPECT_EQ(rc_ddns({"up"}), 0);
    EXPECT_EQ(cfg("ddns_cache"), c.want_cache);
    EXPECT_EQ(cfg("qvl_ddns_usb"), c.want_usb);
    // The line breaks on both sides make this match the whole line, so an empty record must be
    // saved as an empty value too.
    EXPECT_THAT(flash(), HasSubstr(std::string("\nddns_cache=") + c.want_cache + "\n"));
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/svcmux/rc_schedule restart"));
}

// For dyndns the time comes from the client's file, 1699999000, and for noip and peanuthull from
// the clock, 1700000000. A time of 1000 lies before 2000 and becomes 0. An address with a port is
// not a plain IPv4 address and is dropped, which leaves ":1699999000:3". The maker counts only 200
// as success, so 3, a success for the others, empties its record.
INSTANTIATE_TEST_SUITE_P(
    Providers, DdnsUp,
    ::testing::Values(
        UpCase{"dyndns_success_uses_its_cache", "dyndns", "3\n", "1699999000,100.64.0.100\n",
               "100.64.0.100:1699999000:3", ""},
        UpCase{"dyndns_clock_unset", "dyndns", "3\n", "1000,100.64.0.100\n", "100.64.0.100:0:3", ""},
        UpCase{"dyndns_cache_without_an_address", "dyndns", "3\n", "1699999000,100.64.0.100:8245\n",
               ":1699999000:3", ""},
        UpCase{"noip_success_writes_the_cache", "noipdns", "11\n", nullptr, "100.64.0.100:1700000000:11", ""},
        UpCase{"peanut_success", "peanuthull", "10\n", nullptr, "100.64.0.100:1700000000:10", ""},
        UpCase{"dyndns_failure", "dyndns", "14\n", "1699999000,100.64.0.100\n", "", ""},
        UpCase{"maker_success", "Quorvel", "200\n", "1699999000,100.64.0.100\n",
               "100.64.0.100:1699999000:200", "enable"},
        UpCase{"maker_failure", "QUORVEL", "3\n", "1699999000,100.64.0.100\n", "", ""}),
    sys::testing::case_name());

// Without a status nothing is known about the run, so ddns_up returns before it changes the record
// or restarts the schedule.
TEST_F(Ddns, UpWithoutStatusFileKeepsTheCache) {
    set_cfg("ddns_cache", "1.1.1.1:1699000000:3");
    EXPECT_EQ(ddns_up(), -1);
    EXPECT_THAT(console.take(), HasSubstr("fail to open logfile"));
    EXPECT_EQ(cfg("ddns_cache"), "1.1.1.1:1699000000:3");
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(Ddns, MakerSuccessShowsTheDisplay) {
    set_cfg("ddns_service_provider", "QUORVEL");
    put("/tmp/ddns_update.log", "200\n");
    EXPECT_EQ(ddns_up(), 0);
    EXPECT_EQ(cfg("need_show_displayone"), "1");
}

TEST_F(Ddns, FailureRemovesTheCacheFile) {
    // 4 is not among the success statuses 3, 10 and 11, so the record is forgotten and the cache
    // file goes with it.
    put("/tmp/ddns_update.log", "4\n");
    put("/tmp/ddns.cache", "1699999000,100.64.0.100\n");
    EXPECT_EQ(ddns_up(), 0);
    EXPECT_FALSE(exists("/tmp/ddns.cache"));
}

// One record is spread over two files: the status goes alone into the log, and the time and
// address change places, from "address:time" to "time,address".
TEST_F(Ddns, InitRebuildsTheFilesFromTheCache) {
    set_cfg("ddns_cache", "100.64.0.100:1699999000:3");
    EXPECT_EQ(rc_ddns({"init"}), 0);
    EXPECT_EQ(file("/tmp/ddns_up_time"), "0\n");
    EXPECT_EQ(file("/tmp/ddns_update.log"), "3\n");
    EXPECT_EQ(file("/tmp/ddns.cache"), "1699999000,100.64.0.100\n");
}

struct InitSkipCase {
    const char* what;
    const char* enable;
    const char* cache;
    const char* said;
};

class DdnsInitSkips : public Ddns, public ::testing::WithParamInterface<InitSkipCase> {};

// The console text tells the cases apart: the disabled one stops at the setting, the others only
// after the init message, at a record that is missing or has time 0.
TEST_P(DdnsInitSkips, NoFiles) {
    set_cfg("ddns_enable", GetParam().enable);
    set_cfg("ddns_cache", GetParam().cache);
    EXPECT_EQ(ddns_init(), 0);
    EXPECT_FALSE(exists("/tmp/ddns_up_time"));
    EXPECT_FALSE(exists("/tmp/ddns.cache"));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().said));
}

// The disabled row has a complete record, so only the setting can be what stops it.
INSTANTIATE_TEST_SUITE_P(Cache, DdnsInitSkips,
                         ::testing::Values(InitSkipCase{"disabled", "0", "1.2.3.4:1699999000:3",
                                                        "+++ddns is disable, not need init++++"},
                                           InitSkipCase{"never_updated", "1", "", "+++++++++++++++ddns init"},
                                           InitSkipCase{"clock_unset", "1", "1.2.3.4:0:3",
                                                        "+++++++++++++++ddns init"}),
                         sys::testing::case_name());

// Two calls but one command: the second call, with DDNS off, only prints its message.
TEST_F(Ddns, RegisterOnlyWhenEnabled) {
    EXPECT_EQ(rc_ddns({"register"}), 0);
    set_cfg("ddns_enable", "0");
    EXPECT_EQ(rc_ddns({"register"}), 0);
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/Quorvel_ddns create_accounts"));
    EXPECT_THAT(console.take(), HasSubstr("+++ddns is disable++++"));
}

// The provider is compared exactly, so "DynDNS" gets the one-day interval, unlike the maker's
// name, which matches in any case.
TEST(DdnsInterval, DyndnsAloneWaits28Days) {
    EXPECT_EQ(get_ddns_update_interval("dyndns"), 2419200);
    EXPECT_EQ(get_ddns_update_interval("DynDNS"), 86400);
    EXPECT_EQ(get_ddns_update_interval("qdns"), 86400);
    EXPECT_EQ(get_ddns_update_interval(""), 86400);
}

struct ParseCase {
    const char* what;
    const char* text;
    bool parsed;
    const char* address;
    long time;
    int status;
};

class DdnsCacheText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DdnsCacheText, AddressTimeStatus) {
    auto r = ddns::parse_cache(GetParam().text);
    ASSERT_EQ(r.has_value(), GetParam().parsed);
    // A text without ':' gives no record, so there are no fields to read.
    if (!r) return;
    EXPECT_EQ(r->address, GetParam().address);
    EXPECT_EQ(r->time, GetParam().time);
    EXPECT_EQ(r->status, GetParam().status);
}

// An IPv6 address is cut at its first ':'. That leaves "2001" as the address and "db8::1" as the
// rest, where no number can be read, so the time is 0 and the status keeps its default 0. Without
// a second ':' the status is 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, DdnsCacheText,
    ::testing::Values(ParseCase{"whole", "1.2.3.4:1700000000:3", true, "1.2.3.4", 1700000000, 3},
                      ParseCase{"no_colon", "1.2.3.4", false, "", 0, 0},
                      ParseCase{"empty", "", false, "", 0, 0},
                      ParseCase{"long_address_read_whole", "2001:db8::1", true, "2001", 0, 0},
                      ParseCase{"address_over_19", "123456789012345678901234:5:6", true,
                                "123456789012345678901234", 5, 6},
                      ParseCase{"no_status", "1.2.3.4:77", true, "1.2.3.4", 77, 0}),
    sys::testing::case_name());

struct UsageCase {
    const char* what;
    std::vector<const char*> words;
};

class DdnsUsage : public ::testing::TestWithParam<UsageCase> {};

// A missing word and an unknown one end alike, with the usage on standard output and -1. The
// actions up, init and register used above are not part of this text.
TEST_P(DdnsUsage, PrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(platform::testing::run_applet(ddns_main, "rc_ddns", GetParam().words), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ddns [start | restart]\n");
}

INSTANTIATE_TEST_SUITE_P(Actions, DdnsUsage,
                         ::testing::Values(UsageCase{"missing", {}}, UsageCase{"unknown", {"stop"}}),
                         sys::testing::case_name());

}  // namespace
