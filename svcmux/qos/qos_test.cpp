/*
 * Runs the QoS applet and its functions on a test device and compares the recorded commands, the
 * written files and the console text. Each test sets the device's settings and runtime values
 * first, mostly through wan_up_on_eth3, which also redirects the module's channel to a plain file
 * so that the netlink messages can be read back as bytes. Start, restart and stop are tied
 * together by the runtime value qos_wanif_, which start writes and stop reads. Later tables cover
 * the uplink rate, and the last tests the class rates and the usage text.
 */
#include "svcmux/qos/qos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"
#include "svcmux/applets.h"
#include "svcmux/qos/qos_rules.h"

namespace {

using ::platform::testing::run_applet;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// wan_up_on_eth3 names this path in the vendor file, so the messages meant for the module end up
// where a test can read them.
constexpr const char* kChannel = "/tmp/lab/priority";

// A router whose WAN 1 is up on eth3, with the module files of the lab.
void wan_up_on_eth3(const platform::testing::device& dev) {
    // Both names are the same here; a test that needs other values must set them after calling
    // this function.
    dev.set_rt("wan", "wanif_", 1, "eth3");
    dev.set_rt("wan", "wan_l2if_", 1, "eth3");
    dev.put("/etc/vendor_files", std::string("priority_channel=") + kChannel + "\nqos=/tmp/lab/qos\n");
    dev.put("/tmp/lab/qos", "");
    dev.put("/proc/sys/net/netfilter/nf_conntrack_acct", "0\n");
    // The vendor file has just been written, so it must be read again before its paths count.
    reread_vendor_files();
}

// Puts 0x01 between records and none before the first, as a stored list has it; two records a and
// b give a, 0x01, b.
std::string rule_list(std::initializer_list<std::string> records) {
    std::string list;
    for (const std::string& r : records) list += (list.empty() ? "" : "\x01") + r;
    return list;
}

// Built from iterators because the messages contain zero bytes, at which a C string would end.
std::string bytes_of(const std::vector<uint8_t>& m) {
    return std::string(m.begin(), m.end());
}

// 10 M is 10 * 1024 = 10240 kbit/s. The four classes get 45, 30, 15 and 10 percent of it: 4608,
// 3072, 1536 and 1024, which add up to the full rate.
const sys::testing::golden_values kEth3Rate10M = {{"IF", "eth3"},  {"L2", "eth3"},  {"RATE", "10240"},
                                                  {"R10", "4608"}, {"R20", "3072"}, {"R30", "1536"},
                                                  {"R40", "1024"}};

TEST(QosStart, BuildsTheTreeSendsTheRulesAndMarks) {
    platform::testing::device dev{{"wan_mode", "dhcpc"},     {"qos_enable", "1"},
                                  {"bwcontrol_enable", "1"}, {"qos_uplink_rate", "10"},
                                  {"qos_rate_unit", "M"},    {"l7_proto", "x"}};
    // The literals are split after each 0x02 that a digit follows: a hex escape takes in as many
    // hex digits as it finds, so "\x021" would be one character, not two. The first record gives
    // LAN port 1 priority 2, the second sets the ICMP priority to 1.
    dev.set_cfg("apply_qos_rules", rule_list({"4\x02lan\x02"
                                              "1\x02\x02"
                                              "2",
                                              "0\x02ping\x02icmp\x02"
                                              "0+0\x02"
                                              "1"}));
    wan_up_on_eth3(dev);

    EXPECT_EQ(run_applet(qos_main, "rc_qos", {"start"}), 0);

    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/qos/testdata/start.txt", kEth3Rate10M)));
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    // The order matters: hello first, then the reset that clears the old rules, then the new ones.
    // The ICMP record adds no message, since it yields a priority and no rule.
    EXPECT_EQ(dev.file(kChannel), bytes_of(qos::hello_message(pid)) +
                                      bytes_of(qos::rule_message(qos::reset_rule(), pid)) +
                                      bytes_of(qos::rule_message(qos::port_rule(1, 2), pid)));
    EXPECT_EQ(dev.file("/tmp/lab/qos"), "1,\n");
    EXPECT_EQ(dev.file("/proc/sys/net/netfilter/nf_conntrack_acct"), "1\n");
    // The interface and the ICMP priority are kept together, so that a later stop can remove the
    // same marks.
    EXPECT_EQ(dev.rt("firewall", "qos_wanif_", 0), "eth3:1");
    // Start has to clear this setting; the test gave it the value x beforehand.
    EXPECT_EQ(dev.cfg("l7_proto"), "");
    EXPECT_THAT(dev.console.take(), HasSubstr("<rc> qos_init: rate up=10240 \n"));
}

struct IcmpCase {
    const char* what;
    const char* priority;  // of the ICMP record
    const char* rule;      // nullptr: no ICMP rule
};

const IcmpCase kIcmpCases[] = {
    {"highest", "0", "/usr/sbin/iptables -A FORWARD -t mangle -p icmp -o eth3 -j DSCP --set-dscp 0x30"},
    {"high", "1", "/usr/sbin/iptables -A FORWARD -t mangle -p icmp -o eth3 -j DSCP --set-dscp 0x20"},
    {"normal has no rule", "2", nullptr},
    {"low", "3", "/usr/sbin/iptables -A FORWARD -t mangle -p icmp -o eth3 -j DSCP --set-dscp 0x10"},
};

class IcmpDscp : public ::testing::TestWithParam<IcmpCase> {};

TEST_P(IcmpDscp, MarksByThePriority) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}, {"qos_enable", "1"}, {"bwcontrol_enable", "1"}};
    // The list is a single record, so no 0x01 is needed. "0+0" stands in a literal of its own
    // because its leading 0 would otherwise become part of the hex escape before it.
    dev.set_cfg("apply_qos_rules", std::string("0\x02ping\x02icmp\x02") + "0+0\x02" + GetParam().priority);
    wan_up_on_eth3(dev);
    start_qos();
    std::vector<std::string> icmp_rules;
    // Start runs many other commands; the filter keeps those for ICMP, so a change elsewhere does
    // not break this test.
    for (const std::string& c : dev.runner.commands)
        if (c.find("-p icmp") != std::string::npos) icmp_rules.push_back(c);
    if (GetParam().rule)
        EXPECT_THAT(icmp_rules, ElementsAre(GetParam().rule));
    else
        EXPECT_THAT(icmp_rules, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, IcmpDscp, ::testing::ValuesIn(kIcmpCases), sys::testing::case_name());

