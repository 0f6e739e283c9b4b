/*
 * Polls the port LED daemon against a fake device whose files hold link states, packet counters,
 * LED states and a printer report, and checks the shell commands that come out. A board fills the
 * device with quiet defaults, so a test overwrites or unlinks just the files it is about. The
 * recorded commands are cleared before each poll made through the board, so a test sees the latest
 * poll alone. The portledd_state belongs to the test and is passed to successive polls, as it
 * carries what one poll leaves for the next, such as the printer's presence.
 */
#include "monitors/portledd/portledd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The paths must stay the ones that board and the tests put and unlink. The printer path also
// stands inside kCopyPrinter.
constexpr const char* kVendorFiles =
    "port0_link=/var/sw/port0\nport1_link=/var/sw/port1\nport2_link=/var/sw/port2\nport3_link=/var/sw/port3\n"
    "esw_cnt=/var/sw/esw_cnt\ndv_led_status=/var/led/status\nprinter_status=/var/usb/printer_status\n";
// Compared as a whole string: the board makes the copy when it sees exactly this command, so a
// daemon that words it differently by one character gets no report.
constexpr const char* kCopyPrinter =
    "/bin/cat /var/usb/printer_status > /tmp/portledd_printer_status 2>/dev/null";

// No newline at the end, unlike the on and off commands in the speed tables. blink(20) is
// "/usr/sbin/led_app blink 20 5 75 150".
std::string blink(int led) {
    return "/usr/sbin/led_app blink " + std::to_string(led) + " 5 75 150";
}

// /proc/net/dev with these wireless interfaces' received and sent packets (the 2nd and 10th numbers).
std::string net_dev(std::vector<std::array<unsigned, 3>> rows_ra) {
    // Indexed by the first number of a row, in the order of the constants ra0 to rai1 further
    // down. A first number above 3 would read past the array.
    static const char* names[] = {"ra0", "rai0", "ra1", "rai1"};
    // Loopback has 2 packets each way, so a daemon that counted it would blink in the cases that
    // expect silence.
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
        "colls "
        "carrier compressed\n"
        "    lo:     100       2    0    0    0     0          0         0      100       2    0    0    0   "
        "  0 "
        "      0          0\n";
    // The byte counts 9999 and 8888 stand next to the packet counts and do not change, so reading
    // the wrong column shows up as a missing or an extra blink. The row {2, 0, 3} becomes ra1 with
    // 0 packets received and 3 sent.
    for (const auto& r : rows_ra)
        text += std::string("  ") + names[r[0]] + ": 9999 " + std::to_string(r[1]) + " 0 0 0 0 0 0 8888 " +
                std::to_string(r[2]) + " 0 0 0 0 0 0\n";
    return text;
}

// The switch's counters with `rx` unicast packets received on each of ports 0 to 4 (and as many sent).
std::string esw_counters(std::array<unsigned, 5> rx) {
    // Values go out in switch port order, 0 to 4, to line up with the heading.
    auto row = [](const char* name, std::array<unsigned, 5> v) {
        std::string line = std::string(name) + " :";
        for (unsigned n : v) line += " " + std::to_string(n);
        return line + "\n";
    };
    // The sent rows are 7 on every port even when nothing is received, so a daemon that added them
    // in would blink in the idle cases.
    return "Port   :   0   1   2   3   4\n" + row("Tx Unicast", {7, 7, 7, 7, 7}) +
           row("Tx Multicast", {7, 7, 7, 7, 7}) + row("Tx Broadcast", {7, 7, 7, 7, 7}) +
           row("Rx Unicast", rx) + row("Rx Multicast", {0, 0, 0, 0, 0}) +
           row("Rx Broadcast", {0, 0, 0, 0, 0});
}

