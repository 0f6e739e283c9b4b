/*
 * Checks the rule families by storing settings, running whole firewall actions and comparing the
 * script, the commands, the notices and the records left behind. The outbound lines are covered by
 * a table of cases and the port forwards by calling their builders directly on prepared settings.
 * The remaining tests go through the actions, some running twice on one device so that the second
 * run has to clean up from the record of the first. Expected lists are mostly compared in full and
 * in order, because the order of iptables lines decides what they do.
 */
#include "svcmux/firewall/fw_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/factory/factory_testing.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using fw::testing::list;

// Joins the fields with the byte 0x02, the separator inside a stored record: WEB, T and 8080-8080
// become one text with two separators. The separator is added once the text is no longer empty, so
// the first field must not be empty.
std::string record(std::initializer_list<const char*> fields) {
    std::string out;
    for (const char* f : fields) out += std::string(out.empty() ? "" : "\x02") + f;
    return out;
}

// Gives the tests both the googletest fixture and the device whose settings, interfaces and script
// they use.
class Services : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    // Names the LAN interface, which the log line of PORT_FORWARD needs for its -o match; without
    // it that line would be left out.
    Services() { set_cfg("lan_if", "group1"); }
};

// ---- outbound emitter ------------------------------------------------------------------------------

struct OutboundCase {
    const char* what;
    const char* service;  // "name:proto:lo-hi"
    // The modes are kept as text because they go into the settings unchanged.
    const char* block_mode;
    const char* log_mode;
    const char* lan;
    const char* remote;
    // The expected rules without their common start, "-A OUTBOUND_FILTER_1", which the test puts
    // in front.
    std::vector<std::string> lines;
};

class Outbound : public Services, public ::testing::WithParamInterface<OutboundCase> {};

// Stores one service and one entry that uses it, so the lines in the script after the chain's
// creation come from that entry alone.
TEST_P(Outbound, EmitsTheEntrysLines) {
    const OutboundCase& c = GetParam();
    std::string service = c.service;
    // The table writes colons for readability and the stored form has the byte 0x02; this works as
    // long as no field contains a colon itself.
    for (char& ch : service)
        if (ch == ':') ch = '\x02';
    set_cfg("fw_services", service);
    set_cfg("fw_service_block", c.block_mode);
    // The entry refers to its service by name, so the name is cut from the same text:
    // "HTTP:T:80-80" gives HTTP.
    const std::string name = service.substr(0, service.find('\x02'));
    set_cfg("fw_out_rules", record({"1", name.c_str(), "0", c.lan, c.remote, c.log_mode}));
    rc_firewall({"outbound"});
    // The chain and its jump come first in each case, since an entry that qualifies creates them
    // before its own lines.
    std::vector<std::string> want = {"/usr/sbin/iptables -N OUTBOUND_FILTER_1",
                                     "/usr/sbin/iptables -A OUTBOUND_FILTER -i group1 -j OUTBOUND_FILTER_1"};
    for (const std::string& line : c.lines) want.push_back("/usr/sbin/iptables -A OUTBOUND_FILTER_1 " + line);
    EXPECT_THAT(script(), ElementsAreArray(want));
    // The restart is issued while the rules are still being collected, so it appears ahead of the
    // run of the script.
    EXPECT_THAT(take_commands(), ElementsAreArray({"/usr/sbin/rc schedule restart", "/bin/sh /tmp/rule"}));
    // The record has to be 1 after the chain is made; a later run reads it to remove the chain.
    EXPECT_EQ(rt("firewall", "fw_outbound_", 1), "1");
}

