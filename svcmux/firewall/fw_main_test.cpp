/*
 * Runs the firewall applet against a simulated device and checks what it leaves behind: the rule
 * script, the commands it ran, the stored records and the console text. A test sets up
 * configuration and interfaces, calls rc_firewall with the words of a command line, then compares
 * the script with literal lines or golden files. Several tests run the applet twice, because the
 * second run depends on the records of the first. Runs that must not affect the test process go
 * into a child, whose changes to the device's files the parent can still read.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

#include "common/sys/sys.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Fills the wan_ip placeholder of the golden file with WAN 1's address on the simulated device.
const sys::testing::golden_values kWan1 = {{"wan_ip", "10.0.0.2"}};

class Firewall : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    // The event last recorded for a WAN; the tests take 0 as none recorded.
    int event(int w) const { return nv_get_int("firewall", "wan_event_", w); }
};

// Words after the applet name.
struct IgnoredCase {
    const char* what;
    std::vector<const char*> words;
};

class IgnoredActions : public Firewall, public ::testing::WithParamInterface<IgnoredCase> {};

// The dispatcher refuses these words before it opens a script, so an earlier script stays at its
// name untouched. The applet still returns 0.
TEST_P(IgnoredActions, LeaveTheScriptAndRunNothing) {
    put("/tmp/rule", "previous\n");
    EXPECT_EQ(rc_firewall(GetParam().words), 0);
    EXPECT_EQ(file("/tmp/rule"), "previous\n");
    EXPECT_THAT(runner.commands, IsEmpty());
}

// Each case fails a different test of the dispatcher: no word, a first word without characters, a
// word missing from the table, and a word that differs from "wan" in case only.
const IgnoredCase kIgnored[] = {
    {"no action", {}},
    {"empty action", {""}},
    {"unknown action", {"bogus"}},
    {"action of another case", {"WAN"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, IgnoredActions, ::testing::ValuesIn(kIgnored), sys::testing::case_name());

class UsageErrors : public Firewall, public ::testing::WithParamInterface<IgnoredCase> {};

// The child's error output is captured apart from the test's own. The lambda gives 1 if a command
// was recorded, which the status check then reports.
TEST_P(UsageErrors, SayErrorUsageAndRunNothing) {
    const auto run = sys::testing::run_in_child([this] {
        rc_firewall(GetParam().words);
        return runner.commands.empty() ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0) << "a command ran";
    EXPECT_EQ(run.err, "error usage!\n");
    EXPECT_EQ(event(1), 0);
}

// The last case shows that an event word must match whole: "upp" is not taken as "up".
const IgnoredCase kUsage[] = {
    {"negative WAN", {"wan", "-1"}},
    {"negative WAN with an event", {"wan", "-1", "up"}},
    {"unknown event", {"wan", "1", "upp"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, UsageErrors, ::testing::ValuesIn(kUsage), sys::testing::case_name());

TEST_F(Firewall, WanUpRecordsTheEventAndAddsTheFamilies) {
    EXPECT_EQ(rc_firewall({"wan", "1", "up"}), 0);
    EXPECT_EQ(event(1), FW_EVENT_UP);
    EXPECT_THAT(script(),
                ElementsAreArray(sys::testing::golden_lines("svcmux/firewall/testdata/wan1_up.txt", kWan1)));
    // The handlers run the schedule and syslogd restarts directly while they write the script, so
    // the script itself comes last.
    EXPECT_THAT(runner.commands, ElementsAre("/usr/sbin/rc schedule restart",
                                             "/usr/sbin/svcmux/rc_syslogd restart", "/bin/sh /tmp/rule"));
    EXPECT_THAT(console.take(), HasSubstr("fw new event 1\n"));
}

TEST_F(Firewall, SecondUpDeletesWhatTheFirstAddedWithTheOldAddress) {
    rc_firewall({"wan", "1", "up"});
    interfaces.set_ipv4("eth3", "10.0.0.9", "255.255.255.0");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), ElementsAreArray(
                              sys::testing::golden_lines("svcmux/firewall/testdata/wan1_up_again.txt",
                                                         {{"old_ip", "10.0.0.2"}, {"wan_ip", "10.0.0.9"}})));
}

TEST_F(Firewall, UpOfAWanThatIsDownKeepsThePreviousEvent) {
    rc_firewall({"wan", "1", "down"});
    // An uptime of 0 makes the WAN count as down, so the "up" is not believed and the recorded
    // "down" stands.
    set_rt("wan", "uptime_", 1, "0");
    rc_firewall({"wan", "1", "up"});
    EXPECT_EQ(event(1), FW_EVENT_DOWN);
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -F FWD_VPN"));
}

// WAN number 0 addresses all WANs. WAN 1 has uptime 0 and keeps its old event, WAN 2 has no uptime
// set here and records nothing, and WAN 3 with uptime 50 becomes up.
TEST_F(Firewall, EventForAllWansIsJudgedPerWan) {
    nv_set_int("firewall", "wan_event_", 1, FW_EVENT_DOWN);
    set_rt("wan", "uptime_", 1, "0");
    set_rt("wan", "uptime_", 3, "50");
    rc_firewall({"wan", "0", "up"});
    EXPECT_EQ(event(1), FW_EVENT_DOWN);
    EXPECT_EQ(event(2), 0);
    EXPECT_EQ(event(3), FW_EVENT_UP);
}

TEST_F(Firewall, DemandUpIsRecordedOnlyForAWanArmedOnDemand) {
    rc_firewall({"wan", "1", "demand_up"});
    EXPECT_EQ(event(1), 0);
    set_rt("wan", "demand_up_", 1, "1");
    set_rt("wan", "demand_remote_", 1, "10.64.64.64");
    rc_firewall({"wan", "1", "demand_up"});
    EXPECT_EQ(event(1), FW_EVENT_DEMAND_UP);
    // Masquerading and the DNS relay's demand variant; the other families only delete.
    EXPECT_THAT(
        script(),
        ElementsAre("/usr/sbin/iptables -t nat -A POST_NAT -o eth3 -j MASQUERADE",
                    "/usr/sbin/iptables -t nat -N DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -A DNS_RELAY -i group1 -j DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -A DNS_RELAY_1 -d 192.168.1.1 -j DNAT --to 10.64.64.64",
                    "/usr/sbin/iptables -F FWD_VPN"));
}

TEST_F(Firewall, SecondWanGetsOnlyMasquerading) {
    nv_set("wan", "wanif_", 2, "apcli0");
    nv_set("wan", "uptime_", 2, "10");
    nvram_set("fw_nat2", "1");
    rc_firewall({"wan", "2", "up"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -t nat -A POST_NAT -o apcli0 -j MASQUERADE"));
}

// An empty script is still run: the applet skips the run only when the dispatch or the journal
// fails, not when no rule was written.
TEST_F(Firewall, BridgeWanGetsNothing) {
    nv_set("wan", "wan_mode_", 1, "bridge");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), IsEmpty());
    EXPECT_THAT(runner.commands, ElementsAre("/bin/sh /tmp/rule"));
}

// The group action carries no event of its own; it works from the one the first run recorded. It
// deletes and adds the CNAPT rules again but must leave masquerading, which belongs to the WAN
// pass, alone.
TEST_F(Firewall, GroupReappliesWithTheRecordedEvent) {
    rc_firewall({"wan", "1", "up"});
    rc_firewall({"group", "1"});
    const fw::testing::lines lines = script();
    EXPECT_THAT(
        lines,
        Contains("/usr/sbin/iptables -t nat -D POST_CNAPT -o eth3 -j CNAPT --dir out --eaddr 10.0.0.2"));
    EXPECT_THAT(
        lines,
        Contains("/usr/sbin/iptables -t nat -A POST_CNAPT -o eth3 -j CNAPT --dir out --eaddr 10.0.0.2"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("POST_NAT"))));
}

TEST_F(Firewall, GroupTwoRunsAnEmptyScript) {
    rc_firewall({"group", "2"});
    EXPECT_THAT(script(), IsEmpty());
    EXPECT_THAT(runner.commands, ElementsAre("/bin/sh /tmp/rule"));
}

TEST_F(Firewall, StartIsInitThenGroupsThenWans) {
    nv_set_int("firewall", "wan_event_", 1, FW_EVENT_UP);
    rc_firewall({"start"});
    const fw::testing::lines init =
        sys::testing::golden_lines("svcmux/firewall/testdata/init.txt", {{"mac_block_group", "1"}});
    const fw::testing::lines lines = script();
    // Must hold before the next line, which takes init.size() elements from the front of the
    // script.
    ASSERT_GT(lines.size(), init.size());
    EXPECT_THAT(fw::testing::lines(lines.begin(), lines.begin() + init.size()), ElementsAreArray(init));
    // The group pass adds the CNAPT set; the WAN pass deletes and adds it again.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "/usr/sbin/iptables -t nat -A POST_CNAPT -o eth3 -j CNAPT --dir out --eaddr 10.0.0.2"),
        2);
    // The outbound and forward passes of the group restart the schedule (the WAN's forwards are the
    // group's, already written); the SPI pass of each restarts syslogd for the default WAN; the group's
    // MAC block tells the access-log daemon.
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/rc schedule restart", "/usr/sbin/rc schedule restart",
                            "/usr/sbin/svcmux/rc_syslogd restart", "/usr/bin/killall -14 access_logd",
                            "/usr/sbin/svcmux/rc_syslogd restart", "/bin/sh /tmp/rule"));
}

// The script is written and its records reach the store, here the masquerading interface eth3,
// though no shell runs it. Forwarding keeps its value too, as it is only switched off around a
// script run.
TEST_F(Firewall, SaveWritesTheRecordsAndRunsNothing) {
    nv_set_int("firewall", "wan_event_", 1, FW_EVENT_UP);
    rc_firewall({"save"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -A POST_NAT -o eth3 -j MASQUERADE"));
    EXPECT_EQ(rt("firewall", "masq_", 1), "eth3");
    EXPECT_THAT(runner.commands, Not(Contains("/bin/sh /tmp/rule")));
    EXPECT_EQ(file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

// A link planted at the script's name must be replaced, not written through: its target keeps its
// text, and the name becomes a regular file. The mask 077 checks that group and others have no
// access bits.
TEST_F(Firewall, ScriptLeftAtTheNameByAnotherIsReplacedByOurs) {
    ASSERT_EQ(sys::symlink("/etc/shadow", "/tmp/rule"), 0);
    put("/etc/shadow", "secret\n");
    rc_firewall({"group", "2"});
    EXPECT_EQ(file("/etc/shadow"), "secret\n");
    struct stat st {};
    ASSERT_EQ(sys::lstat("/tmp/rule", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(Firewall, RuleTextIsCutAt1004Characters) {
    ASSERT_TRUE(fw_rule("x") < 0) << "no script is open outside a run";
    // Through a run: a handler's over-long rule is cut, never overflows its line.
    nvram_set("lan_ipaddr", std::string(2000, '1').c_str());
    rc_firewall({"group", "1"});
    // 19 is the length of "/usr/sbin/iptables " with its blank, so a whole line has at most 1023
    // characters.
    for (const std::string& line : script()) EXPECT_LE(line.size(), 19u + 1004u);
}

// A runner that checks, while the script runs, that forwarding is off and the run's lock is held,
// then fails the way a killed shell would.
class failing_script_runner final : public sys::command_runner {
  public:
    // Takes the place of the current runner for the life of the object; the destructor puts the
    // former one back.
    failing_script_runner() : previous_(sys::set_runner(this)) {}
    ~failing_script_runner() override { sys::set_runner(previous_); }

    void run(const std::string& command) override {
        forwarding_during = sys::read_file("/proc/sys/net/ipv4/ip_forward").value_or("");
        // A second open of the lock file has its own file description, so flock conflicts with the
        // run's lock even inside one process. EWOULDBLOCK tells a held lock from another failure.
        const int fd = sys::open("/var/lock/firewall_lock", O_RDWR);
        lock_held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        // The first command of any kind throws, so the test needs an action whose first command is
        // the script, as with init.
        throw std::runtime_error("script failed: " + command);
    }
    int read(const std::string&, std::string&) override { return -1; }
    int signal(pid_t, int) override { return -1; }
    void reboot() override {}
    void syslog(int, const std::string&) override {}

    std::string forwarding_during;
    bool lock_held = false;

  private:
    sys::command_runner* previous_;
};

// The exception leaves through run_script, where the destructor of the forwarding guard must
// switch forwarding on again. Reading "0" during the run and "1" afterwards proves both halves.
TEST_F(Firewall, ForwardingIsOffUnderTheLockWhileTheScriptRunsAndRestoredWhenItFails) {
    failing_script_runner failing;
    EXPECT_THROW(rc_firewall({"init"}), std::runtime_error);
    EXPECT_EQ(failing.forwarding_during, "0\n");
    EXPECT_TRUE(failing.lock_held);
    EXPECT_EQ(file("/proc/sys/net/ipv4/ip_forward"), "1\n");
    EXPECT_FALSE(exists("/tmp/ip_forward_saved"));
}

// A file system that fills while the script is written: no file of the process may grow past 1024
// bytes, which every script below outgrows and the stores do not reach.
void fill_file_system_at_1024_bytes() {
    // With the signal ignored, a write past the limit fails with an error the applet can see,
    // instead of killing the process. The hard limit is lowered as well, so this belongs in a
    // child process only.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit file sizes");
}

// The undo records of the rules in force, without the NAPT entries' snapshot (those entries are edited
// directly, whether the script runs or not).
fw::testing::lines rule_records(const std::string& section) {
    fw::testing::lines records = sys::testing::text_lines(section);
    std::erase_if(records, [](const std::string& line) { return line.starts_with("cnapt_"); });
    return records;
}

class CutScripts : public Firewall, public ::testing::WithParamInterface<IgnoredCase> {};

// The first run sets the rules in force for 10.0.0.2. The second, with its script cut, must leave
// those records unchanged, because the kernel still has those rules and the next run deletes them
// by their recorded text.
TEST_P(CutScripts, AreRemovedUnrunKeepingTheRecordsOfTheRulesInForceAndForwarding) {
    rc_firewall({"wan", "1", "up"});
    const fw::testing::lines in_force = rule_records(file("/tmp/nv/firewall"));
    // Makes sure that there are records to compare; two empty lists would be equal too.
    ASSERT_THAT(in_force, Contains("hairpin_1=192.168.1.1/24:10.0.0.2"));
    // A run that got to write its script would record the rules of the new address.
    interfaces.set_ipv4("eth3", "10.0.0.9", "255.255.255.0");
    const auto run = sys::testing::run_in_child([this] {
        fill_file_system_at_1024_bytes();
        // The child inherits the commands of the first run, which include a script run, so the
        // list is emptied before counting.
        runner.commands.clear();
        rc_firewall(GetParam().words);
        return std::ranges::count(runner.commands, "/bin/sh /tmp/rule") == 0 ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0) << "the cut script ran";
    EXPECT_FALSE(exists("/tmp/rule"));
    EXPECT_EQ(rule_records(file("/tmp/nv/firewall")), in_force);
    // The NAPT snapshot does move to the new address: its entries are edited while the handler
    // runs, before the script is found to be cut.
    EXPECT_EQ(rt("firewall", "cnapt_wanip_", 1), "10.0.0.9");
    EXPECT_EQ(file("/proc/sys/net/ipv4/ip_forward"), "1\n");
    EXPECT_THAT(
        console.take(),
        HasSubstr("firewall: /tmp/rule could not be written whole; not run, the rules in force are kept\n"));
}

// A new case must write a script of more than 1024 bytes. Group 2, for one, writes an empty script
// and would not be cut.
const IgnoredCase kCut[] = {
    {"restart", {"restart"}},
    {"WAN up", {"wan", "1", "up"}},
    {"group", {"group", "1"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CutScripts, ::testing::ValuesIn(kCut), sys::testing::case_name());

}  // namespace