// A board whose LAN ports all have link at gigabit, with no traffic anywhere and no printer.
struct board {
    platform::testing::device dev;
    // Each default is the one that lets the condition under test decide alone: the WAN LED is
    // allowed to blink, boot has finished, and the printer report exists but is empty.
    board() {
        dev.put("/etc/vendor_files", kVendorFiles);
        // Has to follow the put above, so that the paths read are the fake ones.
        reread_vendor_files();
        // A link word without a speed counts as gigabit: port 1 left at "1" gets LED 14 on and LED
        // 15 off in the speed test below.
        for (int i = 0; i < 4; ++i) port(i, "1");
        dev.put("/sys/class/net/eth3/carrier", "1\n");
        dev.put("/var/sw/esw_cnt", esw_counters({0, 0, 0, 0, 0}));
        dev.put("/proc/net/dev", net_dev({}));
        dev.put("/var/led/status", "20: ON\n30: OFF\n");
        dev.put("/var/usb/printer_status", "");
        // Only its presence matters. Without it the printer update is delayed, see
        // BeforeBootHasFinishedTheUpdateWaits.
        dev.put("/tmp/bootup_finished", "");
        // The copy of the printer module's report, as the shell would make it.
        dev.runner.on_run = [this](const std::string& c) {
            // With no report to copy the destination is left alone, so a stale copy survives
            // unless the daemon removes it first. The callback holds this board's address, so a
            // board must not be copied or moved.
            if (c == kCopyPrinter && dev.exists("/var/usb/printer_status"))
                dev.put("/tmp/portledd_printer_status", dev.file("/var/usb/printer_status"));
        };
    }
    // The text is the link word, optionally followed by a space and the speed in bits per second,
    // as in "1 100000000".
    void port(int i, const std::string& text) const {
        dev.put("/var/sw/port" + std::to_string(i), text + "\n");
    }
    // Keeps the order of issue, which the all_ports case checks. The on and off commands of the
    // speed LEDs use the same program and are left out here.
    std::vector<std::string> blinks() const {
        std::vector<std::string> out;
        for (const std::string& c : dev.runner.commands)
            if (c.starts_with("/usr/sbin/led_app blink")) out.push_back(c);
        return out;
    }
    // Without the clear, a second poll that blinks nothing would still show the blinks of the
    // first.
    void poll(portledd_state& state) {
        dev.runner.commands.clear();
        portledd_poll(state);
    }
};

// The link member is the raw link word, not a flag, since values other than 0 and 1 are tried too.
// The invalid member tells whether the console must show the refusal.
struct SpeedCase {
    const char* what;
    int port;
    int link;
    unsigned speed;
    std::vector<std::string> commands;
    bool invalid;
};

class SpeedLeds : public ::testing::TestWithParam<SpeedCase> {};

// Calls the LED function directly with a hand-made record, so no board or vendor paths are needed.
// Order and number of commands both count, and a refused port must issue none.
TEST_P(SpeedLeds, TwoCommandsPerPort) {
    const SpeedCase& c = GetParam();
    platform::testing::device dev;
    port_link_status record{};
    record.link = c.link;
    record.speed = c.speed;
    set_port_speed_leds(c.port, record);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
    EXPECT_EQ(dev.console.take().find("Invalid LAN port id\n") != std::string::npos, c.invalid);
}

// Port n owns LED 12 + 2n for gigabit and LED 13 + 2n for slower links, so port 2 has 16 and 17.
// With link the even LED is set first; without link both go off, the odd one first. 10 and 100
// Mbit/s light the same LED, and a link word of 2 is treated as no link whatever the speed says.
INSTANTIATE_TEST_SUITE_P(
    Table, SpeedLeds,
    ::testing::Values(
        SpeedCase{
            "no_link_port0", 0, 0, 0, {"/usr/sbin/led_app off 13\n", "/usr/sbin/led_app off 12\n"}, false},
        SpeedCase{"link_word_2_is_no_link",
                  1,
                  2,
                  1000000000,
                  {"/usr/sbin/led_app off 15\n", "/usr/sbin/led_app off 14\n"},
                  false},
        SpeedCase{"gigabit_port1",
                  1,
                  1,
                  1000000000,
                  {"/usr/sbin/led_app on 14\n", "/usr/sbin/led_app off 15\n"},
                  false},
        SpeedCase{"fast_port2",
                  2,
                  1,
                  100000000,
                  {"/usr/sbin/led_app off 16\n", "/usr/sbin/led_app on 17\n"},
                  false},
        SpeedCase{"ten_megabit_port3",
                  3,
                  1,
                  10000000,
                  {"/usr/sbin/led_app off 18\n", "/usr/sbin/led_app on 19\n"},
                  false},
        SpeedCase{"port_4_refused", 4, 1, 1000000000, {}, true},
        SpeedCase{"negative_port_refused", -1, 1, 1000000000, {}, true}),
    sys::testing::case_name());