TEST(QosStart, EmptyWanInterfaceRunsNoTcAndMarksEth3) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}, {"qos_enable", "1"}, {"bwcontrol_enable", "1"}};
    wan_up_on_eth3(dev);
    // Blanked after the common set-up, which had set both names to eth3.
    dev.set_rt("wan", "wanif_", 1, "");
    dev.set_rt("wan", "wan_l2if_", 1, "");
    start_qos();
    for (const std::string& c : dev.runner.commands) EXPECT_THAT(c, ::testing::Not(HasSubstr("tc ")));
    EXPECT_THAT(dev.runner.commands, ::testing::Contains("/usr/sbin/ifconfig eth0.1 up"));
    // The marks still need an interface name and fall back to eth3. The 2 is the ICMP priority
    // recorded when no rule sets one, and priority 2 has no ICMP mark.
    EXPECT_EQ(dev.rt("firewall", "qos_wanif_", 0), "eth3:2");
}

struct SkipCase {
    const char* what;
    const char* key;
    const char* value;
};

// Each row changes one setting of a device on which QoS is otherwise enabled, so that setting
// alone must stop the start.
const SkipCase kSkipCases[] = {
    {"QoS off", "qos_enable", "0"},
    {"bridge mode", "wan_mode", "bridge"},
    {"access point", "wifi_ap_mode", "1"},
};

class QosStartSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(QosStartSkips, DoesNothing) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}, {"qos_enable", "1"}};
    dev.set_cfg(GetParam().key, GetParam().value);
    // Skipping counts as success, so the result is 0 and not an error.
    EXPECT_EQ(start_qos(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, QosStartSkips, ::testing::ValuesIn(kSkipCases), sys::testing::case_name());

TEST(QosRestart, RemovesTheLastMarksBeforeAddingNew) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}, {"qos_enable", ""}};
    wan_up_on_eth3(dev);
    // Stands for an earlier start on eth3 with ICMP priority 0, giving the stop half of the
    // restart marks to remove.
    dev.set_rt("firewall", "qos_wanif_", 0, "eth3:0");
    EXPECT_EQ(run_applet(qos_main, "rc_qos", {"restart"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(sys::testing::golden_lines(
                                         "svcmux/qos/testdata/restart.txt", {{"IF", "eth3"}})));
}

// With no qos_wanif_ value, stop takes the interface from wan_ifname and has no marks to delete,
// so no iptables command is expected. The list is exact and ordered: the qdisc goes before the
// modules are unloaded.
TEST(QosStop, UsesWanIfnameWithoutARecord) {
    platform::testing::device dev{{"wan_ifname", "eth3"}};
    wan_up_on_eth3(dev);
    EXPECT_EQ(stop_qos(), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/sbin/tc qdisc del dev eth3 root 2> /dev/null", "/sbin/rmmod dv_track_ftp",
                            "/sbin/rmmod dv_priority", "/sbin/rmmod /lib/modules/dv_priority.ko",
                            "/bin/rc hw_nat start"));
    EXPECT_EQ(dev.file("/tmp/lab/qos"), "0,\n");
    EXPECT_EQ(dev.file("/proc/sys/net/netfilter/nf_conntrack_acct"), "0\n");
}

TEST(QosStop, StoredInterfaceThatIsNoNameRunsNothingWithIt) {
    platform::testing::device dev;
    wan_up_on_eth3(dev);
    // The part before the colon would go into shell commands, so it must pass as an interface name
    // first; this one does not.
    dev.set_rt("firewall", "qos_wanif_", 0, "eth3;reboot:1");
    stop_qos();
    for (const std::string& c : dev.runner.commands) EXPECT_THAT(c, ::testing::Not(HasSubstr("reboot")));
    EXPECT_THAT(dev.console.take(), HasSubstr("is not an interface name"));
}