// The service letter selects the protocol: A writes no port test, T tcp, U udp and B both, as tcp
// lines followed by udp lines. A single port is written as a range, so 53 becomes 53:53. The case
// with a remote subnet has no -d in its lines, because that kind of remote address is not tested.
// Mode 2 with log mode 1 shows the full set of four lines in order: not matching, matching, target
// and the accept outside the schedule.
const OutboundCase kOutboundCases[] = {
    {"accept any protocol",
     "WEB:A:0-0",
     "0",
     "0",
     "192.168.1.10",
     "100.64.0.1",
     {"-s 192.168.1.10 -d 100.64.0.1 -j ACCEPT"}},
    {"mode 2 tcp logged both ways",
     "HTTP:T:80-80",
     "2",
     "1",
     "192.168.1.10",
     "100.64.0.1",
     {"-m condition --condition schedule ! -s 192.168.1.10 -d 100.64.0.1 -p tcp --dport 80:80 -j DLOG "
      "--log-level 31 "
      "--log-prefix \"[HTTP rule not match]\"",
      "-m condition --condition schedule -s 192.168.1.10 -d 100.64.0.1 -p tcp --dport 80:80 -j DLOG "
      "--log-level 31 "
      "--log-prefix \"[HTTP rule match]\"",
      "-m condition --condition schedule -s 192.168.1.10 -d 100.64.0.1 -p tcp --dport 80:80 -j DLOG "
      "--log-level 15 "
      "--log-prefix \"HTTP\"",
      "-m condition ! --condition schedule -s 192.168.1.10 -d 100.64.0.1 -p tcp --dport 80:80 -j ACCEPT"}},
    {"mode 3 both protocols to a remote subnet",
     "DNS:B:53",
     "3",
     "0",
     "192.168.1.0/24",
     "100.64.0.0/24",
     {"-m condition --condition schedule -s 192.168.1.0/24 -p tcp --dport 53:53 -j ACCEPT",
      "-m condition ! --condition schedule -s 192.168.1.0/24 -p tcp --dport 53:53 -j DROP",
      "-m condition --condition schedule -s 192.168.1.0/24 -p udp --dport 53:53 -j ACCEPT",
      "-m condition ! --condition schedule -s 192.168.1.0/24 -p udp --dport 53:53 -j DROP"}},
    {"LAN range to remote range, not matching logged",
     "NTP:U:123-123",
     "0",
     "3",
     "192.168.1.10-192.168.1.20",
     "100.64.0.1-100.64.0.9",
     {"-m iprange ! --src-range 192.168.1.10-192.168.1.20 --dst-range 100.64.0.1-100.64.0.9 -p udp --dport "
      "123:123 -j "
      "DLOG --log-level 31 --log-prefix \"[NTP rule not match]\"",
      "-m iprange --src-range 192.168.1.10-192.168.1.20 --dst-range 100.64.0.1-100.64.0.9 -p udp --dport "
      "123:123 -j "
      "ACCEPT"}},
    {"single LAN to remote range",
     "X:A:0-0",
     "0",
     "0",
     "192.168.1.10",
     "100.64.0.1-100.64.0.9",
     {"-s 192.168.1.10 -m iprange --dst-range 100.64.0.1-100.64.0.9 -j ACCEPT"}},
    {"VPN-PPTP adds its protocol line",
     "VPN-PPTP:T:1723-1723",
     "0",
     "0",
     "192.168.1.10",
     "100.64.0.1",
     {"-s 192.168.1.10 -d 100.64.0.1 -p tcp --dport 1723:1723 -j ACCEPT",
      "-s 192.168.1.10 -d 100.64.0.1 -p 47 -j ACCEPT"}},
};
// Runs the test above once for each row of the table.
INSTANTIATE_TEST_SUITE_P(Cases, Outbound, ::testing::ValuesIn(kOutboundCases), sys::testing::case_name());

// Five entries are stored and one survives. NOPE names no known service, the first FTP entry is
// disabled, the second lies outside the subnet of group 1, and the third has text after its
// address.
TEST_F(Services, OutboundSkipsWhatDoesNotBelongAndUserServicesShadowFactoryOnes) {
    // WEB stands in both lists with different ports, so the port in the script tells which list
    // was used: 8080 for the user's, 80 for the factory's.
    set_cfg("fw_services", record({"WEB", "T", "8080-8080"}));
    set_cfg("fw_services_def", list({record({"WEB", "T", "80-80"}), record({"FTP", "T", "21-21"})}));
    set_cfg("fw_out_rules", list({record({"1", "WEB", "0", "192.168.1.10", "100.64.0.1", "0"}),
                                  record({"1", "NOPE", "0", "192.168.1.10", "100.64.0.1", "0"}),
                                  record({"0", "FTP", "0", "192.168.1.10", "100.64.0.1", "0"}),
                                  record({"1", "FTP", "0", "192.168.2.10", "100.64.0.1", "0"}),
                                  record({"1", "FTP", "0", "192.168.1.10;reboot", "100.64.0.1", "0"})}));
    rc_firewall({"outbound"});
    // A full comparison, so a line from any of the four other entries would fail the test.
    EXPECT_THAT(script(), ElementsAreArray(
                              {"/usr/sbin/iptables -N OUTBOUND_FILTER_1",
                               "/usr/sbin/iptables -A OUTBOUND_FILTER -i group1 -j OUTBOUND_FILTER_1",
                               "/usr/sbin/iptables -A OUTBOUND_FILTER_1 -s 192.168.1.10 -d 100.64.0.1 -p tcp "
                               "--dport 8080:8080 -j ACCEPT"}));
    take_commands();
}