// Polls twice with nothing changed in between: the LEDs must be set again at the second poll, not
// just when a link changes.
TEST(PortleddPoll, SpeedLedsOfEveryPortAtEveryPoll) {
    board b;
    b.port(2, "1 100000000");
    b.port(0, "0");
    portledd_state state;
    b.poll(state);
    b.poll(state);
    // The speed commands come first in a poll, two for each of four ports. Taking eight needs at
    // least that many to have run.
    EXPECT_THAT(
        std::vector<std::string>(b.dev.runner.commands.begin(), b.dev.runner.commands.begin() + 8),
        ElementsAre("/usr/sbin/led_app off 13\n", "/usr/sbin/led_app off 12\n", "/usr/sbin/led_app on 14\n",
                    "/usr/sbin/led_app off 15\n", "/usr/sbin/led_app off 16\n", "/usr/sbin/led_app on 17\n",
                    "/usr/sbin/led_app on 18\n", "/usr/sbin/led_app off 19\n"));
}

// The array is indexed by switch port, which is not the number of the port record.
struct SwitchCase {
    const char* what;
    std::array<unsigned, 5> rx;
    std::vector<std::string> blinks;
};

class SwitchPorts : public ::testing::TestWithParam<SwitchCase> {};

// Record 3 at 100 Mbit/s and record 1 without link; the others at gigabit.
TEST_P(SwitchPorts, SwitchPortBlinksTheRecordInReverse) {
    const SwitchCase& c = GetParam();
    board b;
    // At 100 Mbit/s record 3 must blink its slower LED, 13 + 2 * 3 = 19, instead of 18.
    b.port(3, "1 100000000");
    b.port(1, "0");
    b.dev.put("/var/sw/esw_cnt", esw_counters(c.rx));
    portledd_state state;
    b.poll(state);
    EXPECT_THAT(b.blinks(), ElementsAreArray(c.blinks));
}

// Switch port p from 0 to 3 belongs to record 3 - p, and the LED that blinks is the one lit for
// its speed. Packets on switch port 1 go to record 2, at gigabit, so LED 12 + 2 * 2 = 16 blinks.
// Switch port 4 is LED 20 and is handled first, then the records in rising order, with record 1
// silent for want of link.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchPorts,
    ::testing::Values(SwitchCase{"switch_port0_is_record3", {5, 0, 0, 0, 0}, {blink(19)}},
                      SwitchCase{"switch_port1_is_record2", {0, 5, 0, 0, 0}, {blink(16)}},
                      SwitchCase{"switch_port2_is_record1_without_link", {0, 0, 5, 0, 0}, {}},
                      SwitchCase{"switch_port3_is_record0", {0, 0, 0, 5, 0}, {blink(12)}},
                      SwitchCase{"switch_port4_is_the_wan", {0, 0, 0, 0, 5}, {blink(20)}},
                      SwitchCase{"all_ports", {1, 1, 1, 1, 1}, {blink(20), blink(12), blink(16), blink(19)}},
                      SwitchCase{"sent_packets_do_not_count", {0, 0, 0, 0, 0}, {}}),
    sys::testing::case_name());

// The counter is taken as read, not as a change: a driver that keeps its count blinks every poll.
TEST(PortleddPoll, PortBlinksWheneverTheCounterIsNotZero) {
    // The count stays at 9 for both polls. As the commands are cleared between them, the single
    // blink expected is the second poll's own.
    board b;
    b.dev.put("/var/sw/esw_cnt", esw_counters({0, 0, 0, 9, 0}));
    portledd_state state;
    b.poll(state);
    b.poll(state);
    EXPECT_THAT(b.blinks(), ElementsAre(blink(12)));
}

