/*
 * Runs the status and demand parsers and the resolv.conf writer against a scratch device root and
 * compares the outcome with what each case expects. Most cases are table rows: a test puts the
 * row's file on a fresh device, calls one function, then checks its result and everything it
 * filled in. Output buffers of the table tests hold junk beforehand, so a field left uncleared
 * shows up. Single tests cover what a row cannot express: a missing file, two WANs side by side,
 * the inode of a replaced file and a failed write.
 */
#include "svcmux/wan/wan_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

// What a reader of the status record sees.
struct StatusView {
    // Texts are copied up to their terminator, so bytes left behind it in the record do not affect
    // a comparison.
    std::string dns1, dns2, dns3, route, ip, subnet, domain;
    int lease = 0;
    std::string serverid;
    // The defaulted comparison takes in a new member by itself, but view() and PrintTo have to be
    // extended by hand.
    bool operator==(const StatusView&) const = default;
};

StatusView view(const wan_info& info) {
    // Values are matched to StatusView by position: two texts swapped here would still compile and
    // mislabel the fields.
    return {info.dns1,   info.dns2,   info.dns3,  info.route,   info.ip,
            info.subnet, info.domain, info.lease, info.serverid};
}

// GoogleTest finds this by argument lookup when a comparison fails. The domain is shown by length
// because some rows expect 255 characters.
void PrintTo(const StatusView& v, std::ostream* os) {
    *os << "{dns " << v.dns1 << "|" << v.dns2 << "|" << v.dns3 << " route " << v.route << " ip " << v.ip
        << " subnet " << v.subnet << " domain " << v.domain.size() << " chars lease " << v.lease
        << " serverid " << v.serverid << "}";
}

struct StatusCase {
    const char* what;
    std::string file;
    StatusView expected;
};

class StatusFileTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusFileTest, RecordHoldsWhatTheScriptWrote) {
    platform::testing::device dev;
    dev.put("/tmp/w/info_1", GetParam().file);
    wan_info info;
    // No byte of the junk is a terminator, so fill_once would take an uncleared field as already
    // filled and keep the junk.
    std::memset(&info, 'x', sizeof info);
    ASSERT_EQ(parse_wan_info(1, &info), 0);
    EXPECT_EQ(view(info), GetParam().expected);
}

// 255 characters and the terminator fill the 256-byte domain field exactly; 600 exceed the
// 511-byte line buffer.
const std::string k255(255, 'd');
const std::string k600(600, 'a');

INSTANTIATE_TEST_SUITE_P(
    Files, StatusFileTest,
    ::testing::Values(
        StatusCase{
            "dhcp client",
            "ip\nip 10.0.0.2\nsubnet 255.255.255.0\nroute 10.0.0.1\ndns 10.0.0.53\ndomain isp.example\n"
            "lease 86400\nserverid 10.0.0.1\n",
            {"10.0.0.53", "", "", "10.0.0.1", "10.0.0.2", "255.255.255.0", "isp.example", 86400, "10.0.0.1"}},
        StatusCase{"fourth dns dropped",
                   "dns 1.1.1.1\ndns 2.2.2.2\ndns 3.3.3.3\ndns 4.4.4.4\n",
                   {"1.1.1.1", "2.2.2.2", "3.3.3.3", "", "", "", "", 0, ""}},
        StatusCase{"first route wins, last lease wins",
                   "route 10.0.0.1\nroute 10.9.9.9\nlease 86400\nlease 3600\n",
                   {"", "", "", "10.0.0.1", "", "", "", 3600, ""}},
        StatusCase{"keyword alone is ignored",
                   "dns\nip\nroute\nip 10.0.0.2\n",
                   {"", "", "", "", "10.0.0.2", "", "", 0, ""}},
        StatusCase{
            "spaces before the value", "dns     8.8.8.8\n", {"8.8.8.8", "", "", "", "", "", "", 0, ""}},
        StatusCase{"lease not a number", "lease forever\n", {"", "", "", "", "", "", "", 0, ""}},
        StatusCase{"no line feed at the end", "route 10.0.0.1", {"", "", "", "10.0.0.1", "", "", "", 0, ""}},
        StatusCase{"every line beginning with ip is an ip line",
                   "ipaddr 1.2.3.4\nip 10.0.0.2\n",
                   {"", "", "", "", "addr 1.2.3.4", "", "", 0, ""}},
        StatusCase{"a value too long for its field is skipped, the next one taken",
                   "route 10.0.0.1;reboot;reboot\nroute 10.0.0.1\ndns 123.123.123.123.1234\ndns 9.9.9.9\n",
                   {"9.9.9.9", "", "", "10.0.0.1", "", "", "", 0, ""}},
        StatusCase{"nineteen characters fit",
                   "serverid 1234567890123456789\n",
                   {"", "", "", "", "", "", "", 0, "1234567890123456789"}},
        StatusCase{
            "domain of 255 characters fits", "domain " + k255 + "\n", {"", "", "", "", "", "", k255, 0, ""}},
        StatusCase{"domain of 256 characters is skipped",
                   "domain " + k255 + "d\ndomain isp.example\n",
                   {"", "", "", "", "", "", "isp.example", 0, ""}},
        StatusCase{"an overlong line comes in pieces, none overruns",
                   "domain " + k600 + "\nroute 10.0.0.1\n",
                   {"", "", "", "10.0.0.1", "", "", "", 0, ""}}),
    sys::testing::case_name());