// Covers both ends of the delete step: with no record set nothing is written, and with the record
// at 1 the chain is removed though no entry remains.
TEST_F(Services, OutboundWithoutEntriesMakesNoChainAndStillRestartsTheSchedule) {
    rc_firewall({"outbound"});
    EXPECT_THAT(script(), IsEmpty());
    EXPECT_THAT(take_commands(), ElementsAreArray({"/usr/sbin/rc schedule restart", "/bin/sh /tmp/rule"}));
    // Stands for a chain left by an earlier run; the delete step looks at this record and not at
    // the kernel.
    set_rt("firewall", "fw_outbound_", 1, "1");
    rc_firewall({"outbound"});
    // Flush, unhook, delete: the chain must be empty and without a jump to it before -X can
    // succeed. No -N follows, as there is no entry to make a chain for.
    EXPECT_THAT(script(),
                ElementsAreArray({"/usr/sbin/iptables -F OUTBOUND_FILTER_1",
                                  "/usr/sbin/iptables -D OUTBOUND_FILTER -i group1 -j OUTBOUND_FILTER_1",
                                  "/usr/sbin/iptables -X OUTBOUND_FILTER_1"}));
    // Back at 0, so another run would not try to remove the chain again.
    EXPECT_EQ(rt("firewall", "fw_outbound_", 1), "0");
    take_commands();
}

// The name appears in the quoted log prefix of a line read by the shell, where these characters
// would end the quotes or start a substitution. Service and entry carry the same name, so an empty
// script does not come from a mere mismatch between them.
TEST_F(Services, ServiceNamesWithShellCharactersAreRefused) {
    for (const char* name : {"$(reboot)", "a\"b", "`x`", "a;b", "a\\b"}) {
        set_cfg("fw_services", record({name, "T", "80-80"}));
        // Block mode 1 puts the name into the target line, and log mode 1 below puts it into both
        // log lines, so each place that uses the name would be reached.
        set_cfg("fw_service_block", "1");
        set_cfg("fw_out_rules", record({"1", name, "0", "192.168.1.10", "100.64.0.1", "1"}));
        rc_firewall({"outbound"});
        EXPECT_THAT(script(), IsEmpty()) << name;
        take_commands();
    }
}

// ---- port forwarding -------------------------------------------------------------------------------

// ---- forwards built from their settings ------------------------------------------------------------

const std::vector<fw::forward_record> kForwards = {
    {1, "TCP", {8080, 8080}, {80, 80}, "192.168.1.10"},
    {1, "TCP/UDP", {5000, 5010}, {6000, 6010}, "192.168.1.10"},
    {1, "UDP", {500, 500}, {500, 500}, "192.168.1.20"},
    {1, "udp", {500, 500}, {500, 500}, "192.168.1.21"},
};

// Reads the lines expected for kForwards on one link, with the interface and address filled in.
// The first of them is the log line, which without_log_line relies on.
std::vector<std::string> forwards_of_a_link(const char* ifname, const char* address) {
    return sys::testing::golden_lines("svcmux/firewall/testdata/forwards_of_a_link.txt",
                                      {{"if", ifname}, {"ip", address}});
}

// One set of settings with what both builders should make of it: the chain lines of each link, and
// how often the notices repeat.
struct ForwardCase {
    const char* what;
    fw::forward_settings settings;
    std::vector<std::vector<std::string>> links;  // the lines of each link after the flush
    size_t notices;                               // kForwards' notices, once per link
};

