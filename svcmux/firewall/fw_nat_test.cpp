#include "svcmux/firewall/fw_nat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/factory/factory_testing.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class NatFamilies : public ::testing::Test, public fw::testing::firewall_device {
  protected:
    // The chains the script of "wan 1 up" writes to.
    std::vector<std::string> chains_of_up() {
        rc_firewall({"wan", "1", "up"});
        std::vector<std::string> chains;
        for (const std::string& line : script()) {
            // The blank that ends "CNAPT " and "CUDP " keeps them from matching CNAPT_RACE and
            // CUDP_NAT. One line can match two names: a hairpin rule in PRE_CNAPT holds both
            // "HAIRPIN" and "CNAPT " and would list HAIRPIN first. An expected order of "CNAPT ",
            // "HAIRPIN" therefore also says that a plain CNAPT rule comes before the hairpin ones.
            for (const char* chain : {"HAIRPIN", "CNAPT ", "CUDP ", "NATLIMIT", "CNAPT_RACE", "MASQUERADE",
                                      "POST_NONAT", "FIREWALL_DISABLE", "CDMZ", "DMZ_FILTER"})
                if (line.find(chain) != std::string::npos &&
                    std::find(chains.begin(), chains.end(), chain) == chains.end())
                    chains.push_back(chain);
        }
        return chains;
    }
};

struct NatCase {
    const char* what;
    const char* fw_nat;
    std::vector<std::string> chains;
};

class NatSwitch : public NatFamilies, public ::testing::WithParamInterface<NatCase> {};

TEST_P(NatSwitch, TurnsOnItsFamilies) {
    set_cfg("fw_nat", GetParam().fw_nat);
    // The vectors are compared in order, so a family that moves within the script fails a case
    // just as a missing one does.
    EXPECT_EQ(chains_of_up(), GetParam().chains);
}

// FIREWALL_DISABLE is expected whatever fw_nat says. The value 2 differs from 1 by leaving out
// both MASQUERADE and POST_NONAT, "true" counts as 1, and an empty value counts as 0.
const NatCase kNatCases[] = {
    {"off", "0", {"FIREWALL_DISABLE"}},
    {"on", "1", {"CNAPT ", "HAIRPIN", "CUDP ", "NATLIMIT", "MASQUERADE", "POST_NONAT", "FIREWALL_DISABLE"}},
    {"two: CNAPT without masquerading", "2", {"CNAPT ", "HAIRPIN", "CUDP ", "NATLIMIT", "FIREWALL_DISABLE"}},
    {"true word",
     "true",
     {"CNAPT ", "HAIRPIN", "CUDP ", "NATLIMIT", "MASQUERADE", "POST_NONAT", "FIREWALL_DISABLE"}},
    {"empty", "", {"FIREWALL_DISABLE"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, NatSwitch, ::testing::ValuesIn(kNatCases), sys::testing::case_name());

TEST_F(NatFamilies, FirewallDisabledWithNatOffAcceptsEverythingFromTheWan) {
    set_cfg("fw_nat", "0");
    set_cfg("fw_disable", "1");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -A FIREWALL_DISABLE -i eth3 -j ACCEPT"));
    EXPECT_THAT(script(), Not(Contains(HasSubstr("-j MASQUERADE"))));
    rc_firewall({"wan", "1", "down"});
    // The list is exact: with NAT off, the accept rule and the MINIUPNPD jump are all that the
    // "up" left to delete. The flush of FWD_VPN belongs to the run itself and comes even when no
    // rule is deleted.
    EXPECT_THAT(script(),
                ElementsAre("/usr/sbin/iptables -D FIREWALL_DISABLE -i eth3 -j ACCEPT",
                            "/usr/sbin/iptables -t nat -D MINIUPNPD_W -i eth3 -d 10.0.0.2 -j MINIUPNPD",
                            "/usr/sbin/iptables -F FWD_VPN"));
    EXPECT_EQ(rt("firewall", "fw_disabled_", 1), "");
}

struct DmzCase {
    const char* what;
    const char* enable;
    const char* host;
    bool added;
};

class Dmz : public NatFamilies, public ::testing::WithParamInterface<DmzCase> {};

TEST_P(Dmz, AddsOnlyAnEnabledHostOfTheSubnet) {
    set_cfg("fw_dmz_enable", GetParam().enable);
    set_cfg("fw_dmz", GetParam().host);
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    // An enabled host gets two rules in the nat table and two in the filter table, the logging one
    // for new connections and the accept. "! -p icmp" leaves pings to the WAN address out of the
    // redirection.
    const std::vector<std::string> dmz = {
        "/usr/sbin/iptables -t nat -A DMZ_NAT -d 10.0.0.2 ! -p icmp -j CDMZ --to 192.168.1.50",
        "/usr/sbin/iptables -t nat -A DMZ_NAT -d 10.0.0.2 ! -p icmp -j DNAT --to 192.168.1.50",
        "/usr/sbin/iptables -A DMZ_FILTER -m conntrack --ctstate NEW -d 192.168.1.50 -j DLOG --log-level 20",
        "/usr/sbin/iptables -A DMZ_FILTER -d 192.168.1.50 -j ACCEPT"};
    // Counting, rather than searching, also catches a rule written twice.
    for (const std::string& line : dmz)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), GetParam().added ? 1 : 0) << line;
    // The script is run by a shell, where the ";" of the hostile host would start a second
    // command, so no part of that value may reach any line.
    EXPECT_THAT(lines, Not(Contains(HasSubstr("reboot"))));
    // The record joins the WAN address and the host, which is what a later delete needs to repeat
    // the rules; it stays empty when nothing was added.
    EXPECT_EQ(rt("firewall", "dmz_", 1), GetParam().added ? "10.0.0.2:192.168.1.50" : "");
}

