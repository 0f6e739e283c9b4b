/*
 * Checks the text builders of the relay and the hijack: which names reach /etc/hosts and in what
 * order, and which servers become -s options. The full list of ten comes from a golden file shared
 * with the relay's own tests; cases that lose the account erase its entry from that list, so the
 * order of the others is checked too. Messages are read back from the console of the test device.
 */
#include "svcmux/dnrd/dnrd_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

// The web domains are fixed to the built-in names, so a test varies just the other three values.
dnrd::host_names names(std::string product, std::string account, std::string storage) {
    return {"myquorvel.com", "myquorvel.net", std::move(product), std::move(account), std::move(storage)};
}

Lines golden_names(const std::string& product, const std::string& account, const std::string& storage) {
    Lines lines = sys::testing::golden_lines(
        "svcmux/dnrd/testdata/hosts",
        {{"ip", "-"}, {"product", product}, {"account", account}, {"storage", storage}});
    // With "-" as the address each golden line reads "- name"; cutting two characters leaves the
    // name.
    for (std::string& line : lines) line.erase(0, 2);
    return lines;
}

TEST(RelayNames, AllTenInTheirOrder) {
    platform::testing::device dev;
    EXPECT_THAT(dnrd::relay_names(names("QR9000", "isp-user", "nas")),
                ElementsAreArray(golden_names("QR9000", "isp-user", "nas")));
}

TEST(RelayNames, AnAccountEqualToTheProductIsNotRepeated) {
    platform::testing::device dev;
    Lines want = golden_names("QR9000", "QR9000", "nas");
    // Four web names and two product names fill places 0 to 5, which puts the account at 6.
    want.erase(want.begin() + 6);
    EXPECT_THAT(dnrd::relay_names(names("QR9000", "QR9000", "nas")), ElementsAreArray(want));
    EXPECT_THAT(dev.console.take(),
                HasSubstr("wan_account BOARD_ID same, wan_account no need in host file\n"));
}

// `what` labels the case; the test body reads the account alone.
struct BadName {
    const char* what;
    const char* account;
};

class HostileAccount : public ::testing::TestWithParam<BadName> {};

// A value that would add a hosts entry of its own, or turn the rest of the line into a comment.
TEST_P(HostileAccount, IsLeftOutAndSaid) {
    platform::testing::device dev;
    // The "-" is a filler for the account, and its entry is erased on the next line.
    Lines want = golden_names("QR9000", "-", "nas");
    want.erase(want.begin() + 6);
    EXPECT_THAT(dnrd::relay_names(names("QR9000", GetParam().account, "nas")), ElementsAreArray(want));
    EXPECT_THAT(dev.console.take(), HasSubstr("wan_account \""));
}

constexpr BadName kBadNames[] = {
    {"newline", "user\n6.6.6.6 evil.example"},
    {"blank", "user evil.example"},
    {"tab", "user\tevil"},
    {"hash", "user#x"},
};
INSTANTIATE_TEST_SUITE_P(Cases, HostileAccount, ::testing::ValuesIn(kBadNames), sys::testing::case_name());

TEST(RelayNames, EmptyValuesGiveNoNames) {
    platform::testing::device dev;
    // No bare suffix such as ".local" or ".myquorvel.net" may come from an empty product or
    // storage name.
    EXPECT_THAT(dnrd::relay_names(names("", "", "")),
                ElementsAre("www.myquorvel.com", "myquorvel.com", "www.myquorvel.net", "myquorvel.net"));
}

TEST(HijackNames, TheWebNamesAndTheProduct) {
    platform::testing::device dev;
    // Account and storage are set here to show that the hijack list ignores them.
    EXPECT_THAT(
        dnrd::hijack_names(names("QR9000", "isp-user", "nas")),
        ElementsAre("www.myquorvel.com", "myquorvel.com", "www.myquorvel.net", "myquorvel.net", "QR9000"));
}

TEST(HostsText, OneLinePerName) {
    EXPECT_EQ(dnrd::hosts_text("192.168.1.1", {"a.example", "b"}), "192.168.1.1 a.example\n192.168.1.1 b\n");
}

struct ServerCase {
    const char* what;
    const char* resolv;
    const char* servers;
};

class UpstreamServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(UpstreamServers, FromResolvConf) {
    platform::testing::device dev;
    EXPECT_EQ(dnrd::upstream_servers(GetParam().resolv), GetParam().servers);
}

// Blanks count in these strings: accepted servers end with one, the default does not. In "not an
// address skipped" two refused lines come first and the third is still used.
constexpr ServerCase kServers[] = {
    {"one", "nameserver 100.64.0.1\n", " -s 100.64.0.1 "},
    {"five give three",
     "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\nnameserver 10.0.0.4\nnameserver "
     "10.0.0.5\n",
     " -s 10.0.0.1  -s 10.0.0.2  -s 10.0.0.3 "},
    {"none", "search isp.lab\n", " -s 1.1.1.1"},
    {"no file", "", " -s 1.1.1.1"},
    {"other lines between", "domain x\nnameserver 10.0.0.1\n# c\nnameserver 10.0.0.2\n",
     " -s 10.0.0.1  -s 10.0.0.2 "},
    {"not an address skipped", "nameserver 10.0.0.1;reboot\nnameserver fe80::1\nnameserver 10.0.0.9\n",
     " -s 10.0.0.9 "},
    {"only bad ones give the default", "nameserver $(reboot)\n", " -s 1.1.1.1"},
};
INSTANTIATE_TEST_SUITE_P(Cases, UpstreamServers, ::testing::ValuesIn(kServers), sys::testing::case_name());

TEST(LocalDomains, SettingsOrBuiltIn) {
    // Only the second domain is stored, so the first must come from the built-in name.
    platform::testing::device dev{{"local_web_domain2", "router.home"}};
    EXPECT_EQ(dnrd::primary_domain(), "myquorvel.com");
    EXPECT_EQ(dnrd::secondary_domain(), "router.home");
}

}  // namespace
