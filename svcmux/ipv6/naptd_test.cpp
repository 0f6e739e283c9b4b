/*
 * Tests the prefix scan and the file layout with plain values, and the start and stop against a
 * fake device holding store keys, files, recorded commands and console text. The device tests that
 * start the service take their keys from kEnabled, a set that passes the checks, and the refusal
 * table then overrides single keys. Restart and stop go through rc_ipv6, so the way from the
 * service name to the functions is covered as well.
 */
#include "svcmux/ipv6/naptd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/ipv6/ipv6_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// A template of 100 bytes, byte i holding i: every byte the start must leave alone is recognisable.
std::string counting_template() {
    // Byte 0 is a NUL, so the text is grown by appending; made from a C string it would come out
    // empty.
    std::string t;
    for (int i = 0; i < 100; ++i) t += static_cast<char>(i);
    return t;
}

// Takes ints so that a case can write 0xb8 and other values above 127 directly; each is cast to
// char here.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// The first two groups of the prefix have four digits each, so the scanned bytes follow the text:
// 20 01 0d b8.
const Keys kEnabled = {
    {"ipv6_enable", "1"}, {"natpt_prefix", "2001:0db8:ffff::/96"}, {"lan_if", "br0"}, {"wan_ifname", "eth3"}};

void set_keys(const platform::testing::device& dev, const Keys& keys) {
    for (const auto& [key, value] : keys) dev.set_cfg(key, value);
}

TEST(Naptd, PatchesThePrefixAndAppendsTheInterfaces) {
    platform::testing::device dev;
    set_keys(dev, kEnabled);
    dev.put("/etc/naptd.conf.orig", counting_template());
    EXPECT_EQ(start_naptd(), 0);
    std::string expected = counting_template();
    expected.replace(77, 4, bytes({0x20, 0x01, 0x0d, 0xb8}));
    expected += "br0" + bytes({0, 0, 0, 0x14}) + "eth3";
    EXPECT_EQ(dev.file("/etc/naptd.conf"), expected);
    // The patch is made on a copy in memory, so the template must stay fit for the next start.
    EXPECT_EQ(dev.file("/etc/naptd.conf.orig"), counting_template());
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/sbin/ip6tables -A FORWARD -d '2001:0db8:ffff::/96' -j DROP",
                            "/usr/sbin/ip6tables -A OUTPUT -p icmpv6 --icmpv6-type 1 -j DROP",
                            "/usr/sbin/naptd -p /var/run/naptd.pid &"));
}

TEST(Naptd, AShortTemplateIsFilledUpToThePrefix) {
    const naptd::settings s{"fd00:0064::", "group1", "eth3"};
    // The 4 characters of "head" and 73 zero bytes make 77, the prefix offset. The names then
    // follow straight after the four prefix bytes.
    EXPECT_EQ(naptd::naptd_conf("head", s), "head" + std::string(73, '\0') + bytes({0xfd, 0x00, 0x00, 0x64}) +
                                                "group1" + bytes({0, 0, 0, 0x14}) + "eth3");
}

struct PrefixCase {
    const char* what;
    const char* prefix;
    std::array<uint8_t, 4> bytes;
};

class NaptdPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(NaptdPrefix, TheDaemonsScanOfTheFirstTwoGroups) {
    EXPECT_EQ(naptd::prefix_bytes(GetParam().prefix), GetParam().bytes);
}

// In "2001:db8" the second group is cut into "db" and a lone "8", hence db 08. In "fd00::" the
// scan meets the second ':' where a digit is due, so the last two bytes stay 0.
INSTANTIATE_TEST_SUITE_P(
    Table, NaptdPrefix,
    ::testing::Values(PrefixCase{"four_digit_groups", "2001:0db8:ffff::/96", {0x20, 0x01, 0x0d, 0xb8}},
                      PrefixCase{"short_second_group", "2001:db8::/96", {0x20, 0x01, 0xdb, 0x08}},
                      PrefixCase{"empty_second_group", "fd00::/96", {0xfd, 0x00, 0x00, 0x00}},
                      PrefixCase{"short_first_group", "64:ff9b::/96", {0x64, 0x00, 0x00, 0x00}},
                      PrefixCase{"empty", "", {0, 0, 0, 0}}),
    sys::testing::case_name());