const DmzCase kDmzCases[] = {
    {"on", "1", "192.168.1.50", true},
    {"off", "0", "192.168.1.50", false},
    {"outside the subnet", "1", "192.168.2.50", false},
    {"hostile host", "1", "192.168.1.50;reboot", false},
    {"no host", "1", "", false},
    {"the number two", "2", "192.168.1.50", true},
    {"the number ten", "10", "192.168.1.50", true},
    {"one after a blank", " 1", "192.168.1.50", true},
    {"a word", "t", "192.168.1.50", false},
    {"false word", "f", "192.168.1.50", false},
    {"empty", "", "192.168.1.50", false},
};
INSTANTIATE_TEST_SUITE_P(Cases, Dmz, ::testing::ValuesIn(kDmzCases), sys::testing::case_name());

TEST_F(NatFamilies, DmzOffRemovesTheRulesAtTheNextUp) {
    set_cfg("fw_dmz_enable", "1");
    set_cfg("fw_dmz", "192.168.1.50");
    rc_firewall({"wan", "1", "up"});
    set_cfg("fw_dmz_enable", "0");
    // An "up" first deletes what the records name and then adds by the settings of now. With the
    // switch at 0 the second run therefore has the "-D" lines and no "-A" twin.
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    EXPECT_THAT(
        lines,
        Contains("/usr/sbin/iptables -t nat -D DMZ_NAT -d 10.0.0.2 ! -p icmp -j CDMZ --to 192.168.1.50"));
    EXPECT_THAT(lines, Contains("/usr/sbin/iptables -D DMZ_FILTER -d 192.168.1.50 -j ACCEPT"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("-A DMZ"))));
}

TEST_F(NatFamilies, HostileInterfaceWritesNoRule) {
    // The interface name would be pasted into almost every rule, so a refused one stops the
    // families altogether. The device has no records yet, hence no deletes either.
    set_rt("wan", "wanif_", 1, "eth3;reboot");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -F FWD_VPN"));
    EXPECT_THAT(console.take(), HasSubstr("WAN interface \"eth3;reboot\" refused"));
}