// The received count goes to switch port 4 alone, so no LAN LED can blink in these cases.
struct WanLedCase {
    const char* what;
    bool flash_marker;
    const char* led_status;  // nullptr: the file is missing
    unsigned wan_rx;
    bool blinks;
};

class WanLed : public ::testing::TestWithParam<WanLedCase> {};

TEST_P(WanLed, BlinksUnderItsConditions) {
    const WanLedCase& c = GetParam();
    board b;
    b.dev.put("/var/sw/esw_cnt", esw_counters({0, 0, 0, 0, c.wan_rx}));
    if (c.flash_marker) b.dev.put("/tmp/tm_flash_led", "");
    if (c.led_status != nullptr)
        b.dev.put("/var/led/status", c.led_status);
    else
        sys::unlink("/var/led/status");
    portledd_state state;
    b.poll(state);
    // Compares the whole list, so a blink of another LED fails the case as well.
    EXPECT_EQ(b.blinks(), c.blinks ? std::vector<std::string>{blink(20)} : std::vector<std::string>{});
}

// The blink needs received packets, no flash marker, LED 20 not OFF and LED 30 not ON. LED numbers
// must match whole: "120: OFF" must not be taken for LED 20. An unreadable status file means no
// blink even with traffic.
INSTANTIATE_TEST_SUITE_P(
    Table, WanLed,
    ::testing::Values(WanLedCase{"traffic", false, "20: ON\n30: OFF\n", 3, true},
                      WanLedCase{"no_traffic", false, "20: ON\n30: OFF\n", 0, false},
                      WanLedCase{"flash_marker", true, "20: ON\n30: OFF\n", 3, false},
                      WanLedCase{"led30_on", false, "20: ON\n30: ON\n", 3, false},
                      WanLedCase{"led20_off", false, "20: OFF\n30: OFF\n", 3, false},
                      WanLedCase{"other_leds_ignored", false, "120: OFF\n20: BLINK\n30: OFF\n", 3, true},
                      WanLedCase{"lines_without_colon_skipped", false, "20 OFF\n20: ON\n30: OFF\n", 3, true},
                      WanLedCase{"status_file_missing", false, nullptr, 3, false}),
    sys::testing::case_name());

// An empty list of interfaces still gives a valid file with loopback in it. The blink lists hold
// one poll each, not a running total.
struct WifiCase {
    const char* what;
    bool guest_flag;
    std::vector<std::array<unsigned, 3>> first;   // interface, received, sent at the first poll
    std::vector<std::array<unsigned, 3>> second;  // at the second poll
    std::vector<std::string> first_blinks;
    std::vector<std::string> second_blinks;
};

class WifiLeds : public ::testing::TestWithParam<WifiCase> {};

TEST_P(WifiLeds, BlinkWhenTheSumPassesTheKeptOne) {
    const WifiCase& c = GetParam();
    board b;
    // Set before portledd_start, so that the state it returns can take the flag into account.
    factory::testing::set_item("guest_led_replace_usb_led", c.guest_flag ? "1" : "0");
    portledd_state state = portledd_start();
    b.dev.put("/proc/net/dev", net_dev(c.first));
    b.poll(state);
    EXPECT_THAT(b.blinks(), ElementsAreArray(c.first_blinks));
    // Replaces the whole file, so an interface missing from the second list disappears and its
    // packets drop out of the sum.
    b.dev.put("/proc/net/dev", net_dev(c.second));
    b.poll(state);
    EXPECT_THAT(b.blinks(), ElementsAreArray(c.second_blinks));
}

// Positions in the names array of net_dev; the two must be kept in the same order.
constexpr unsigned ra0 = 0, rai0 = 1, ra1 = 2, rai1 = 3;

