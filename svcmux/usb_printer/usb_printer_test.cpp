/*
 * Checks the USB LED decision, the hub walk and the start of printer sharing on a simulated device
 * that records shell commands. Small builders put together USB device lists, which the LED cases
 * place under /proc with partition and mount tables. The sharing tests set a product name and,
 * where the module should look loaded, its localID file, then compare the commands. Commands are
 * mostly matched as whole strings, so even a trailing space in the expected text counts.
 */
#include "svcmux/usb_printer/usb_printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/usb_printer/usb_led.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

// The root hub has "Port=00" as well, so these lines also check that a hub at level 0 is not taken
// for a device on port 0.
constexpr const char* kRootHub =
    "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480  MxCh= 2\n"
    "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=01 MxPS=64 #Cfgs=  1\n"
    "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n";

// A printer served by the sharing driver on root port `port` (0 or 1).
std::string printer_at(int port, int dev = 2) {
    // A zero is written before the port, so it has to be a single digit. The blank after "NetUSB"
    // in the driver line is needed: the hub walk searches for the name with that blank.
    return "T:  Bus=01 Lev=01 Prnt=01 Port=0" + std::to_string(port) +
           " Cnt=01 Dev#=  " + std::to_string(dev) +
           " Spd=480  MxCh= 0\n"
           "D:  Ver= 2.00 Cls=00(>ifc ) Sub=00 Prot=00 MxPS=64 #Cfgs=  1\n"
           "I:* If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=KC NetUSB \n";
}

// A hub on root port `port`, and behind it a printer served by the sharing driver.
std::string printer_behind_hub_at(int port) {
    // The hub's device number 3 and the printer's "Prnt=03" tie the two together. The printer's
    // own "Port=00" is a socket of the hub, not a root port. "Lev=02" is what makes
    // has_printer_at_port switch to the hub walk.
    return "T:  Bus=01 Lev=01 Prnt=01 Port=0" + std::to_string(port) +
           " Cnt=01 Dev#=  3 Spd=480  MxCh= 4\n"
           "D:  Ver= 2.00 Cls=09(hub  ) Sub=00 Prot=02 MxPS=64 #Cfgs=  1\n"
           "I:* If#= 0 Alt= 0 #EPs= 1 Cls=09(hub  ) Sub=00 Prot=00 Driver=hub\n"
           "T:  Bus=01 Lev=02 Prnt=03 Port=00 Cnt=01 Dev#=  4 Spd=480  MxCh= 0\n"
           "I:* If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=KC NetUSB \n";
}

// A printer that only the kernel's class driver holds.
constexpr const char* kPlainPrinterPort0 =
    "T:  Bus=01 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 Spd=480  MxCh= 0\n"
    "I:* If#= 0 Alt= 0 #EPs= 2 Cls=07(print) Sub=01 Prot=02 Driver=usblp\n";

// One row of the LED table: the state of the device and the exact led_app commands that should
// follow.
struct LedCase {
    const char* what;
    std::string devices;  // the USB device list; "" for none
    const char* list1;    // port lists
    const char* list2;
    const char* partitions;  // /proc/partitions
    const char* mounts;      // /proc/mounts
    bool guest_led_model;
    Lines commands;
};

class Leds : public ::testing::TestWithParam<LedCase> {};

TEST_P(Leds, PortInUseLightsItsLed) {
    const LedCase& c = GetParam();
    platform::testing::device dev;
    // Without text the file is not created, which covers the path where the device list cannot be
    // read.
    if (!c.devices.empty()) dev.put("/proc/bus/usb/devices", c.devices);
    dev.set_rt("usb", "sd_list", 1, c.list1);
    dev.set_rt("usb", "sd_list", 2, c.list2);
    dev.put("/proc/partitions", c.partitions);
    dev.put("/proc/mounts", c.mounts);
    factory::testing::set_item("guest_led_replace_usb_led", c.guest_led_model ? "1" : "0");
    usb_led_update();
    // The order is part of the check: LED 60 is set before LED 61.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(c.commands));
}

