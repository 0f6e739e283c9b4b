/*
 * Checks the DNS hijack by the commands it issues, the rules it records for the firewall and the
 * files it writes. A start is compared with a full command list built by start_commands, as the
 * order matters: marker, kill, DNS redirect, relay, then the web rules. The stop is compared in
 * the same way, and further tests cover a repeated start, a refused interface and wrong usage.
 */
#include "svcmux/dnshj/dnshj.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

// These carry the "iptables" word, unlike the records that kept() returns.
constexpr const char* kDns =
    "iptables -t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1";
constexpr const char* kHttp =
    "iptables -t nat -I  PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80";
constexpr const char* kReject = "iptables -I FORWARD -i group1 -p tcp --dport 443 -j REJECT";

// Each test gets a new device, so no commands or files carry over from another.
class Hijack : public ::testing::Test, public platform::testing::device {
  protected:
    Hijack() : device{{"lan_if", "group1"}, {"lan_ipaddr", "192.168.1.1"}, {"product_name", "QR9000"}} {}

    Lines kept() const { return sys::testing::text_lines(rt("firewall", "kept_", 1)); }
};

// `auto_changed` picks the marker's text and `tm_enable` decides on the HTTPS rule; the commands
// are the expected result.
struct StartCase {
    const char* what;
    const char* default_wan;
    const char* tm_enable;
    bool auto_changed;
    Lines commands;
};

class HijackStart : public Hijack, public ::testing::WithParamInterface<StartCase> {};

TEST_P(HijackStart, Commands) {
    const StartCase& c = GetParam();
    set_cfg("default_wan", c.default_wan);
    set_cfg("tm_enable", c.tm_enable);
    // The empty file is enough, since the start looks at its presence and not at its contents.
    if (c.auto_changed) put("/tmp/lan_ip_auto_changed", "");
    start_dnshj();
    EXPECT_THAT(runner.commands, ElementsAreArray(c.commands));
}

// The single killall shows a relay that is gone at the first look; had process_exist still found
// it, a second would follow before the link. The marker comes before the kill, so that an rc_dnrd
// run in between already finds itself blocked.
Lines start_commands(const char* marker, bool reject) {
    Lines out{"/bin/echo start dnshj... > /dev/console",
              marker,
              "killall -9 dnrd_1",
              "iptables -t nat -D PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1",
              kDns,
              "/bin/ln -sf /usr/sbin/dnrd /var/dnrd_1",
              "/var/dnrd_1 -a 192.168.1.1 -m hosts -c off -g myquorvel.com -b",
              "iptables -t nat -D  PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80",
              kHttp};
    // The reject is the third rule and goes in after the HTTP redirect, once the hijack relay
    // serves.
    if (reject) {
        out.push_back("iptables -D FORWARD -i group1 -p tcp --dport 443 -j REJECT");
        out.push_back(kReject);
    }
    out.push_back("/usr/sbin/svcmux/rc_httpshj_httpd restart");
    return out;
}

// The relay is dnrd_1 whatever the default WAN: with an AP-client uplink (WAN 2) the hijack still
// replaces the relay that runs.
const StartCase kStarts[] = {
    {"wired uplink", "1", "0", false, start_commands("echo >> /tmp/blank_state.out", false)},
    {"AP client uplink", "2", "0", false, start_commands("echo >> /tmp/blank_state.out", false)},
    {"meter on refuses HTTPS", "1", "1", false, start_commands("echo >> /tmp/blank_state.out", true)},
    {"after a LAN re-address", "1", "0", true,
     start_commands("echo lan_wan_conflict  > /tmp/blank_state.out", false)},
};
INSTANTIATE_TEST_SUITE_P(Cases, HijackStart, ::testing::ValuesIn(kStarts), sys::testing::case_name());