// Received and sent packets are added up per LED, and the LED blinks when the sum exceeds the kept
// one. Without the guest flag ra1 counts towards LED 41 together with ra0: 1 + 1 = 2, then 1 + 2 =
// 3, so both polls blink. With the flag ra1 and rai1 go to LED 61 instead. An unchanged sum, 3 + 4
// = 7 twice, blinks once.
INSTANTIATE_TEST_SUITE_P(
    Table, WifiLeds,
    ::testing::Values(WifiCase{"ra0_blinks_41", false, {{ra0, 3, 4}}, {{ra0, 3, 4}}, {blink(41)}, {}},
                      WifiCase{
                          "rai0_blinks_42", false, {{rai0, 1, 0}}, {{rai0, 2, 0}}, {blink(42)}, {blink(42)}},
                      WifiCase{"ra1_without_guest_flag_blinks_41", false, {{ra1, 0, 2}}, {}, {blink(41)}, {}},
                      WifiCase{"ra1_with_guest_flag_blinks_61_not_41",
                               true,
                               {{ra1, 0, 2}},
                               {{ra1, 0, 3}},
                               {blink(61)},
                               {blink(61)}},
                      WifiCase{"rai1_with_guest_flag_blinks_61", true, {{rai1, 5, 0}}, {}, {blink(61)}, {}},
                      WifiCase{"guest_flag_main_ssids_still_blink",
                               true,
                               {{ra0, 1, 1}, {rai0, 1, 1}},
                               {},
                               {blink(41), blink(42)},
                               {}},
                      WifiCase{"falling_sum_blinks_nothing_until_it_passes",
                               false,
                               {{ra0, 50, 50}},
                               {{ra0, 10, 10}},
                               {blink(41)},
                               {}},
                      WifiCase{"two_ssids_add_up",
                               false,
                               {{ra0, 1, 0}, {ra1, 1, 0}},
                               {{ra0, 1, 0}, {ra1, 2, 0}},
                               {blink(41)},
                               {blink(41)}},
                      WifiCase{"no_wireless_interfaces", true, {}, {}, {}, {}}),
    sys::testing::case_name());

// The kept sum is not lowered when the counters fall. After 50, a count of 10 is silent, and so is
// 40 although it rose from 10; 51 passes the kept 50 and blinks.
TEST(PortleddPoll, FallenSumBlinksAgainOnlyPastTheKeptValue) {
    board b;
    portledd_state state;
    for (auto [packets, blinks] :
         std::vector<std::pair<unsigned, size_t>>{{50, 1}, {10, 0}, {40, 0}, {51, 1}}) {
        b.dev.put("/proc/net/dev", net_dev({{ra0, packets, 0}}));
        b.poll(state);
        EXPECT_EQ(b.blinks().size(), blinks) << packets;
    }
}

// Everything that is not an LED command, which leaves the copy of the report and whatever follows
// a change.
std::vector<std::string> printer_commands(const board& b) {
    std::vector<std::string> out;
    for (const std::string& c : b.dev.runner.commands)
        if (!c.starts_with("/usr/sbin/led_app")) out.push_back(c);
    return out;
}

// Each report twice: the event comes at the poll that sees a change, and only then.
TEST(PortleddPrinter, FirstPollReportsThenOnlyChanges) {
    // The copy is made at every poll, because the change can only be seen by reading the report.
    // The other two commands follow only on a change.
    const std::vector<std::string> event = {kCopyPrinter, "/bin/echo usb printer event > /dev/console",
                                            "/bin/rc usb_service led_update"};
    const std::vector<std::string> quiet = {kCopyPrinter};
    board b;
    portledd_state state;
    // The first report is empty, yet it is an event: the state starts as unknown, so finding no
    // printer is already a change. The next two reports switch to present and back to absent.
    for (const char* report : {"", "usblp0: Vendor Printer\n", "none\n"}) {
        b.dev.put("/var/usb/printer_status", report);
        b.poll(state);
        EXPECT_EQ(printer_commands(b), event) << report;
        b.poll(state);
        EXPECT_EQ(printer_commands(b), quiet) << report;
    }
}