// A partition counts only when it is in both of these tables; two of the cases below leave out one
// of them.
constexpr const char* kSdb = "   8  16  1000 sdb\n   8  17  999 sdb1\n";
constexpr const char* kSdb1Mounted = "/dev/sdb1 /tmp/mnt/shares/U ext4 rw 0 0\n";
const Lines kOffOff = {"/usr/sbin/led_app off 60", "/usr/sbin/led_app off 61"};

// Case names count ports from 1 and the builders from 0, so "printer on port 1" uses
// printer_at(0). In the case of a hub on port 2, the printer's "Port=00" must not light 60. The
// guest LED case has a mounted partition on port 2, yet expects no command for 61 at all.
INSTANTIATE_TEST_SUITE_P(Cases, Leds,
                         ::testing::ValuesIn(std::vector<LedCase>{
                             {"nothing", "", "", "", "", "", false, kOffOff},
                             {"port 2 partition lights 61 only",
                              "",
                              "",
                              "sdb1,",
                              kSdb,
                              kSdb1Mounted,
                              false,
                              {"/usr/sbin/led_app off 60", "/usr/sbin/led_app on 61"}},
                             {"listed partition no longer inserted", "", "", "sdb1,", "", kSdb1Mounted, false,
                              kOffOff},
                             {"listed partition not mounted", "", "sdb1,", "", kSdb, "", false, kOffOff},
                             {"printer on port 1 lights 60",
                              std::string(kRootHub) + printer_at(0),
                              "",
                              "",
                              "",
                              "",
                              false,
                              {"/usr/sbin/led_app on 60", "/usr/sbin/led_app off 61"}},
                             {"printer on port 2 lights 61",
                              std::string(kRootHub) + printer_at(1),
                              "",
                              "",
                              "",
                              "",
                              false,
                              {"/usr/sbin/led_app off 60", "/usr/sbin/led_app on 61"}},
                             {"printer of another driver", std::string(kRootHub) + kPlainPrinterPort0, "", "",
                              "", "", false, kOffOff},
                             {"printer behind a hub on port 2 does not light 60",
                              std::string(kRootHub) + printer_behind_hub_at(1),
                              "",
                              "",
                              "",
                              "",
                              false,
                              {"/usr/sbin/led_app off 60", "/usr/sbin/led_app on 61"}},
                             {"printer behind a hub on port 1",
                              std::string(kRootHub) + printer_behind_hub_at(0),
                              "",
                              "",
                              "",
                              "",
                              false,
                              {"/usr/sbin/led_app on 60", "/usr/sbin/led_app off 61"}},
                             {"guest LED model drives 60 only",
                              "",
                              "",
                              "sdb1,",
                              kSdb,
                              kSdb1Mounted,
                              true,
                              {"/usr/sbin/led_app off 60"}},
                         }),
                         sys::testing::case_name());

TEST(HubTable, HoldsTenAndNoMore) {
    usb_printer::usbhub_list hubs;
    // Eleven numbers go in. The last is dropped and does not push out an earlier one, so 10 is
    // found and 11 is not.
    for (int dev = 1; dev <= 11; ++dev) hubs.add(dev);
    EXPECT_TRUE(hubs.has(10));
    EXPECT_FALSE(hubs.has(11));
    // clear only resets the count; has looks no further than the count, so the old numbers are
    // gone for it.
    hubs.clear();
    EXPECT_FALSE(hubs.has(1));
}

TEST(HubWalk, DebugMarkerEchoesLines) {
    platform::testing::device dev;
    dev.put("/proc/bus/usb/devices", std::string(kRootHub) + printer_behind_hub_at(0));
    // An empty file will do, since only its existence is tested.
    dev.put("/tmp/debug_usb_led_printer", "");
    EXPECT_EQ(has_printer_at_port_with_usbhub(0), 1);
    // Each line is echoed before it is judged, so the printer's topology line is on the console by
    // the time the walk returns 1.
    EXPECT_THAT(dev.console.take(), HasSubstr("Lev=02 Prnt=03"));
}