// Needs no device, because the builders work from the settings they are handed and read nothing
// stored.
class ForwardChain : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardChain, FlushThenEveryLinksForwards) {
    const ForwardCase& c = GetParam();
    // The flushes are expected once at the head, however many links follow; a flush for each link
    // would wipe the forwards of the link before it.
    std::vector<std::string> want = {"-t nat -F PORT_FORWARD", "-F PORT_FORWARD"};
    for (const auto& link : c.links) want.insert(want.end(), link.begin(), link.end());
    EXPECT_THAT(fw::forward_chain(c.settings), ElementsAreArray(want));
    // Both "UDP" and "udp" are reported as udp, and the combined protocol stays a single notice,
    // so four records give four notices.
    const std::vector<std::string> notices = {
        "add 0:8080-8080 0:80-80 tcp lan", "add 0:5000-5010 0:6000-6010 tcp/udp lan",
        "add 0:500-500 0:500-500 udp lan", "add 0:500-500 0:500-500 udp lan"};
    std::vector<std::string> want_notices;
    // A notice carries no interface, so a second link repeats the same four texts, eight in total.
    for (size_t link = 0; link < c.notices; ++link)
        want_notices.insert(want_notices.end(), notices.begin(), notices.end());
    EXPECT_THAT(fw::forward_notices(c.settings), ElementsAreArray(want_notices));
}

// Takes a copy, so the caller's list is untouched. The list must not be empty, since erasing the
// first element would then be undefined.
std::vector<std::string> without_log_line(std::vector<std::string> lines) {
    lines.erase(lines.begin());
    return lines;
}

// The dual case fixes the order of the links, the WAN before the intranet. Without a LAN interface
// the forwards remain and just the log line goes. Without forwards the flushes and the log line
// are still written, but there is no notice, as notices are made per record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardChain,
    ::testing::Values(
        ForwardCase{"wan",
                    {{{"eth3", "10.0.0.2"}}, "group1", kForwards},
                    {forwards_of_a_link("eth3", "10.0.0.2")},
                    1},
        ForwardCase{"dual_access_serves_the_intranet_after_the_wan",
                    {{{"ppp0", "10.0.0.2"}, {"eth3.5", "172.16.0.2"}}, "group1", kForwards},
                    {forwards_of_a_link("ppp0", "10.0.0.2"), forwards_of_a_link("eth3.5", "172.16.0.2")},
                    2},
        ForwardCase{"no_lan_interface_no_log_line",
                    {{{"eth3", "10.0.0.2"}}, std::nullopt, kForwards},
                    {without_log_line(forwards_of_a_link("eth3", "10.0.0.2"))},
                    1},
        ForwardCase{"no_forwards_only_the_flush_and_the_log_line",
                    {{{"eth3", "10.0.0.2"}}, "group1", {}},
                    {{"-A PORT_FORWARD -i eth3 -o group1 -m state --state NEW -j DLOG --log-level 20"}},
                    0}),
    sys::testing::case_name());

// start applies the group and then its WAN: the forwards reach the script and the firewall-block table
// once, and the kernel holds each of them once.
TEST_F(Services, StartWritesEachForwardOnce) {
    // Two records, so that a second pass would show up as four notices and not as two.
    set_cfg("port_forward_rules", list({record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}),
                                        record({"1", "ssh", "TCP", "2222", "22", "192.168.1.11"})}));
    // Reports the WAN as up; a group pass adds nothing for a WAN in another state.
    set_rt("firewall", "wan_event_", 1, "1");
    // Starts empty, so what it holds at the end was written by this run.
    put("/proc/net/firewall_block", "");
    rc_firewall({"start"});
    const auto lines = script();
    const std::string dnat =
        "/usr/sbin/iptables -t nat -A PORT_FORWARD -i eth3 -p TCP -d 10.0.0.2 --dport 8080:8080 -j DNAT "
        "--to 192.168.1.10:80-80";
    // The second pass builds the same texts as the first, and rebuild_chain then writes neither
    // the flush nor the forwards again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dnat), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "/usr/sbin/iptables -t nat -F PORT_FORWARD"), 1);
    // Looks at the rules after the script has been applied, where a rule added twice without a
    // flush between would count 2. Rules are kept here without their -A.
    EXPECT_EQ(kernel.count("-t nat PORT_FORWARD -i eth3 -p TCP -d 10.0.0.2 --dport 8080:8080 -j DNAT --to "
                           "192.168.1.10:80-80"),
              1u);
    EXPECT_EQ(kernel.count("PORT_FORWARD -i eth3 -p TCP -d 192.168.1.11 --dport 22:22 -j ACCEPT"), 1u);
    // The notices bypass the script, so they need a check of their own: skipping the rules alone
    // would still leave each notice there twice.
    EXPECT_EQ(file("/proc/net/firewall_block"),
              "add 0:8080-8080 0:80-80 tcp lan\n"
              "add 0:2222-2222 0:22-22 tcp lan\n"
              "clear\n");  // the WAN's SPI pass, as ever
    take_commands();
}

