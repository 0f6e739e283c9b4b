/*
 * Runs the probe against a fake device and a fake link layer, with no real network or fork. A
 * wan_side describes what the network answers; the fixture feeds it to the link's peer for DHCP
 * and ARP and to the command hook for the host list. The tables then compare verdicts, commands
 * and store keys with what each network should lead to. Later tests call the probe's smaller
 * functions directly, with the store filled by hand where it is read.
 */
#include "monitors/uplinkprobe/probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/packet_testing.h"
#include "monitors/uplinkprobe/frames.h"
#include "monitors/uplinkprobe/reply_testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"

namespace uplink {
namespace {

using testing::bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ipv4_bytes;
using ::testing::IsEmpty;

// The fixture's configured WAN MAC, and below it the second probing MAC: 0x55 + 1 = 0x56. The fake
// network tells the two discovers apart by these source addresses.
const sys::mac_address kMac1 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const sys::mac_address kMac2 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
// Differs from kHostMac, because host_search decides by whether a host answers with the gateway's
// MAC or its own.
const sys::mac_address kGatewayMac = {0x02, 0xaa, 0, 0, 0, 1};
const sys::mac_address kHostMac = {0x02, 0xbb, 0, 0, 0, 2};
constexpr ipv4_bytes kMask = {255, 255, 255, 0};
constexpr ipv4_bytes kGateway = {192, 168, 1, 1};
// Positive, since run gives up on a negative id. The tests also look for it as the receiver of
// SIGTERM.
constexpr pid_t kChild = 4321;
constexpr const char* kWanStart = "/usr/sbin/rc wan start";

// The DHCP child runs to its end before the parent goes on: the test clock passes its 15 s.
pid_t child_in_place(const std::function<void()>& body) {
    body();
    return kChild;
}

// One line of the scan's list. A host without an answer is listed but stays silent to ARP.
struct listed_host {
    ipv4_bytes address;
    std::optional<sys::mac_address> answer;
};

// What the WAN side answers: offers to each probing MAC, the offer's router and DNS, the gateway's
// ARP answer and the hosts of the scan list with theirs.
struct wan_side {
    // Without a value the fake server leaves the discover of that MAC unanswered, and its store
    // key stays empty.
    std::optional<ipv4_bytes> offer1;
    std::optional<ipv4_bytes> offer2;
    // Router and DNS are equal by default, so a network without other hosts ends with verdict 1
    // through the router and DNS rule.
    ipv4_bytes router = kGateway;
    ipv4_bytes dns = kGateway;
    std::optional<sys::mac_address> gateway_answer = kGatewayMac;
    std::vector<listed_host> hosts;
    bytes options1;  // the first offer's options; empty: mask, router and DNS
};

// The Ethernet header starts with 6 bytes of destination, so the source is in bytes 6 to 11.
sys::mac_address source_of(const bytes& frame) {
    sys::mac_address mac;
    std::memcpy(mac.data(), &frame[6], 6);
    return mac;
}

// Plays the whole WAN side: a frame of the discover's size is taken as DHCP, any other as an ARP
// request. An empty result is silence.
std::vector<bytes> answer(const wan_side& wan, const bytes& sent) {
    if (sent.size() == kDiscoverSize) {
        uint32_t xid = 0;
        // The transaction id follows 14 bytes of Ethernet, 20 of IP and 8 of UDP header and 4 of
        // BOOTP: 14 + 20 + 8 + 4 = 46. It is copied back unconverted, so it matches what the probe
        // drew.
        std::memcpy(&xid, &sent[46], 4);
        sys::mac_address from = source_of(sent);
        if (from == kMac1 && wan.offer1) {
            bytes options =
                wan.options1.empty() ? testing::offer_options(kMask, wan.router, wan.dns) : wan.options1;
            return {testing::offer(xid, from, *wan.offer1, options)};
        }
        // Just the end marker 255 as options, since the probe takes no mask, router or DNS from
        // the second offer.
        if (from == kMac2 && wan.offer2) return {testing::offer(xid, from, *wan.offer2, {255})};
        return {};
    }
    ipv4_bytes target;
    // The address asked for is at byte 24 of the ARP packet, so at 14 + 24 = 38 of the frame.
    std::memcpy(target.data(), &sent[38], 4);
    // Asked before the host list, so a list entry with the router's address cannot change how the
    // gateway answers.
    if (target == wan.router && wan.gateway_answer)
        return {testing::arp_reply(*wan.gateway_answer, target, kMac1)};
    for (const listed_host& h : wan.hosts)
        if (h.address == target && h.answer) return {testing::arp_reply(*h.answer, target, kMac1)};
    return {};
}

// Writes the fields separated by \x02, as the probe reads them. The zeros are a literal of their
// own because a hex escape takes in all hex digits that follow it.
std::string host_list(const wan_side& wan) {
    std::string text;
    for (const listed_host& h : wan.hosts)
        text += dotted(h.address.data()) + "\x02HOST\x02" + "00:00:00:00:00:00\n";
    return text;
}

class probe : public ::testing::Test {
  protected:
    // The port starts with flags 0x1002 and index 7. Both hooks read wan when they are called, so
    // a test can set it after construction, as long as it does so before the run.
    probe() {
        link.add("eth3", {0x1002, 7});
        dev.runner.on_run = [this](const std::string& command) {
            // Stands in for the scanner. The WAN start goes through the same hook and must not
            // write a list.
            if (command.starts_with("/usr/sbin/hostscan ")) dev.put("/tmp/nbtscan.out", host_list(wan));
        };
        link.peer = [this](const bytes& sent) { return answer(wan, sent); };
    }