struct NothingCase {
    const char* what;
    Keys keys;
    const char* console;  // nullptr: nothing said
};

class NaptdNothing : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NaptdNothing, NothingRunsAndTheFileStaysAsItWas) {
    platform::testing::device dev;
    set_keys(dev, kEnabled);
    // The second call overwrites the case's key and leaves the other valid ones, so that one
    // setting is the reason why nothing runs.
    set_keys(dev, GetParam().keys);
    dev.put("/etc/naptd.conf.orig", counting_template());
    // An earlier file shows that a refused start leaves before replace_file.
    dev.put("/etc/naptd.conf", "earlier");
    EXPECT_EQ(start_naptd(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_EQ(dev.file("/etc/naptd.conf"), "earlier");
    // The two disabled cases give no text, since start_naptd returns before its first log line,
    // and HasSubstr cannot take a null pointer.
    if (GetParam().console) {
        EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().console));
    }
}

// The prefix cases fail in prefix_form: "fd00::/96 -j ACCEPT" has a good address, but what follows
// the slash is no length. The last two have a good prefix and fail at the interface names.
INSTANTIATE_TEST_SUITE_P(
    Table, NaptdNothing,
    ::testing::Values(
        NothingCase{"disabled", {{"ipv6_enable", "0"}}, nullptr},
        NothingCase{"enable_unset", {{"ipv6_enable", ""}}, nullptr},
        NothingCase{"empty_prefix", {{"natpt_prefix", ""}}, "natpt_prefix <> refused, naptd not started"},
        NothingCase{"prefix_with_more_words",
                    {{"natpt_prefix", "fd00::/96 -j ACCEPT"}},
                    "natpt_prefix <fd00::/96 -j ACCEPT> refused"},
        NothingCase{"prefix_too_long", {{"natpt_prefix", "fd00::/129"}}, "natpt_prefix <fd00::/129> refused"},
        NothingCase{
            "lan_with_a_command", {{"lan_if", "br0;reboot"}}, "interfaces <br0;reboot> <eth3> refused"},
        NothingCase{"no_wan", {{"wan_ifname", ""}}, "interfaces <br0> <> refused"}),
    sys::testing::case_name());

TEST(Naptd, NoTemplateNothingWritten) {
    platform::testing::device dev;
    set_keys(dev, kEnabled);
    // The keys are valid, so the start gets as far as reading the template and ends there, before
    // the file and the rules.
    EXPECT_EQ(start_naptd(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_FALSE(dev.exists("/etc/naptd.conf"));
    EXPECT_THAT(dev.console.take(), HasSubstr("can't open /etc/naptd.conf.orig, naptd not started\n"));
}

TEST(Naptd, RestartStopsFlushesAndStartsAgain) {
    platform::testing::device dev;
    set_keys(dev, kEnabled);
    dev.put("/etc/naptd.conf.orig", counting_template());
    dev.put("/etc/naptd.conf", "earlier");
    EXPECT_EQ(ipv6::testing::rc_ipv6({"naptd", "restart"}), 0);
    // The flush stands before the two appended rules, so a restart does not pile them up.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/bin/killall naptd", "/usr/sbin/ip6tables -F",
                            "/usr/sbin/ip6tables -A FORWARD -d '2001:0db8:ffff::/96' -j DROP",
                            "/usr/sbin/ip6tables -A OUTPUT -p icmpv6 --icmpv6-type 1 -j DROP",
                            "/usr/sbin/naptd -p /var/run/naptd.pid &"));
    // 100 template bytes, 3 for "br0", 4 for the separator and 4 for "eth3" make 111; the earlier
    // content is replaced, not extended.
    EXPECT_EQ(dev.file("/etc/naptd.conf").size(), 100u + 3 + 4 + 4);
}

TEST(Naptd, StopRemovesTheConfiguration) {
    platform::testing::device dev;
    dev.put("/etc/naptd.conf", "earlier");
    // No key is set here: stop_naptd does not ask for ipv6_enable, so a service disabled while
    // running can still be stopped.
    EXPECT_EQ(ipv6::testing::rc_ipv6({"naptd", "stop"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/usr/bin/killall naptd", "/usr/sbin/ip6tables -F"));
    EXPECT_FALSE(dev.exists("/etc/naptd.conf"));
}

}  // namespace
