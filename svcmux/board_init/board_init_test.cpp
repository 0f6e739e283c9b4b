/*
 * Runs the board-start, kernel-settings and sync applets against a simulated device and compares
 * what they leave behind. A test creates the device, seeds files or factory items, calls the
 * applet's main through run(), then reads the recorded commands, the files or the console text.
 * The expected board commands come from a golden file in which the MAC is a placeholder, so the
 * accepted and the refused MAC cases share one list. The kernel settings are checked against a
 * table held here, apart from the one the applet reads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Builds argv as a real process start would: the words, then a null pointer that argc does not
// count. {"rc_sync"} gives argc 1 and {"rc_sync", "/tmp/x"} gives argc 2, which is the difference
// sync_main tests for.
int run(int (*applet)(int, char*[]), std::vector<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    return applet(static_cast<int>(argv.size()) - 1, argv.data());
}

// The board's commands without the three that give eth2 the factory MAC (down, hw ether, up).
std::vector<std::string> without_mac(std::vector<std::string> lines) {
    // The search goes by the "hw ether" line because eth2 is also taken down and up earlier in the
    // switch partition, so those two lines alone would not mark the right place.
    auto hw = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("/sbin/ifconfig eth2 hw ether");
    });
    // Removes the line before the match, the match and the line after it. The list must therefore
    // hold the "hw ether" line with a neighbour on both sides, as the golden file does.
    lines.erase(hw - 1, hw + 2);
    return lines;
}

// The MAC goes in with mixed case, AA:bb:0C, and is expected as aa:bb:0c: the command carries the
// address printed from its parsed value and not the factory's own text. The comparison covers the
// whole list, so an added, dropped or moved command fails here.
TEST(BoardInit, TheBoardsCommandsInOrder) {
    platform::testing::device dev;
    factory::testing::set_items("mac=00:11:22:AA:bb:0C\n");
    EXPECT_EQ(run(board_init_main, {"rc_board_init"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/board_init/testdata/board_init.txt",
                                                            {{"mac", "00:11:22:aa:bb:0c"}})));
    // board_init_main replaces PATH in its own process, which here is the test's, so getenv sees
    // the new value.
    EXPECT_STREQ(std::getenv("PATH"), "/bin:/sbin:/usr/sbin:/usr/bin");
    EXPECT_THAT(dev.console.take(), HasSubstr("set from jtag to gpio mode\n"));
}

TEST(BoardInit, DisablesIPv6) {
    platform::testing::device dev;
    // The file has to exist beforehand, with a value other than the expected one: a setting whose
    // file is absent is skipped, and a "1" already there would prove nothing.
    dev.put("/proc/sys/net/ipv6/conf/all/disable_ipv6", "0\n");
    run(board_init_main, {"rc_board_init"});
    EXPECT_EQ(dev.file("/proc/sys/net/ipv6/conf/all/disable_ipv6"), "1\n");
}

// Run again (a boot killed and started anew), the board gets the same commands: nothing it did the
// first time changes what it does the second.
TEST(BoardInit, ASecondRunRepeatsTheSameCommands) {
    platform::testing::device dev;
    factory::testing::set_items("mac=00:11:22:33:44:55\n");
    run(board_init_main, {"rc_board_init"});
    std::vector<std::string> first = dev.runner.commands;
    // Cleared so that the second comparison sees the second run's commands alone; the device
    // itself keeps its state between the two runs.
    dev.runner.commands.clear();
    run(board_init_main, {"rc_board_init"});
    EXPECT_EQ(dev.runner.commands, first);
}

// One factory text that must not yield a MAC: `what` labels the case and `data` is handed to
// set_items as it stands.
struct MacCase {
    const char* what;
    const char* data;
};

class FactoryMacRefused : public ::testing::TestWithParam<MacCase> {};

// The factory MAC reaches a command line: only a MAC of its form does; anything else leaves eth2
// with its own and the rest of the board's steps run.
TEST_P(FactoryMacRefused, Eth2KeepsItsOwn) {
    platform::testing::device dev;
    factory::testing::set_items(GetParam().data);
    run(board_init_main, {"rc_board_init"});
    // Any MAC will do for the golden lines, here "x", since without_mac removes the line that
    // holds it. What is left proves that a refusal skips three commands and that the later ones,
    // from config-vlan.sh on, still run.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(without_mac(sys::testing::golden_lines(
                                         "svcmux/board_init/testdata/board_init.txt", {{"mac", "x"}}))));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused: eth2 keeps its own"));
}

// The refusals range from no item at all to text that is nearly right. "short" has five pairs,
// "no_separators" has the twelve digits without colons, and "shell_text" starts with a complete
// MAC, which shows that the whole text must match and not just its beginning.
INSTANTIATE_TEST_SUITE_P(Macs, FactoryMacRefused,
                         ::testing::Values(MacCase{"absent", ""}, MacCase{"empty", "mac=\n"},
                                           MacCase{"short", "mac=00:11:22:33:44\n"},
                                           MacCase{"no_separators", "mac=001122334455\n"},
                                           MacCase{"shell_text", "mac=00:11:22:33:44:55;reboot\n"},
                                           MacCase{"erased", "mac=\\xff\\xff\\xff\\xff\\xff\\xff\n"}),
                         sys::testing::case_name());

// The kernel's settings after boot, in the order they are written.
constexpr std::pair<const char*, const char*> kKernelValues[] = {
    {"/proc/sys/net/ipv6/conf/all/forwarding", "2"},
    {"/proc/sys/net/ipv6/conf/all/autoconf", "1"},
    {"/proc/sys/net/ipv6/conf/default/autoconf", "1"},
    {"/proc/sys/net/ipv6/conf/all/accept_ra_pinfo", "0"},
    {"/proc/sys/net/ipv6/conf/default/accept_ra_pinfo", "0"},
    {"/proc/sys/net/ipv4/ip_forward", "1"},
    {"/proc/sys/net/ipv4/ip_dynaddr", "1"},
    {"/proc/sys/net/ipv4/conf/all/arp_ignore", "1"},
    {"/proc/sys/net/netfilter/nf_conntrack_max", "32768"},
    {"/proc/sys/net/ipv4/icmp_echo_ignore_broadcasts", "1"},
    {"/proc/sys/net/ipv4/conf/group1/forwarding", "1"},
    {"/proc/sys/net/ipv4/conf/wlan0/forwarding", "1"},
    {"/proc/sys/net/ipv4/conf/wlan0-va0/forwarding", "1"},
    {"/proc/sys/net/ipv4/conf/eth1/rp_filter", "1"},
    {"/proc/sys/net/ipv4/conf/all/rp_filter", "1"},
    {"/proc/sys/net/ipv4/conf/default/accept_source_route", "0"},
    {"/proc/sys/net/ipv4/conf/all/accept_source_route", "0"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_generic_timeout", "300"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout_stream", "300"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout", "300"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_icmp_timeout", "60"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_established", "7440"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_syn_sent", "60"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_time_wait", "10"},
    {"/proc/sys/net/ipv4/conf/all/force_igmp_version", "3"},
    {"/proc/sys/kernel/printk", "8"},
};

// Files that exist start as "old", so a setting that was not written shows up as a mismatch. The
// table above holds bare values and the newline is added in the comparison, while
// proc_init::kSettings stores it in the value; a changed setting has to be changed in both tables.
TEST(ProcInit, WritesEachSettingAndSkipsWhatIsNotThere) {
    platform::testing::device dev;
    // The per-interface settings of interfaces not made yet are missing, as at boot.
    auto missing = [](std::string_view path) {
        // "/wlan0" has no closing slash so that it matches wlan0-va0 as well as wlan0. With group1
        // and eth1 that leaves four settings without a file.
        return path.find("/group1/") != std::string_view::npos ||
               path.find("/wlan0") != std::string_view::npos || path.find("/eth1/") != std::string_view::npos;
    };
    for (const auto& [path, value] : kKernelValues)
        if (!missing(path)) dev.put(path, "old\n");
    EXPECT_EQ(run(proc_init_main, {"rc_proc_init"}), 0);
    for (const auto& [path, value] : kKernelValues) {
        if (missing(path)) {
            // Writing a setting must not create its file when the interface is absent.
            EXPECT_FALSE(dev.exists(path)) << path;
        } else {
            EXPECT_EQ(dev.file(path), std::string(value) + "\n") << path;
        }
    }
    // The two console markers are the whole list: the settings are written directly and never pass
    // through the shell.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray({"/bin/echo =============proc init > /dev/console",
                                                       "/bin/echo =============proc finish > /dev/console"}));
}

// The message on stdout names the path between angle brackets, and the file is gone afterwards.
TEST(Sync, RemovesTheNamedFile) {
    platform::testing::device dev;
    dev.put("/tmp/x", "1");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(sync_main, {"rc_sync", "/tmp/x"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sync: unlink </tmp/x> \n");
    EXPECT_FALSE(dev.exists("/tmp/x"));
}

// With argc 1 sync_main returns before it prints or unlinks, so the output is empty and the
// unrelated file stays.
TEST(Sync, WithoutAFileDoesNothing) {
    platform::testing::device dev;
    dev.put("/tmp/x", "1");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(sync_main, {"rc_sync"}), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
    EXPECT_TRUE(dev.exists("/tmp/x"));
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