// The daemons are killed before the modules are removed, and NetUSB.ko goes before GPL_NetUSB.ko,
// the reverse of the order in which they are loaded. The trailing blanks are part of the commands.
const Lines kStop = {"/sbin/killall KC_BONJOUR ", "/sbin/killall KC_PRINT", "/sbin/rmmod usblp ",
                     "/sbin/rmmod NetUSB.ko ", "/sbin/rmmod GPL_NetUSB.ko"};
constexpr const char* kUsblp = "/sbin/insmod /lib/modules/2.6.36/kernel/drivers/usb/class/usblp.ko";

// The first list is taken by value, so the shared constants stay unchanged and calls can be
// nested.
Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PrinterSharing, StartLoadsModulesAndDaemons) {
    platform::testing::device dev{{"product_name", "QR9000"}};
    // This file makes the module look loaded, so the second insmod, the one without a name, is not
    // expected in the list.
    dev.put("/sys/module/NetUSB/parameters/localID", "QR9000");
    EXPECT_EQ(sys::testing::call_applet(usb_printer_main, "rc_usb_printer", {"start"}), 0);
    EXPECT_THAT(
        dev.runner.commands,
        ElementsAreArray(join(kStop, {"/sbin/insmod /lib/modules/GPL_NetUSB.ko",
                                      "/sbin/insmod /lib/modules/NetUSB.ko localID=\"QR9000\" ", kUsblp,
                                      "/sbin/KC_BONJOUR 'QR9000' &", "/sbin/KC_PRINT 'QR9000' &"})));
}

TEST(PrinterSharing, ModuleRefusingTheNameLoadsWithout) {
    platform::testing::device dev{{"product_name", "QR9000"}};
    // No localID file exists here, so the start takes the module for not loaded and tries again
    // without the name.
    sys::testing::call_applet(usb_printer_main, "rc_usb_printer", {"start"});
    EXPECT_THAT(dev.runner.commands, ::testing::Contains("/sbin/insmod /lib/modules/NetUSB.ko"));
}

TEST(PrinterSharing, HostileProductNameStaysOneWord) {
    platform::testing::device dev{{"product_name", "x\"$(reboot)' `id`"}};
    // Its content plays no part; the start only asks whether the file exists.
    dev.put("/sys/module/NetUSB/parameters/localID", "");
    start_tessarin_printer();
    // Between double quotes the shell still acts on the double quote, the dollar sign and the
    // backtick, so each gets a backslash, while the single quote stays as it is.
    EXPECT_THAT(
        dev.runner.commands,
        ::testing::Contains("/sbin/insmod /lib/modules/NetUSB.ko localID=\"x\\\"\\$(reboot)' \\`id\\`\" "));
    // Between single quotes only the single quote itself is special: the word is closed, an
    // escaped quote is added and the word is opened again.
    EXPECT_THAT(dev.runner.commands, ::testing::Contains("/sbin/KC_PRINT 'x\"$(reboot)'\\'' `id`' &"));
}

// A control byte would end the module's parameter or the daemon's command line and start one of the
// name's making: the module loads without the name and the daemons are not started.
TEST(PrinterSharing, AProductNameWithAControlByteReachesNoCommand) {
    platform::testing::device dev{{"product_name", "QR9000\n/sbin/reboot"}};
    start_tessarin_printer();
    // With the name withheld and no localID file, the plain insmod is the only attempt to load
    // NetUSB.ko, and the list ends with the class driver.
    EXPECT_THAT(dev.runner.commands,
                ElementsAreArray(join(kStop, {"/sbin/insmod /lib/modules/GPL_NetUSB.ko",
                                              "/sbin/insmod /lib/modules/NetUSB.ko", kUsblp})));
    // This message is worded differently from the one for a name that looks like an option: here
    // the name is refused before the start can use it anywhere.
    EXPECT_THAT(dev.console.take(), HasSubstr("refused product_name <QR9000"));
}