// A record's fields become part of "-D" lines, so a malformed one must not reach the shell. It is
// also not cleared, since clearing would claim that its rules had been deleted.
TEST_F(NatFamilies, HostileRecordDeletesNothingAndIsKept) {
    set_rt("firewall", "masq_", 1, "eth3 -j ACCEPT;reboot");
    set_rt("firewall", "cnapt_", 1, "eth3:10.0.0.2 ;reboot");
    set_rt("wan", "uptime_", 1, "0");
    rc_firewall({"wan", "1", "down"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -F FWD_VPN"));
    EXPECT_EQ(rt("firewall", "masq_", 1), "eth3 -j ACCEPT;reboot");
    EXPECT_EQ(rt("firewall", "cnapt_", 1), "eth3:10.0.0.2 ;reboot");
}

TEST_F(NatFamilies, DownDeletesAndAddsNothing) {
    rc_firewall({"wan", "1", "up"});
    rc_firewall({"wan", "1", "down"});
    const auto lines = script();
    // The exact count makes a delete that is dropped or written twice show up here, even for a
    // family that has no text check of its own.
    EXPECT_EQ(lines.size(), 12u);
    EXPECT_THAT(lines, Not(Contains(HasSubstr(" -A "))));
    for (const char* name : {"hairpin_", "cnapt_", "cudp_", "natlimit_", "fw_disabled_", "nonat_"})
        EXPECT_EQ(rt("firewall", name, 1), "") << name;
    EXPECT_EQ(rt("firewall", "masq_", 1), "");
}

// The guard is added at "init" and deleted at "deinit". Unlike the other families its delete does
// not forget the record, so a second "deinit" writes the same "-D" line again and the record still
// says eth3.
TEST_F(NatFamilies, RaceGuardOnInitAndDeinitKeepsItsRecord) {
    rc_firewall({"wan", "1", "init"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -t nat -A CNAPT_RACE -o eth3 -j DROP",
                                      "/usr/sbin/iptables -F FWD_VPN"));
    rc_firewall({"wan", "1", "deinit"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -t nat -D CNAPT_RACE -o eth3 -j DROP",
                                      "/usr/sbin/iptables -F FWD_VPN"));
    rc_firewall({"wan", "1", "deinit"});
    EXPECT_THAT(script(), ElementsAre("/usr/sbin/iptables -t nat -D CNAPT_RACE -o eth3 -j DROP",
                                      "/usr/sbin/iptables -F FWD_VPN"));
    EXPECT_EQ(rt("firewall", "cnapt_race_", 1), "eth3");
}

TEST_F(NatFamilies, CudpModeFollowsNatFilterAndItsRecord) {
    set_cfg("nat_filter", "secured");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -A CUDP_NAT -i eth3 -d 10.0.0.2 -j CUDP --mode "
                                   "security --ctmark 0x2511"));
    set_cfg("nat_filter", "open");
    rc_firewall({"wan", "1", "up"});
    // iptables deletes a rule by its full text, so the "-D" line must repeat the mode the rule was
    // added with. By now nat_filter says "open"; "security" can come only from the record of the
    // first run.
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -t nat -D CUDP_NAT -i eth3 -d 10.0.0.2 -j CUDP --mode "
                                   "security --ctmark 0x2511"));
    // The third field is the mode: "open" is recorded as 0.
    EXPECT_EQ(rt("firewall", "cudp_", 1), "eth3:10.0.0.2:0");
}

// The relay is torn down and built again even on a "down", so the group keeps its redirection and
// the record stays at 1.
TEST_F(NatFamilies, ParentalDnsRelayIsRebuiltOnEveryEvent) {
    set_cfg("ParentalControl", "1");
    rc_firewall({"wan", "1", "up"});
    rc_firewall({"wan", "1", "down"});
    const auto lines = script();
    // Takes everything from the first DNS_RELAY line to the end, so the order of the rebuild is
    // checked and not just its lines. The jump must go before the chain is flushed and removed,
    // because iptables refuses to remove a chain that is still referenced or not empty.
    const std::vector<std::string> relay(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.find("DNS_RELAY") != std::string::npos; }),
        lines.end());
    EXPECT_THAT(
        relay,
        ElementsAre("/usr/sbin/iptables -t nat -D DNS_RELAY -i group1 -j DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -F DNS_RELAY_1", "/usr/sbin/iptables -t nat -X DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -N DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -A DNS_RELAY -i group1 -j DNS_RELAY_1",
                    "/usr/sbin/iptables -t nat -A DNS_RELAY_1 -j DNAT --to 192.168.1.1",
                    "/usr/sbin/iptables -t nat -D MINIUPNPD_W -i eth3 -d 10.0.0.2 -j MINIUPNPD",
                    "/usr/sbin/iptables -F FWD_VPN"));
    EXPECT_EQ(rt("firewall", "dns_relay_", 1), "1");
}

TEST_F(NatFamilies, PingReplyFollowsItsSwitch) {
    set_cfg("fw_response_ping", "1");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -A RESPONSE_PING -i eth3 -j ACCEPT"));
    set_cfg("fw_response_ping", "0");
    rc_firewall({"wan", "1", "up"});
    // The rule is deleted because the first run recorded it, although the switch is already off.
    EXPECT_THAT(script(), Contains("/usr/sbin/iptables -D RESPONSE_PING -i eth3 -j ACCEPT"));
    EXPECT_THAT(script(), Not(Contains("/usr/sbin/iptables -A RESPONSE_PING -i eth3 -j ACCEPT")));
}

// CNAPT, hairpin and cone UDP rules carry the WAN address and drop out without one. Masquerading
// and the firewall-disabled rule match on the interface alone and are still written.
TEST_F(NatFamilies, WanWithoutAddressAddsOnlyWhatNeedsNone) {
    interfaces.remove("eth3");
    EXPECT_EQ(chains_of_up(),
              (std::vector<std::string>{"NATLIMIT", "MASQUERADE", "POST_NONAT", "FIREWALL_DISABLE"}));
}

}  // namespace

