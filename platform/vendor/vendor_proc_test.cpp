/*
 * Checks what a notice leaves behind in ordinary files that stand for the kernel's entries under a
 * scoped root. A notice that is accepted must arrive as one whole line, and one that fails must
 * return -1 without creating or changing a file. For refused text the console is read as well.
 */
#include "platform/vendor/vendor_proc.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"

using sys::testing::scoped_root;

// The entry has to exist beforehand, as the writer does not create it. The second notice lands
// after the first because the file is opened for appending.
TEST(VendorProcWrite, EachNoticeIsOneLineAppendedToTheBoardEntry) {
    scoped_root root;
    root.put("/proc/net/firewall_block", "");
    EXPECT_EQ(vendor_proc_write(vendor_file::firewall_block, "clear"), 0);
    EXPECT_EQ(vendor_proc_write(vendor_file::firewall_block, "add 0:0 0:80-80 tcp lan"), 0);
    EXPECT_EQ(root.get("/proc/net/firewall_block"), "clear\nadd 0:0 0:80-80 tcp lan\n");
}

TEST(VendorProcWrite, TheOverrideFilePointsTheEntryAtAnOrdinaryFile) {
    scoped_root root;
    root.put("/etc/vendor_files", "spi_enable=/var/vendor/proc/net/spi_enable\n");
    root.put("/var/vendor/proc/net/spi_enable", "");
    EXPECT_EQ(vendor_proc_write(vendor_file::spi_enable, "switch=on"), 0);
    EXPECT_EQ(root.get("/var/vendor/proc/net/spi_enable"), "switch=on\n");
    // The board path must stay absent: the notice goes to the override's path alone.
    EXPECT_FALSE(sys::exists("/proc/net/spi_enable"));
}

TEST(VendorProcWrite, AMissingSwitchIsNotMade) {
    scoped_root root;
    EXPECT_EQ(vendor_proc_write(vendor_file::condition_schedule, "1"), -1);
    EXPECT_FALSE(sys::exists("/proc/net/ipt_condition/schedule"));
}

TEST(VendorProcWrite, ALinkAtTheEntryIsNotFollowed) {
    scoped_root root;
    root.put("/var/elsewhere", "");
    sys::mkdir_p("/proc/net");
    // The target carries the root's own directory, so the link leads to the test's file and
    // following it would show there.
    sys::symlink(root.dir() + "/var/elsewhere", "/proc/net/spi_enable");
    EXPECT_EQ(vendor_proc_write(vendor_file::spi_enable, "switch=on"), -1);
    EXPECT_EQ(root.get("/var/elsewhere"), "");
}

// A text to refuse and the part of the console message that must name it.
struct RefusedCase {
    const char* what;
    const char* text;
    const char* shown;
};

class RefusedNotices : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNotices, WriteNothingAndAreNamedInPrintableCharacters) {
    scoped_root root;
    root.put("/proc/arp_protect_enable", "");
    // Put in place before the write so that the refusal can be read back.
    root.put("/dev/console", "");
    EXPECT_EQ(vendor_proc_write(vendor_file::arp_protect_enable, GetParam().text), -1);
    EXPECT_EQ(root.get("/proc/arp_protect_enable"), "");
    EXPECT_NE(root.get("/dev/console").find(GetParam().shown), std::string::npos) << root.get("/dev/console");
}

// Each unprintable byte shows as one '?': "\x1b[2J" becomes "?[2J", its printable rest unchanged.
// In the first case the line break would otherwise have let "switch=off" through as a notice of
// its own.
const RefusedCase kRefused[] = {
    {"second notice after a line break", "wan_if=eth3\nswitch=off",
     "notice for /proc/arp_protect_enable refused: \"wan_if=eth3?switch=off\""},
    {"carriage return", "enable_ipmac=1\r", "refused: \"enable_ipmac=1?\""},
    {"escape byte", "ipmac=0 \x1b[2J", "refused: \"ipmac=0 ?[2J\""},
    {"empty", "", "refused: \"\""},
};
INSTANTIATE_TEST_SUITE_P(Cases, RefusedNotices, ::testing::ValuesIn(kRefused), sys::testing::case_name());