// A product name, the daemon commands it should lead to, and whether a refusal should be logged.
struct DaemonCase {
    const char* what;
    const char* product;
    Lines daemons;  // the commands that start KC_BONJOUR and KC_PRINT
    bool refused;
};

class PrinterDaemons : public ::testing::TestWithParam<DaemonCase> {};

// The daemons take the name as their first word: one they would read as an option never reaches them.
TEST_P(PrinterDaemons, GetTheProductNameOnlyWhereItCannotBeAnOption) {
    const DaemonCase& c = GetParam();
    platform::testing::device dev{{"product_name", c.product}};
    // Makes the module look loaded, so the retry without a name stays out of these cases.
    dev.put("/sys/module/NetUSB/parameters/localID", c.product);
    start_tessarin_printer();
    Lines daemons;
    // Keeps only the commands that launch a daemon. The stop commands name the same programs but
    // begin with "/sbin/killall".
    for (const std::string& line : dev.runner.commands)
        if (line.starts_with("/sbin/KC_")) daemons.push_back(line);
    EXPECT_EQ(daemons, c.daemons);
    const std::string console = dev.console.take();
    if (c.refused)
        EXPECT_THAT(console, HasSubstr("product_name \"" + std::string(c.product) + "\" refused"));
    else
        EXPECT_THAT(console, ::testing::Not(HasSubstr("refused")));
    EXPECT_THAT(dev.runner.commands, ::testing::Contains(kUsblp)) << "the class driver is loaded still";
}

// Only a dash at the very start is refused: "QR-9000 -o" passes because the quotes keep it one
// word. An empty name passes too and reaches the daemons as an explicit empty word. A lone dash is
// refused like a full option.
const DaemonCase kDaemonCases[] = {
    {"model name", "QR9000", {"/sbin/KC_BONJOUR 'QR9000' &", "/sbin/KC_PRINT 'QR9000' &"}, false},
    {"dash inside",
     "QR-9000 -o",
     {"/sbin/KC_BONJOUR 'QR-9000 -o' &", "/sbin/KC_PRINT 'QR-9000 -o' &"},
     false},
    {"empty", "", {"/sbin/KC_BONJOUR '' &", "/sbin/KC_PRINT '' &"}, false},
    {"short option", "-o/tmp/x", {}, true},
    {"long option", "--help", {}, true},
    {"lone dash", "-", {}, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, PrinterDaemons, ::testing::ValuesIn(kDaemonCases), sys::testing::case_name());

TEST(PrinterSharing, NoPrinterModelLoadsOnlyUsblp) {
    platform::testing::device dev{{"product_name", "QR9000"}};
    factory::testing::set_item("k7390series_customsized", "1");
    start_tessarin_printer();
    // The stop commands run on these models as well. After them only the class driver is loaded:
    // no sharing module, no daemon and no use of the product name.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(join(kStop, {kUsblp})));
    EXPECT_THAT(dev.console.take(), HasSubstr("no need printer"));
}

TEST(PrinterSharing, RestartStopsTwice) {
    platform::testing::device dev;
    // A model without printer sharing keeps the start short, so the two rounds of stop commands
    // stand out.
    factory::testing::set_item("k7390series_customsized", "1");
    sys::testing::call_applet(usb_printer_main, "rc_usb_printer", {"restart"});
    // One round comes from the restart handler and the other from the start function it calls.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(join(join(kStop, kStop), {kUsblp})));
}

TEST(PrinterSharing, UnknownActionIsUsage) {
    platform::testing::device dev;
    EXPECT_EQ(sys::testing::call_applet(usb_printer_main, "rc_usb_printer", {"go"}), -1);
    // An unknown word must not even run the stop commands.
    EXPECT_TRUE(dev.runner.commands.empty());
}

}  // namespace