// Two WANs up in their own groups: PORT_FORWARD ends with the forwards of the WAN applied last, as
// when every pass wrote its own.
TEST_F(Services, StartLeavesTheForwardsOfTheLastWan) {
    set_cfg("groupn", "3");
    // The second WAN has another interface and address, so its texts differ from those of WAN 1
    // and the rebuild is not skipped.
    wan_up_in_group(3, "apclii0", "10.3.0.2", "192.168.3.1");
    set_cfg("port_forward_rules", record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}));
    set_rt("firewall", "wan_event_", 1, "1");
    set_rt("firewall", "wan_event_", 3, "1");
    rc_firewall({"start"});
    // Collects from the applied rules and not from the script, because the script also holds the
    // lines of WAN 1 that a later flush removes.
    std::vector<std::string> forwards;
    for (const std::string& rule : kernel)
        if (rule.find("PORT_FORWARD -i") != std::string::npos) forwards.push_back(rule);
    // Nothing of eth3 is left. The log line still names group1, since the LAN interface is one
    // setting shared by both WANs.
    EXPECT_THAT(forwards,
                ElementsAreArray({
                    "-t nat PORT_FORWARD -i apclii0 -p TCP -d 10.3.0.2 --dport 8080:8080 -j DNAT --to "
                    "192.168.1.10:80-80",
                    "PORT_FORWARD -i apclii0 -o group1 -m state --state NEW -j DLOG --log-level 20",
                    "PORT_FORWARD -i apclii0 -p TCP -d 192.168.1.10 --dport 80:80 -j ACCEPT",
                }));
    take_commands();
}