TEST(QosChannel, FailureIsReportedAndSetUpGoesOn) {
    platform::testing::device dev{{"wan_mode", "dhcpc"}};
    dev.set_rt("wan", "wanif_", 1, "eth3");
    // No file named for the channel: the socket of protocol 20, which no kernel here has.
    ::testing::internal::CaptureStdout();
    qos_init();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Two outputs are checked: the error text goes to stdout, the nl_init line to the console.
    EXPECT_THAT(out, HasSubstr("error: "));
    EXPECT_THAT(dev.console.take(), HasSubstr("nl_init error\n"));
    EXPECT_THAT(dev.runner.commands, ::testing::Contains("/usr/sbin/ifconfig eth3 txqueuelen 255"));
}

// stored_measure is the setting before the call and stored_after the same setting afterwards;
// lab_measure is the content of the file that the measurement reads.
struct RateCase {
    const char* what;
    const char* rate;  // nullptr: absent
    const char* unit;
    const char* bwcontrol;
    const char* stored_measure;
    const char* lab_measure;
    int expected;
    const char* stored_after;
};

// With unit M the whole part counts 1024 and the fraction thousandths: 1.5 is 1024 + 500 = 1524
// and 1.25 is 1024 + 250 = 1274. A stored measure is used before a new one is taken, and a new one
// is stored.
const RateCase kRateCases[] = {
    {"absent: 512", nullptr, "M", "1", "", "", 512, ""},
    {"1.5 M", "1.5", "M", "1", "", "", 1524, ""},
    {"1.25 M", "1.25", "M", "1", "", "", 1274, ""},
    {"2 M", "2", "M", "1", "", "", 2048, ""},
    {"10 K", "10", "K", "1", "", "", 10, ""},
    {"other unit", "10", "G", "1", "", "", 0, ""},
    {"bandwidth control off: stored measure", "2", "M", "0", "3000", "", 3000, "3000"},
    {"bandwidth control off: measured and stored", "2", "M", "0", "", "4000", 4000, "4000"},
    {"bandwidth control off: nothing measured gives the configured rate", "2", "M", "0", "", "", 2048, ""},
    {"empty rate text measures", "", "M", "1", "", "700", 700, "700"},
};

class UplinkRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(UplinkRate, Computes) {
    const RateCase& c = GetParam();
    platform::testing::device dev{{"bwcontrol_enable", c.bwcontrol}, {"qos_rate_unit", c.unit}};
    // A null rate leaves the setting absent, which gives 512; an empty text is a different case
    // and leads to a measurement.
    if (c.rate != nullptr) dev.set_cfg("qos_uplink_rate", c.rate);
    if (*c.stored_measure != '\0') dev.set_cfg("get_actual_up_rate", c.stored_measure);
    dev.put("/etc/vendor_files", "actual_up_rate=/tmp/lab/up_rate\n");
    dev.put("/tmp/lab/up_rate", c.lab_measure);
    reread_vendor_files();
    EXPECT_EQ(qos_get_uplink_rate(), c.expected);
    EXPECT_EQ(dev.cfg("get_actual_up_rate"), c.stored_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, UplinkRate, ::testing::ValuesIn(kRateCases), sys::testing::case_name());

// Of 5 kbit/s the shares are 2.25, 1.5, 0.75 and 0.5; cut to whole numbers they are 2, 1, 0 and 0,
// and the zeros are raised to 1 because a class needs a rate. The superset match ignores other
// commands and their order.
TEST(Htb, SmallRateGivesEachClassAtLeastOne) {
    platform::testing::device dev{{"qos_no_borrow", "1"}};
    qos_setup_htb("eth3", 5);
    EXPECT_THAT(dev.runner.commands,
                ::testing::IsSupersetOf(
                    {"/usr/sbin/tc class add dev eth3 parent 1:1 classid 1:10 htb rate 2kbit prio "
                     "0 quantum 1500",
                     "/usr/sbin/tc class add dev eth3 parent 1:1 classid 1:20 htb rate 1kbit prio "
                     "1 quantum 1500",
                     "/usr/sbin/tc class add dev eth3 parent 1:1 classid 1:30 htb rate 1kbit prio "
                     "2 quantum 1500",
                     "/usr/sbin/tc class add dev eth3 parent 1:1 classid 1:40 htb rate 1kbit prio "
                     "3 quantum 1500"}));
    EXPECT_THAT(dev.console.take(), HasSubstr("<rc>, qos no borrowing "));
}

TEST(QosApplet, UnknownActionPrintsUsageWithoutNewline) {
    platform::testing::device dev;
    ::testing::internal::CaptureStdout();
    // No action word at all is handled like an unknown one: usage text and -1.
    EXPECT_EQ(run_applet(qos_main, "rc_qos", {}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "qos start|stop|restart");
}

}  // namespace