TEST_F(Hijack, RecordsItsRulesForTheFirewall) {
    set_cfg("tm_enable", "1");
    start_dnshj();
    // Recorded in the order of insertion, with the owner's word in front and the rule in its
    // inserting form.
    EXPECT_THAT(
        kept(),
        ElementsAre("dnshj -t nat -I PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1",
                    "dnshj -t nat -I  PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80",
                    "dnshj -I FORWARD -i group1 -p tcp --dport 443 -j REJECT"));
}

TEST_F(Hijack, WritesTheShortHostsFile) {
    // The account is set to show that it stays out; the product appears without its ".local" form.
    set_cfg("wan_account", "isp-user");
    start_dnshj();
    EXPECT_EQ(file("/etc/hosts"),
              "192.168.1.1 www.myquorvel.com\n192.168.1.1 myquorvel.com\n192.168.1.1 www.myquorvel.net\n"
              "192.168.1.1 myquorvel.net\n192.168.1.1 QR9000\n");
}

// Each start deletes its rules before inserting them, so a second start leaves one copy, which the
// stop removes.
TEST_F(Hijack, ASecondStartInsertsEachRuleAfterDeletingIt) {
    start_dnshj();
    start_dnshj();
    for (const char* rule : {kDns, kHttp}) {
        std::string deleting = rule;
        // Swapping two characters keeps the blanks that follow, so kHttp yields "-D  PREROUTING"
        // as the start issues it.
        deleting.replace(deleting.find("-I "), 2, "-D");
        // Searching from the end finds the second start's insertion. In reverse, at + 1 is the
        // command issued just before it, which must be the deletion.
        auto at = std::find(runner.commands.rbegin(), runner.commands.rend(), rule);
        ASSERT_NE(at, runner.commands.rend());
        EXPECT_EQ(*(at + 1), deleting);
    }
}

TEST_F(Hijack, StopRemovesRulesAndMarkerAndStartsTheRelay) {
    start_dnshj();
    // Put in place by hand, because the stop issues its cat only when the marker exists.
    put("/tmp/blank_state.out", "\n");
    runner.commands.clear();
    stop_dnshj();
    // The HTTPS rule is deleted although this start never inserted it: the stop does not consult
    // `tm_enable`, which may have changed since.
    EXPECT_THAT(
        runner.commands,
        ElementsAre("/bin/echo stop dnshj... > /dev/console",
                    "iptables -t nat -D PREROUTING -i group1 -p tcp --dport 80 -j DNAT --to 192.168.1.1:80",
                    "iptables -t nat -D PREROUTING -i group1 -p udp --dport 53 -j DNAT --to 192.168.1.1",
                    "iptables -D FORWARD -i group1 -p tcp --dport 443 -j REJECT",
                    "/bin/cat /tmp/blank_state.out  > /dev/console", "/usr/sbin/svcmux/rc_dnrd start",
                    "/usr/sbin/svcmux/rc_httpshj_httpd stop"));
    // The list above cannot show the unlink, which is a direct call. It has to come before
    // "rc_dnrd start", which does nothing while the marker exists.
    EXPECT_FALSE(exists("/tmp/blank_state.out"));
    EXPECT_THAT(kept(), IsEmpty());
}

TEST_F(Hijack, ABadInterfaceInsertsNothing) {
    set_cfg("lan_if", "group1 -j ACCEPT");
    start_dnshj();
    // The start returns before the marker and the kill, so the running relay goes on serving and
    // rc_dnrd is not blocked.
    EXPECT_THAT(runner.commands, ElementsAre("/bin/echo start dnshj... > /dev/console"));
    EXPECT_THAT(console.take(), HasSubstr("refused"));
}

TEST_F(Hijack, Usage) {
    // A missing and an unknown action both give -1 here, whereas rc_dnrd returns 0 for an unknown
    // one.
    EXPECT_EQ(sys::testing::call_applet(dnshj_main, "rc_dnshj", {}), -1);
    EXPECT_EQ(sys::testing::call_applet(dnshj_main, "rc_dnshj", {"bogus"}), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
}

}  // namespace