// A fresh state guarantees an event at the first poll. The trailing ampersand puts the ten-second
// wait in the background, so the shell returns at once.
TEST(PortleddPrinter, BeforeBootHasFinishedTheUpdateWaits) {
    board b;
    sys::unlink("/tmp/bootup_finished");
    portledd_state state;
    b.poll(state);
    EXPECT_THAT(printer_commands(b), ElementsAre(kCopyPrinter, "/bin/echo usb printer event > /dev/console",
                                                 "/bin/sleep 10 && /bin/rc usb_service led_update &"));
}

// A missing report and an empty one are separate cases, though both must end as absent.
struct PrinterCase {
    const char* what;
    std::optional<std::string> report;  // nullopt: the module has no report
    bool present;
};

class PrinterReport : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterReport, UsblpInTheFirst99Bytes) {
    const PrinterCase& c = GetParam();
    board b;
    portledd_state state;
    state.printer = printer_presence::absent;
    // An older copy that names a printer. If the poll read it when no new copy was made, the case
    // without a report would come out as present.
    b.dev.put("/tmp/portledd_printer_status", "usblp left from before\n");
    if (c.report)
        b.dev.put("/var/usb/printer_status", *c.report);
    else
        sys::unlink("/var/usb/printer_status");
    b.poll(state);
    EXPECT_EQ(state.printer, c.present ? printer_presence::present : printer_presence::absent);
}

// 94 filler bytes and the 5 of "usblp" end exactly at byte 99 and are found. With 95 the final
// letter is byte 100, outside what is searched, so the printer counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, PrinterReport,
    ::testing::Values(PrinterCase{"usblp", "usblp0\n", true},
                      PrinterCase{"usblp_ends_at_byte_99", std::string(94, 'x') + "usblp", true},
                      PrinterCase{"usblp_past_byte_99", std::string(95, 'x') + "usblp", false},
                      PrinterCase{"empty", "", false},
                      PrinterCase{"no_report_old_copy_removed", std::nullopt, false}),
    sys::testing::case_name());

// The status file is the daemon's own, readable by root alone: never written through a link.
TEST(PortleddPoll, ThePrinterStatusFileIsRootsAlone) {
    board b;
    portledd_state state;
    b.dev.put("/etc/shadow", "root");
    // The link stands where the daemon wants its copy. The poll must put a regular file in its
    // place before the shell command writes there, or the target would be overwritten.
    sys::symlink("/etc/shadow", "/tmp/portledd_printer_status");
    b.dev.put("/var/usb/printer_status", "usblp0\n");
    b.poll(state);
    EXPECT_EQ(state.printer, printer_presence::present);
    EXPECT_FALSE(sys::read_link("/tmp/portledd_printer_status"));
    struct stat st {};
    // lstat looks at the name itself; stat would follow a remaining link and report the target's
    // mode.
    ASSERT_EQ(sys::lstat("/tmp/portledd_printer_status", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(b.dev.file("/etc/shadow"), "root");
}

// One unreadable port file abandons the whole poll before any command. The printer stays unknown,
// so the first poll that succeeds still reports it.
TEST(PortleddPoll, NoPortTableSkipsThePollPrinterToo) {
    board b;
    sys::unlink("/var/sw/port2");
    portledd_state state;
    b.poll(state);
    EXPECT_THAT(b.dev.runner.commands, IsEmpty());
    EXPECT_EQ(state.printer, printer_presence::unknown);
    EXPECT_THAT(b.dev.console.take(), HasSubstr("get port status error\n"));
}

// Unlike a missing port file, missing counters do not stop the poll: the printer step still runs
// its three commands, the copy, the echo and the update.
TEST(PortleddPoll, MissingCounterFilesCountZeroAndSaySo) {
    board b;
    sys::unlink("/var/sw/esw_cnt");
    sys::unlink("/proc/net/dev");
    portledd_state state;
    b.poll(state);
    EXPECT_THAT(b.blinks(), IsEmpty());
    const std::string console = b.dev.console.take();
    EXPECT_THAT(console, HasSubstr("can't open lan statistic file\n"));
    EXPECT_THAT(console, HasSubstr("can't open proc net dev file\n"));
    EXPECT_EQ(printer_commands(b).size(), 3U);
}

}  // namespace