TEST_F(Services, PortForwardsOfTheWanUp) {
    // Five records are usable. The disabled one is left out, and so are the one with a malformed
    // protocol and the one whose range lacks its end. The three records at port 500 show when ESP
    // lines are added: for "UDP" with 500 alone, not for "udp" or the range 500-510.
    set_cfg("port_forward_rules",
            list({record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}),
                  record({"1", "both", "TCP/UDP", "5000-5000", "5000-5000", "192.168.1.10"}),
                  record({"1", "vpn", "UDP", "500", "500", "192.168.1.20"}),
                  record({"1", "lower", "udp", "500", "500", "192.168.1.21"}),
                  record({"1", "range", "UDP", "500-510", "500-510", "192.168.1.22"}),
                  record({"0", "off", "TCP", "22", "22", "192.168.1.10"}),
                  record({"1", "bad", "$(halt)", "23", "23", "192.168.1.10"}),
                  record({"1", "half", "TCP", "24-", "24", "192.168.1.10"})}));
    put("/proc/net/firewall_block", "");
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    // Coming up also writes rules of other families, so the comparison starts at the first flush
    // of PORT_FORWARD. If that line were absent the list would be empty and the comparison would
    // fail.
    const std::vector<std::string> forward(
        std::find(lines.begin(), lines.end(), "/usr/sbin/iptables -t nat -F PORT_FORWARD"), lines.end());
    const std::string ipt = "/usr/sbin/iptables ";
    // Each record's nat lines precede its accept lines, and the combined protocol writes TCP
    // before UDP in both. The last two lines belong to other families and show that nothing more
    // is added to PORT_FORWARD after the forwards.
    EXPECT_THAT(forward,
                ElementsAreArray({
                    ipt + "-t nat -F PORT_FORWARD",
                    ipt + "-F PORT_FORWARD",
                    ipt + "-A PORT_FORWARD -i eth3 -o group1 -m state --state NEW -j DLOG --log-level 20",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p TCP -d 10.0.0.2 --dport 8080:8080 -j DNAT --to "
                          "192.168.1.10:80-80",
                    ipt + "-A PORT_FORWARD -i eth3 -p TCP -d 192.168.1.10 --dport 80:80 -j ACCEPT",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p TCP -d 10.0.0.2 --dport 5000:5000 -j DNAT --to "
                          "192.168.1.10:5000-5000",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p UDP -d 10.0.0.2 --dport 5000:5000 -j DNAT --to "
                          "192.168.1.10:5000-5000",
                    ipt + "-A PORT_FORWARD -i eth3 -p TCP -d 192.168.1.10 --dport 5000:5000 -j ACCEPT",
                    ipt + "-A PORT_FORWARD -i eth3 -p UDP -d 192.168.1.10 --dport 5000:5000 -j ACCEPT",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p UDP -d 10.0.0.2 --dport 500:500 -j DNAT --to "
                          "192.168.1.20:500-500",
                    ipt + "-A PORT_FORWARD -i eth3 -p UDP -d 192.168.1.20 --dport 500:500 -j ACCEPT",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p ESP -d 10.0.0.2 -j DNAT --to 192.168.1.20",
                    ipt + "-A PORT_FORWARD -i eth3 -p ESP -d 192.168.1.20 -j ACCEPT",
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p udp -d 10.0.0.2 --dport 500:500 -j DNAT --to "
                          "192.168.1.21:500-500",
                    ipt + "-A PORT_FORWARD -i eth3 -p udp -d 192.168.1.21 --dport 500:500 -j ACCEPT",
                    // ESP follows a forward of port 500 alone, not a range that starts there.
                    ipt + "-t nat -A PORT_FORWARD -i eth3 -p UDP -d 10.0.0.2 --dport 500:510 -j DNAT --to "
                          "192.168.1.22:500-510",
                    ipt + "-A PORT_FORWARD -i eth3 -p UDP -d 192.168.1.22 --dport 500:510 -j ACCEPT",
                    ipt + "-t nat -A MINIUPNPD_W -i eth3 -d 10.0.0.2 -j MINIUPNPD",
                    ipt + "-F FWD_VPN",
                }));
    // One notice for each usable record, however many rules it makes: the combined protocol has
    // four lines and one notice, and the ESP lines have none.
    EXPECT_EQ(file("/proc/net/firewall_block"),
              "add 0:8080-8080 0:80-80 tcp lan\n"
              "add 0:5000-5000 0:5000-5000 tcp/udp lan\n"
              "add 0:500-500 0:500-500 udp lan\n"
              "add 0:500-500 0:500-500 udp lan\n"
              "add 0:500-510 0:500-510 udp lan\n");
    // The script runs last, after the commands that were issued while its lines were being
    // collected.
    EXPECT_THAT(take_commands(), ElementsAreArray({
                                     "/usr/sbin/rc schedule restart",
                                     "/usr/sbin/svcmux/rc_syslogd restart",
                                     "/bin/sh /tmp/rule",
                                 }));
    // The separator byte is not printable, and the message shows a question mark in its place.
    EXPECT_THAT(console.take(), HasSubstr("list record \"1?half?TCP?24-?24?192.168.1.10\" refused"));
}

// Without a WAN link inbound_add stops before the rebuild, so even the two flushes are missing and
// the chain keeps what it had.
TEST_F(Services, NoForwardsWithoutWanAddress) {
    set_cfg("port_forward_rules", record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}));
    interfaces.remove("eth3");
    rc_firewall({"inbound"});
    EXPECT_THAT(script(), IsEmpty());
    take_commands();
}

// ---- port triggering -------------------------------------------------------------------------------