TEST(StatusFile, MissingFileLeavesAClearedRecord) {
    platform::testing::device dev;
    wan_info info;
    // The record has to come back cleared on failure too, which holds because parse_wan_info
    // clears it before opening the file.
    std::memset(&info, 'x', sizeof info);
    EXPECT_EQ(parse_wan_info(2, &info), -1);
    EXPECT_EQ(view(info), StatusView{});
}

TEST(StatusFile, EachWanReadsItsOwnFile) {
    platform::testing::device dev;
    dev.put("/tmp/w/info_1", "route 10.0.0.1\n");
    dev.put("/tmp/w/info_2", "route 192.168.5.1\n");
    wan_info info;
    ASSERT_EQ(parse_wan_info(2, &info), 0);
    EXPECT_STREQ(info.route, "192.168.5.1");
}

struct DemandCase {
    const char* what;
    const char* file;  // nullptr: no file
    int result;
    const char* local;
    const char* remote;
};

class DemandFileTest : public ::testing::TestWithParam<DemandCase> {};

TEST_P(DemandFileTest, AddressesOfTheArmedLink) {
    platform::testing::device dev;
    if (GetParam().file != nullptr) dev.put("/tmp/w/demand_1", GetParam().file);
    // The array size is part of the parameter type, so these must be declared with exactly
    // WAN_INFO_FIELD bytes.
    char local[WAN_INFO_FIELD] = "stale";
    char remote[WAN_INFO_FIELD] = "stale";
    EXPECT_EQ(parse_demand_info(1, local, remote), GetParam().result);
    EXPECT_STREQ(local, GetParam().local);
    EXPECT_STREQ(remote, GetParam().remote);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DemandFileTest,
    ::testing::Values(
        DemandCase{"both", "local 10.64.64.64\nremote 10.112.112.112\n", 0, "10.64.64.64", "10.112.112.112"},
        DemandCase{"later local replaces", "local 10.0.0.1\nlocal   10.0.0.2\n", 0, "10.0.0.2", ""},
        DemandCase{"keywords alone", "local\nremote\n", 0, "", ""},
        DemandCase{"too long skipped", "remote 10.0.0.1\nremote 10.0.0.1;reboot;reboot\n", 0, "", "10.0.0.1"},
        DemandCase{"no file", nullptr, -1, "", ""}),
    sys::testing::case_name());

struct ResolvCase {
    const char* servers[3];
    const char* expected;
};

class ResolvConfTest : public ::testing::TestWithParam<ResolvCase> {};

TEST_P(ResolvConfTest, OneNameserverLinePerFilledSlot) {
    platform::testing::device dev;
    // The old server must be gone in each row, including those where no server is accepted and the
    // file ends up empty.
    dev.put("/etc/resolv.conf", "nameserver 192.0.2.99\n");
    EXPECT_EQ(write_resolv_conf(GetParam().servers), 0);
    EXPECT_EQ(dev.file("/etc/resolv.conf"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, ResolvConfTest,
    ::testing::Values(ResolvCase{{"1.1.1.1", "2.2.2.2", "3.3.3.3"},
                                 "nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\n"},
                      ResolvCase{{"", "2.2.2.2", ""}, "nameserver 2.2.2.2\n"},
                      ResolvCase{{"1.1.1.1", "", "3.3.3.3"}, "nameserver 1.1.1.1\nnameserver 3.3.3.3\n"},
                      ResolvCase{{"", "", ""}, ""},
                      // Each server is checked whoever hands it in: a peer's value cannot add a line.
                      ResolvCase{{"1.1.1.1\nsearch evil.example", "2.2.2.2", "x"}, "nameserver 2.2.2.2\n"},
                      ResolvCase{{"a.b.c.d", "1.1.1.256", "8.8.8.8 "}, ""}));

// The file is replaced, never rewritten in place: a reader holding the old file keeps reading it whole.
TEST(ResolvConf, ReplacedWholeNotRewrittenInPlace) {
    platform::testing::device dev;
    dev.put("/etc/resolv.conf", "nameserver 192.0.2.99\n");
    struct stat before {};
    ASSERT_EQ(sys::stat("/etc/resolv.conf", &before), 0);
    const char* const servers[3] = {"1.1.1.1", "", ""};
    ASSERT_EQ(write_resolv_conf(servers), 0);
    struct stat after {};
    ASSERT_EQ(sys::stat("/etc/resolv.conf", &after), 0);
    // Writing into the existing file would have kept its inode number.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(dev.file("/etc/resolv.conf"), "nameserver 1.1.1.1\n");
}

TEST(ResolvConf, UnwritableFileIsReported) {
    platform::testing::device dev;
    // A file put below the path turns /etc/resolv.conf into a directory, which a file cannot
    // replace even when the test runs as root.
    dev.put("/etc/resolv.conf/not_a_file", "");
    const char* const servers[3] = {"1.1.1.1", "", ""};
    EXPECT_EQ(write_resolv_conf(servers), -1);
}

TEST(SkipChar, SkipsOnlyTheLeadingRun) {
    EXPECT_STREQ(skip_char("   a b", ' '), "a b");
    EXPECT_STREQ(skip_char("a  ", ' '), "a  ");
    // The run reaches the end of the text; the scan stops at the terminator because it differs
    // from the blank.
    EXPECT_STREQ(skip_char("    ", ' '), "");
}

}  // namespace