namespace {

// Russian PPPoE: the provider's network on an interface of its own, eth3.5 at 172.16.0.2.
class DualAccess : public NatFamilies {
  protected:
    void SetUp() override {
        factory::testing::set_region("RU");
        set_cfg("wan_mode", "pppoe");
        set_cfg("intranet_ifname", "eth3.5");
        set_cfg("fw_dmz_enable", "1");
        set_cfg("fw_dmz", "192.168.1.50");
        interfaces.set_ipv4("eth3.5", "172.16.0.2", "255.255.0.0");
    }
};

TEST_F(DualAccess, AddsASecondSetForTheIntranet) {
    rc_firewall({"wan", "1", "up"});
    const auto lines = script();
    // The text is compared exactly, and the added CDMZ line has two blanks before "--to" where its
    // delete has one. The shell splits both into the same words, so they name the same rule.
    for (const char* line : {
             "/usr/sbin/iptables -t nat -A PRE_CNAPT -d 172.16.0.2 -j CNAPT --dir in --eaddr 172.16.0.2",
             "/usr/sbin/iptables -t nat -A POST_CNAPT -o eth3.5 -j CNAPT --dir out --eaddr 172.16.0.2",
             "/usr/sbin/iptables -t nat -A PRE_CNAPT -i group1 -d 172.16.0.2 -j HAIRPIN --eaddr 172.16.0.2",
             "/usr/sbin/iptables -t nat -A POST_CNAPT -o group1 -s 192.168.1.1/24 -j HAIRPIN --eaddr "
             "172.16.0.2",
             "/usr/sbin/iptables -t nat -A DMZ_NAT -d 172.16.0.2 ! -p icmp -j CDMZ  --to 192.168.1.50",
             "/usr/sbin/iptables -t nat -A DMZ_NAT -d 172.16.0.2 ! -p icmp -j DNAT --to 192.168.1.50",
             "/usr/sbin/iptables -t nat -A POST_NAT -o eth3.5 -j MASQUERADE",
         })
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    for (const char* name : {"hairpin_intranet_", "cnapt_intranet_", "cdmz_intranet_", "dmz_intranet_"})
        EXPECT_EQ(rt("firewall", name, 1), "172.16.0.2") << name;
}

TEST_F(DualAccess, DownDeletesTheIntranetSetWithItsRecordedAddress) {
    rc_firewall({"wan", "1", "up"});
    interfaces.set_ipv4("eth3.5", "172.16.0.9", "255.255.0.0");
    rc_firewall({"wan", "1", "down"});
    const auto lines = script();
    for (const char* line : {
             "/usr/sbin/iptables -t nat -D PRE_CNAPT -d 172.16.0.2 -j CNAPT --dir in --eaddr 172.16.0.2",
             "/usr/sbin/iptables -t nat -D POST_CNAPT -o eth3.5 -j CNAPT --dir out --eaddr 172.16.0.2",
             "/usr/sbin/iptables -t nat -D POST_CNAPT -o group1 -s 192.168.1.1/24 -j HAIRPIN --eaddr "
             "172.16.0.2",
             "/usr/sbin/iptables -t nat -D DMZ_NAT -d 172.16.0.2 ! -p icmp -j CDMZ --to 192.168.1.50",
             "/usr/sbin/iptables -t nat -D DMZ_NAT -d 172.16.0.2 ! -p icmp -j DNAT --to 192.168.1.50",
             "/usr/sbin/iptables -t nat -D POST_NAT -o eth3.5 -j MASQUERADE",
         })
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    EXPECT_THAT(lines, Not(Contains(HasSubstr("172.16.0.9"))));
    for (const char* name : {"hairpin_intranet_", "cnapt_intranet_", "cdmz_intranet_", "dmz_intranet_"})
        EXPECT_EQ(rt("firewall", name, 1), "") << name;
}

// The other settings of the fixture stay in place, so the region alone decides.
TEST_F(DualAccess, NotOutsideRussia) {
    factory::testing::set_region("EU");
    rc_firewall({"wan", "1", "up"});
    EXPECT_THAT(script(), Not(Contains(HasSubstr("172.16.0.2"))));
    // The masquerading rule of the intranet names only its interface, so the check for the address
    // would not notice it.
    EXPECT_THAT(script(), Not(Contains(HasSubstr("eth3.5"))));
}

}  // namespace