TEST_F(Services, TriggersAddTheirChainsOnceAndAreRemovedByTheirRecord) {
    // The first two records are used. The third has enable 2 where triggers require exactly 1, and
    // the host of the fourth lies outside the subnet of group 1.
    set_cfg("port_trigger_rules",
            list({record({"1", "game", "192.168.1.10", "tcp", "6000-6010", "udp", "7000-7010"}),
                  record({"1", "any", "any", "udp", "6500", "tcp", "7500"}),
                  record({"2", "two", "192.168.1.10", "tcp", "1", "tcp", "2"}),
                  record({"1", "other", "192.168.2.10", "tcp", "1", "tcp", "2"})}));
    set_rt("firewall", "wan_event_", 1, "1");
    rc_firewall({"pt"});
    const std::string ipt = "/usr/sbin/iptables ";
    EXPECT_THAT(script(), ElementsAreArray({
                              ipt + "-N PT_IN_1",
                              ipt + "-A PT_FILTER -i eth3 -j PT_IN_1",
                              ipt + "-A PT_IN_1 -m mark --mark 0x2512 -i eth3 -o group1 -m conntrack "
                                    "--ctstate NEW -j DLOG --log-level 20",
                              ipt + "-A PT_IN_1 -m mark --mark 0x2512 -j ACCEPT",
                              ipt + "-t nat -A PT_NAT -i eth3 -j CPT --ctmark 0x2512",
                              ipt + "-N PT_1",
                              ipt + "-A PT_FILTER -i group1 -j PT_1",
                              ipt + "-A PT_1 -s 192.168.1.10 -p tcp --dport 6000 -j CPT",
                              ipt + "-A PT_1 -s 0.0.0.0/0 -p udp --dport 6500 -j CPT",
                          }));
    // The record keeps the interface name and not a mere flag, because the removal has to name the
    // interface again.
    EXPECT_EQ(rt("firewall", "pt_", 1), "eth3");
    // With the list empty, the lines of the next run can come from nothing but the record.
    set_cfg("port_trigger_rules", "");
    rc_firewall({"pt"});
    // Both chains are flushed and unhooked before their deletion, and the hook in PT_NAT goes
    // last. These rules must repeat the added ones word for word, or iptables would not find them.
    EXPECT_THAT(script(), ElementsAreArray({
                              ipt + "-F PT_IN_1",
                              ipt + "-D PT_FILTER -i eth3 -j PT_IN_1",
                              ipt + "-X PT_IN_1",
                              ipt + "-F PT_1",
                              ipt + "-D PT_FILTER -i group1 -j PT_1",
                              ipt + "-X PT_1",
                              ipt + "-t nat -D PT_NAT -i eth3 -j CPT --ctmark 0x2512",
                          }));
    // An empty record tells the next run that there is nothing to remove.
    EXPECT_EQ(rt("firewall", "pt_", 1), "");
    take_commands();
}

TEST_F(Services, HostileRecordOfTriggersRemovesNothing) {
    // A name with a semicolon fails the interface check. It would otherwise be copied into lines
    // that the shell runs.
    set_rt("firewall", "pt_", 1, "eth3;reboot");
    set_rt("wan", "uptime_", 1, "0");
    rc_firewall({"wan", "1", "down"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("PT_"))));
    // pt_delete returns before it clears the record, so the refused value is still there.
    EXPECT_EQ(rt("firewall", "pt_", 1), "eth3;reboot");
    take_commands();
}

// Russian PPPoE: forwards and triggers also serve the provider's network on eth3.5.
TEST_F(Services, DualAccessServesTheIntranetToo) {
    // Region, WAN mode and intranet interface together make up the dual-access case.
    factory::testing::set_region("RU");
    set_cfg("wan_mode", "pppoe");
    set_cfg("intranet_ifname", "eth3.5");
    // Forwards on the intranet match its address in their nat lines; without an address that link
    // would be skipped.
    interfaces.set_ipv4("eth3.5", "172.16.0.2", "255.255.0.0");
    set_cfg("port_forward_rules", record({"1", "web", "TCP", "8080", "80", "192.168.1.10"}));
    set_cfg("port_trigger_rules", record({"1", "game", "192.168.1.10", "tcp", "6000", "udp", "7000"}));
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    const std::string ipt = "/usr/sbin/iptables ";
    // Looks for the intranet's lines alone, each exactly once; the WAN's own lines are in the same
    // script and are not compared here.
    for (const std::string& line : {
             ipt + "-t nat -A PORT_FORWARD -i eth3.5 -p TCP -d 172.16.0.2 --dport 8080:8080 -j DNAT --to "
                   "192.168.1.10:80-80",
             ipt + "-A PORT_FORWARD -i eth3.5 -p TCP -d 192.168.1.10 --dport 80:80 -j ACCEPT",
             ipt + "-t nat -A PT_NAT -i eth3.5 -j CPT --ctmark 0x2512",
             ipt + "-A PT_IN_1 -m mark --mark 0x2512 -i eth3.5 -o group1 -m conntrack --ctstate NEW -j DLOG "
                   "--log-level 20",
         })
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    set_rt("wan", "uptime_", 1, "0");
    rc_firewall({"wan", "1", "down"});
    // The record holds a single interface name, so this line shows that the intranet's hook is
    // removed in addition to the recorded one.
    EXPECT_THAT(script(), Contains(ipt + "-t nat -D PT_NAT -i eth3.5 -j CPT --ctmark 0x2512"));
    take_commands();
}

}  // namespace