    // The child's body runs in this process, so out holds its lines as well as the parent's, in
    // the order of the run.
    int run_probe() {
        ::testing::internal::CaptureStdout();
        int status = run(child_in_place);
        out = ::testing::internal::GetCapturedStdout();
        return status;
    }

    platform::testing::device dev{{"wan_macaddr", "00:11:22:33:44:55"}};
    sys::testing::fake_link link;
    wan_side wan;
    std::string out;
};

// ---- the verdict ---------------------------------------------------------------------------------

struct verdict_case {
    const char* what;
    wan_side wan;
    int verdict;
    bool scanned;
};

// Both offers are private and different, which is what it takes to get past first_decision.
const ipv4_bytes kOffer1 = {192, 168, 1, 20};
const ipv4_bytes kOffer2 = {192, 168, 1, 21};
const ipv4_bytes kOtherDns = {192, 168, 1, 2};
const ipv4_bytes kHost = {192, 168, 1, 30};

// Leaves the router at kGateway and the first offer's options at their defaults, so passing
// kOtherDns is enough to make router and DNS differ.
wan_side side(std::optional<ipv4_bytes> offer1, std::optional<ipv4_bytes> offer2, ipv4_bytes dns = kGateway,
              std::optional<sys::mac_address> gateway_answer = kGatewayMac,
              std::vector<listed_host> hosts = {}) {
    wan_side w;
    w.offer1 = offer1;
    w.offer2 = offer2;
    w.dns = dns;
    w.gateway_answer = gateway_answer;
    w.hosts = std::move(hosts);
    return w;
}

// Cases without a scan end in first_decision. The others reach the ARP search and, if that stays
// open, the router and DNS rule. With host and gateway both silent the two MACs are zero and thus
// equal, so the verdict is 0 although the router is the DNS server; with only the host silent the
// same network gives 1.
const verdict_case kVerdicts[] = {
    {"another host answers with its own MAC",
     side(kOffer1, kOffer2, kOtherDns, kGatewayMac, {{kHost, kHostMac}}), 1, true},
    {"equal offers", side(kOffer1, kOffer1), 0, false},
    {"first offer public", side(ipv4_bytes{100, 64, 3, 7}, kOffer2), 0, false},
    {"second offer public", side(ipv4_bytes{10, 0, 0, 5}, ipv4_bytes{81, 2, 3, 4}), 0, false},
    {"172.32 is public", side(ipv4_bytes{172, 16, 0, 5}, ipv4_bytes{172, 32, 0, 6}), 0, false},
    {"only the WAN MAC offered", side(kOffer1, std::nullopt), 0, false},
    {"only the second MAC offered", side(std::nullopt, kOffer2), 0, false},
    {"no other host, router is DNS", side(kOffer1, kOffer2), 1, true},
    {"no other host, router is not DNS", side(kOffer1, kOffer2, kOtherDns), 0, true},
    {"host answers with the gateway MAC",
     side(kOffer1, kOffer2, kOtherDns, kGatewayMac, {{kHost, kGatewayMac}}), 0, true},
    {"silent host while the gateway answered: router is DNS decides",
     side(kOffer1, kOffer2, kGateway, kGatewayMac, {{kHost, std::nullopt}}), 1, true},
    {"silent host while the gateway answered: router is not DNS",
     side(kOffer1, kOffer2, kOtherDns, kGatewayMac, {{kHost, std::nullopt}}), 0, true},
    {"silent host and silent gateway",
     side(kOffer1, kOffer2, kGateway, std::nullopt, {{kHost, std::nullopt}}), 0, true},
    {"the gateway in the list is skipped",
     side(kOffer1, kOffer2, kOtherDns, kGatewayMac, {{kGateway, kGatewayMac}, {kHost, kHostMac}}), 1, true},
};

class Verdict : public probe, public ::testing::WithParamInterface<verdict_case> {};

TEST_P(Verdict, FollowsOffersArpAndRouterRule) {
    wan = GetParam().wan;
    EXPECT_EQ(run_probe(), 0);
    EXPECT_EQ(dev.file("/tmp/uplinkprobe.out"), std::to_string(GetParam().verdict) + "\n");
    // The full list is compared, so a scan that should not run fails the test, and so does a WAN
    // start that comes too early or twice.
    std::vector<std::string> want;
    if (GetParam().scanned)
        want.push_back("/usr/sbin/hostscan -i eth3 -t 192.168.1.1 -m 255.255.255.0 -x 1 -d 1 -p " +
                       dotted(wan.offer1->data()));
    want.push_back(kWanStart);
    EXPECT_EQ(dev.runner.commands, want);
    EXPECT_THAT(dev.runner.signals, ElementsAre(std::pair(kChild, SIGTERM)));
    EXPECT_FALSE(dev.exists("/var/run/uplinkprobe.pid"));
    // Every decision leaves the one verdict line it wrote.
    EXPECT_THAT(out, HasSubstr("<===detect ap finish:" + std::to_string(GetParam().verdict) + "===>"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Verdict, ::testing::ValuesIn(kVerdicts), sys::testing::case_name());

// The verdict goes in by rename, never through what another user put at its name, and a verdict
// file of another user's is none.
TEST_F(probe, TheVerdictIsAFileOfTheProbesOwn) {
    // A single offer settles the verdict at 0 in the first stage, which keeps the run short.
    wan = side(kOffer1, std::nullopt);
    dev.put("/etc/shadow", "root");
    // A link left at the verdict's name. Unlinking removes the link and not the file it points to,
    // and the verdict has to end up as a regular file.
    sys::symlink("/etc/shadow", "/tmp/uplinkprobe.out");
    EXPECT_EQ(run_probe(), 0);
    EXPECT_EQ(dev.file("/tmp/uplinkprobe.out"), "0\n");
    EXPECT_FALSE(sys::read_link("/tmp/uplinkprobe.out"));
    EXPECT_EQ(dev.file("/etc/shadow"), "root");
}

TEST_F(probe, RecordsTheOfferOfEachMac) {
    // The DNS differs from the router, so a mix-up of the two options would show in the keys.
    wan = side(kOffer1, kOffer2, kOtherDns);
    run_probe();
    EXPECT_EQ(dev.cfg("wan_mac_ip"), "192.168.1.20");
    EXPECT_EQ(dev.cfg("wan_mac_plus_ip"), "192.168.1.21");
    EXPECT_EQ(dev.cfg("wan_subnet"), "255.255.255.0");
    EXPECT_EQ(dev.cfg("wan_router"), "192.168.1.1");
    EXPECT_EQ(dev.cfg("wan_dns_tmp"), "192.168.1.2");
    EXPECT_THAT(out, HasSubstr("Receive DHCPOFFER to WAN Mac\n"));
    EXPECT_THAT(out, HasSubstr("Receive DHCPOFFER to WAN Mac+1\n"));
}

TEST_F(probe, ShortMaskOptionCountsAsAbsent) {
    wan = side(kOffer1, kOffer2);
    // Option 1 with length 2 instead of 4, then a complete option 3 and the end marker. The search
    // must step over the short option by its length and still find the router.
    wan.options1 = {1, 2, 255, 255, 3, 4, 192, 168, 1, 1, 255};
    run_probe();
    EXPECT_EQ(dev.cfg("wan_subnet"), "");
    EXPECT_EQ(dev.cfg("wan_router"), "192.168.1.1");
}

TEST_F(probe, OfferOfAnotherTransactionIsNotTaken) {
    link.peer = [](const bytes& sent) -> std::vector<bytes> {
        if (sent.size() != kDiscoverSize) return {};
        // Two near misses for each discover: id 0, which the probe never draws, and id 7 with the
        // right MAC. The second shows that a matching MAC alone is not enough.
        return {testing::offer(0, kMac1, {192, 168, 1, 20}, {255}),
                testing::offer(7, source_of(sent), {192, 168, 1, 21}, {255})};
    };
    run_probe();
    EXPECT_EQ(dev.cfg("wan_mac_ip"), "");
    EXPECT_EQ(dev.cfg("wan_mac_plus_ip"), "");
    // With both keys empty the first stage gives 0.
    EXPECT_EQ(dev.file("/tmp/uplinkprobe.out"), "0\n");
}

TEST_F(probe, AnyReplyCommitsTheStore) {
    link.peer = [](const bytes& sent) -> std::vector<bytes> {
        if (sent.size() != kDiscoverSize) return {};
        // Neither the id nor the MAC fits, so no key is stored, yet the reply still leads to a
        // commit.
        return {testing::offer(0, {}, {192, 168, 1, 20}, {255})};
    };
    const std::string flash = store::flash_copy_file();
    // Emptied first, so the text found afterwards must come from the commit in dhcp_detect2.
    dev.put(flash, "");
    ::testing::internal::CaptureStdout();
    dhcp_detect2(7, kMac1, kMac2);
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(dev.file(flash), HasSubstr("wan_macaddr=00:11:22:33:44:55"));
}

TEST_F(probe, PutsTheMacOnThePortAndWaitsFiveSeconds) {
    // An address left from an earlier run: it must be gone afterwards, although no offer replaces
    // it.
    dev.set_cfg("wan_mac_ip", "10.1.1.1");
    ::testing::internal::CaptureStdout();
    // This starter never runs the body, so no frame is sent and just the parent's own steps are
    // seen.
    int status = run([](const std::function<void()>&) { return kChild; });
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // The probing MAC stays on the port after the run.
    EXPECT_THAT(link.calls,
                ElementsAre("flags eth3", "set_flags eth3 0x1002", "set_mac eth3 00:11:22:33:44:55",
                            "set_flags eth3 0x1043", "index eth3"));
    // The clock counts microseconds: 5,000,000 / 1,000,000 = 5. The listening time does not add to
    // it, as the child's body is not run.
    EXPECT_EQ(dev.clock.slept_us / 1000000, 5U);
    EXPECT_THAT(out,
                HasSubstr("adapter index 7\nSend dhcp packets to detection of AP\nWait for 3 seconds...\n"));
    EXPECT_EQ(dev.cfg("wan_mac_ip"), "");
    EXPECT_THAT(dev.runner.commands, ElementsAre(kWanStart));
}

TEST_F(probe, FactoryMacWhenNoneIsConfigured) {
    // Empty counts as not configured, so the MAC must come from wan_def_mac.
    dev.set_cfg("wan_macaddr", "");
    dev.set_cfg("wan_def_mac", "02:15:b0:00:00:ff");
    ::testing::internal::CaptureStdout();
    run([](const std::function<void()>&) { return kChild; });
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(link.calls, ::testing::Contains("set_mac eth3 02:15:b0:00:00:ff"));
}

TEST_F(probe, SecondProbeTouchesNothing) {
    dev.put("/var/run/uplinkprobe.pid", "77");
    // On the test device the kernel's /proc lies below /kernel. This entry makes pid 77 look
    // alive.
    dev.put("/kernel/proc/77/status", "Name:\tuplinkprobe\n");
    dev.put("/tmp/uplinkprobe.out", "1\n");
    dev.set_cfg("wan_mac_ip", "192.168.1.20");
    EXPECT_EQ(run_probe(), 1);
    EXPECT_EQ(out, "The process is already running\n");
    // The check comes before anything is changed: port, verdict, pid file and offer keys all have
    // to be as they were.
    EXPECT_THAT(link.calls, IsEmpty());
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_EQ(dev.file("/tmp/uplinkprobe.out"), "1\n");
    EXPECT_EQ(dev.file("/var/run/uplinkprobe.pid"), "77");
    EXPECT_EQ(dev.cfg("wan_mac_ip"), "192.168.1.20");
}

TEST_F(probe, StalePidFileDoesNotStopTheProbe) {
    // No /proc entry is made for 77, so the file counts as left over and the run goes on.
    dev.put("/var/run/uplinkprobe.pid", "77");
    wan = side(kOffer1, std::nullopt);
    EXPECT_EQ(run_probe(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre(kWanStart));
}

TEST_F(probe, ChildThatCannotOpenItsSocketSaysWhy) {
    link.open_fails = sys::packet_open_step::bind;
    ::testing::internal::CaptureStdout();
    dhcp_detect2(7, kMac1, kMac2);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("bind call failed: "));
    // The failed open ends dhcp_detect2 before the first discover is sent.
    EXPECT_TRUE(link.sent.empty());
}

// ---- probing MACs and addresses ------------------------------------------------------------------

struct mac_case {
    const char* what;
    const char* text;
    sys::mac_address first;
    sys::mac_address second;
};

// 0xff + 1 wraps to 0 and leaves 0x44 before it alone. "00:11:22:33" has 4 * 2 + 3 = 11
// characters, the longest text that still gives two zero MACs.
const mac_case kMacs[] = {
    {"plain", "00:11:22:33:44:55", kMac1, kMac2},
    {"last byte wraps without carry",
     "00:11:22:33:44:ff",
     {0, 0x11, 0x22, 0x33, 0x44, 0xff},
     {0, 0x11, 0x22, 0x33, 0x44, 0}},
    {"upper case",
     "0A:BB:CC:DD:EE:0F",
     {0x0a, 0xbb, 0xcc, 0xdd, 0xee, 0x0f},
     {0x0a, 0xbb, 0xcc, 0xdd, 0xee, 0x10}},
    {"eleven characters", "00:11:22:33", {}, {}},
    {"empty", "", {}, {}},
};

class ProbingMacs : public ::testing::TestWithParam<mac_case> {};

TEST_P(ProbingMacs, FromTheWanMacText) {
    probing_macs macs = probing_macs_of(GetParam().text);
    EXPECT_EQ(macs.first, GetParam().first);
    EXPECT_EQ(macs.second, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbingMacs, ::testing::ValuesIn(kMacs), sys::testing::case_name());

TEST(PrivateAddress, ByTheFirstTwoNumbers) {
    for (const char* text : {"10.0.0.1", "172.16.0.1", "172.31.255.1", "192.168.0.1"})
        EXPECT_TRUE(private_address(text)) << text;
    for (const char* text :
         {"100.64.0.100", "172.15.0.1", "172.32.0.1", "192.169.0.1", "81.2.3.4", "11.0.0.1"})
        EXPECT_FALSE(private_address(text)) << text;
}

// ---- the host scan ---------------------------------------------------------------------------------

struct scan_case {
    const char* what;
    const char* router;
    const char* subnet;
    const char* own;
    std::optional<std::string> command;  // nullopt: no scan
    // Separates the two ways of not scanning: an empty key is passed over quietly, while a text
    // that is not an address is logged.
    bool refused;
};

const scan_case kScans[] = {
    {"offer of a /24", "192.168.1.1", "255.255.255.0", "192.168.1.20",
     "/usr/sbin/hostscan -i eth3 -t 192.168.1.1 -m 255.255.255.0 -x 1 -d 1 -p 192.168.1.20", false},
    {"first address from router and mask", "10.20.30.40", "255.255.0.0", "10.20.0.9",
     "/usr/sbin/hostscan -i eth3 -t 10.20.0.1 -m 255.255.0.0 -x 1 -d 1 -p 10.20.0.9", false},
    {"no router", "", "255.255.255.0", "192.168.1.20", std::nullopt, false},
    {"no mask", "192.168.1.1", "", "192.168.1.20", std::nullopt, false},
    {"mask with a command", "192.168.1.1", "255.255.255.0;reboot", "192.168.1.20", std::nullopt, true},
    {"address with a command", "192.168.1.1", "255.255.255.0", "192.168.1.20 $(reboot)", std::nullopt, true},
    {"router not an address", "192.168.1.1`x`", "255.255.255.0", "192.168.1.20", std::nullopt, true},
};

class HostScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(HostScan, RunsOnlyOnCheckedValues) {
    const scan_case& c = GetParam();
    platform::testing::device dev{{"wan_router", c.router}, {"wan_subnet", c.subnet}, {"wan_mac_ip", c.own}};
    ::testing::internal::CaptureStdout();
    std::vector<uint32_t> hosts = get_quickscan_table(600);
    ::testing::internal::GetCapturedStdout();
    // Nothing writes a list here, so the result is empty even when the scan runs; the command list
    // shows the difference.
    EXPECT_THAT(hosts, IsEmpty());
    std::vector<std::string> want;
    if (c.command) want.push_back(*c.command);
    EXPECT_EQ(dev.runner.commands, want);
    std::string console = dev.console.take();
    EXPECT_EQ(console.find("no host scan") != std::string::npos, c.refused) << console;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostScan, ::testing::ValuesIn(kScans), sys::testing::case_name());

TEST(HostList, FirstFieldsUpToTheMaximum) {
    platform::testing::device dev{
        {"wan_router", "192.168.1.1"}, {"wan_subnet", "255.255.255.0"}, {"wan_mac_ip", "192.168.1.20"}};
    dev.runner.on_run = [&](const std::string&) {
        dev.put("/tmp/nbtscan.out",
                "192.168.1.30\x02PC\x02"
                "aa\n"
                "not-an-address\x02X\x02"
                "bb\n"
                "0.0.0.0\x02Y\x02"
                "cc\n"
                "192.168.1.31\x02PC2\x02"
                "dd\n"
                "192.168.1.32\x02PC3\x02"
                "ee\n");
    };
    // A list from before the scan: its address must not turn up in the result.
    dev.put("/tmp/nbtscan.out",
            "192.168.1.99\x02OLD\x02"
            "ff\n");
    ::testing::internal::CaptureStdout();
    std::vector<uint32_t> hosts = get_quickscan_table(2);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The addresses in host order: 0xc0 = 192, 0xa8 = 168, 0x01 = 1, and 0x1e and 0x1f are 30 and
    // 31.
    EXPECT_THAT(hosts, ElementsAre(0xc0a8011eu, 0xc0a8011fu));
    EXPECT_THAT(out, HasSubstr("num:2, quickscan_table_max:2\n"));
}

}  // namespace
}  // namespace uplink
