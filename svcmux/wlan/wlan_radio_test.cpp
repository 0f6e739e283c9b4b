/*
 * Runs the radio start and stop, the AP-client hand-over, the WPS draws and the rc_wlan applet
 * against a simulated device, and checks the shell commands they issue and the files and settings
 * they leave. Most tests build a device with both radios on, override a few settings, and read
 * back the commands of one call. Files put on the device stand for the EEPROM, the random source
 * and the boot markers, so state carries over between calls in one test. The last tests use a real
 * file lock to show which actions wait for another run and when the lock is let go.
 */
#include "svcmux/wlan/wlan_radio.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <regex>
#include <thread>

#include "common/sys/sys.h"
#include "platform/apcli/apcli.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "platform/wifidrv/wifi_driver_testing.h"
#include "svcmux/applets.h"
#include "svcmux/wlan/wlan_testing.h"

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::MatchesRegex;
using ::testing::Not;

using Lines = std::vector<std::string>;

// The configured addresses; an image that already holds both gives the start nothing to write.
constexpr char kRa0Mac[] = "00:11:22:33:44:55";
constexpr char kRai0Mac[] = "00:11:22:33:44:56";

// The radios' EEPROM image with these MACs for ra0 and rai0.
std::string eeprom(const unsigned char (&ra0)[6], const unsigned char (&rai0)[6]) {
    // ra0's address sits at offset 4 and rai0's at the same place in a second block at 0x8000. The
    // 32 bytes past 0x8000 are enough to hold the latter, which ends at 0x8009.
    std::string image(0x8000 + 32, '\0');
    image.replace(4, 6, reinterpret_cast<const char*>(ra0), 6);
    image.replace(0x8004, 6, reinterpret_cast<const char*>(rai0), 6);
    return image;
}

// Holds exactly the two configured addresses, so neither is written and the driver is not
// reloaded.
const std::string kSameImage =
    eeprom({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56});
// Differs from the configuration only in the last byte of ra0's address, 00 instead of 55, which
// is enough for a reload.
const std::string kOtherRa0 =
    eeprom({0x00, 0x11, 0x22, 0x33, 0x44, 0x00}, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56});

// Both radios on, two SSIDs a band, both guests on.
struct radio_device : platform::testing::device {
    radio_device(std::initializer_list<platform::testing::key_value> extra = {})
        : device{{"ssidn", "2"},          {"wifi_btn_on", "1"},      {"wifi_if_on", "1"},
                 {"wifi_if_on1", "1"},    {"wifi_if_on2", "1"},      {"wifi_if_on12", "1"},
                 {"wifi_wep_on", "3"},    {"wifi_wep_on1", "3"},     {"wifi_mac", kRa0Mac},
                 {"wifi_mac1", kRai0Mac}, {"wifi_region", "Europe"}, {"wifi_region1", "Europe"},
                 {"wifi_wds", "0"},       {"wifi_wds1", "0"}} {
        // Set after the defaults, so a test's own value wins over the one above.
        for (const auto& [key, value] : extra) set_cfg(key, value);
        // The code under test makes these directories with a shell command, which the runner
        // records; they have to be there for the profiles to be written.
        sys::mkdir_p("/etc/Wireless/RT2860");
        sys::mkdir_p("/etc/Wireless/iNIC");
        sys::mkdir_p("/var");
        // The default image calls for a MAC write, so a first start on this device includes the
        // reload.
        put("/dev/mtdblock16", kOtherRa0);
        // The markers the shell writes: what the boot's /tmp keeps for the next start.
        runner.on_run = [this](const std::string& command) {
            // "echo 1 > " is nine characters long, so the rest of the command is the marker's
            // path.
            if (command.starts_with("echo 1 > ")) put(command.substr(9), "1\n");
        };
    }
    // The commands run between start_wireless and the start script (the script's own are its test's).
    Lines commands_of(int (*step)()) {
        // Cleared first, so two calls on one device can be compared without the first one's
        // commands showing up in the second.
        runner.commands.clear();
        step();
        return runner.commands;
    }
    wifi_driver::testing::fake_driver driver;
};

using wlan::testing::golden;

TEST(RadioStart, BringsBothBandsUpAndReloadsTheDriverForANewMac) {
    radio_device dev;
    // The LED tool's formats end in a newline of their own: one command can take two lines.
    std::string trace;
    for (const std::string& command : dev.commands_of(start_wireless)) trace += command + "\n";
    // The whole sequence is compared in order, so moving a step in start_wireless shows up here.
    EXPECT_THAT(sys::testing::text_lines(trace), ElementsAreArray(golden("start_both.txt")));
    EXPECT_TRUE(dev.exists("/etc/Wireless/RT2860/RT2860.dat"));
    EXPECT_TRUE(dev.exists("/etc/Wireless/iNIC/iNIC_ap.dat"));
    // The percentage was never set on this device; the start stores full power for it.
    EXPECT_EQ(dev.cfg("wifi_powerpercent"), "100");
}

Lines matching(const Lines& lines, const std::string& part) {
    Lines out;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
}

TEST(RadioStart, ASecondStartAfterBootNeitherReloadsNorBringsARadioUpForTheApClient) {
    radio_device dev{{"wifi_if_on1", "0"}};
    const Lines first = dev.commands_of(start_wireless);
    // One line for rmmod and one for insmod. The insmod path names the module twice but counts as
    // one line.
    EXPECT_THAT(matching(first, "mt_wifi"), testing::SizeIs(2));
    EXPECT_THAT(first, Contains("/sbin/ifconfig rai0 down"));
    // The image now agrees with the configuration, as it would after a successful write.
    dev.put("/dev/mtdblock16", kSameImage);
    const Lines second = dev.commands_of(start_wireless);
    EXPECT_THAT(matching(second, "mt_wifi"), IsEmpty());
    // The 5 GHz switch is still 0; it is the marker from the first start that suppresses the short
    // bring-up.
    EXPECT_THAT(matching(second, "rai0 up"), IsEmpty());
    EXPECT_THAT(matching(second, "e2p"), IsEmpty());
}

struct ReloadCase {
    const char* what;
    // Empty means that the device file is removed, not that it exists with no content.
    std::string image;
    bool reload;
};

class DriverReload : public ::testing::TestWithParam<ReloadCase> {};

// Only a MAC written needs the driver to reread the image.
TEST_P(DriverReload, FollowsAWrittenMac) {
    radio_device dev;
    if (GetParam().image.empty())
        sys::unlink("/dev/mtdblock16");
    else
        dev.put("/dev/mtdblock16", GetParam().image);
    const Lines reload = matching(dev.commands_of(start_wireless), "mt_wifi");
    // A reload is the rmmod and insmod pair, hence 2.
    EXPECT_EQ(reload.size(), GetParam().reload ? 2u : 0u);
}

// The cut image ends at 0x8000, so ra0's block is whole and rai0's address is missing. ra0 is
// still written, and one written address is enough for the reload even though the other radio's
// part fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverReload,
    ::testing::Values(ReloadCase{"unchanged", kSameImage, false}, ReloadCase{"ra0_changed", kOtherRa0, true},
                      ReloadCase{"image_unreadable", "", false},
                      ReloadCase{"rai0_image_cut_short", kOtherRa0.substr(0, 0x8000), true}),
    sys::testing::case_name());

struct OffCase {
    const char* what;
    const char* button;
    const char* on24;
    const char* on5;
};

class RadioOff : public ::testing::TestWithParam<OffCase> {};

// Each case reaches the early exit of start_wireless, which lies after the profiles and before any
// interface is put on the bridge.
TEST_P(RadioOff, BringsNothingUpButWritesTheProfiles) {
    radio_device dev{
        {"wifi_btn_on", GetParam().button}, {"wifi_if_on", GetParam().on24}, {"wifi_if_on1", GetParam().on5}};
    // With the markers in place the once-per-boot bring-up is skipped. Without them the case with
    // both switches off would issue "ifconfig ra0 up" and break the check for " up" below.
    dev.put("/tmp/apcli_wifi_if_inited", "1\n");
    dev.put("/tmp/apcli_wifi_if_inited1", "1\n");
    const Lines commands = dev.commands_of(start_wireless);
    // The newline belongs to the command's format, so it is part of the recorded text.
    EXPECT_THAT(commands, Contains("/bin/led_app off 44\n"));
    EXPECT_THAT(matching(commands, " up"), IsEmpty());
    EXPECT_THAT(matching(commands, "brctl"), IsEmpty());
    EXPECT_TRUE(dev.exists("/etc/Wireless/iNIC/iNIC_ap.dat"));
    EXPECT_THAT(dev.console.take(), HasSubstr("WiFi is disabled"));
}

// The unset button shows that only '1' lets the radios start. The last case needs both switches at
// 0, as one radio that is on would carry the start past the exit.
INSTANTIATE_TEST_SUITE_P(Cases, RadioOff,
                         ::testing::Values(OffCase{"button_off", "0", "1", "1"},
                                           OffCase{"button_unset", "", "1", "1"},
                                           OffCase{"both_switches_off", "1", "0", "0"}),
                         sys::testing::case_name());

// The 5 GHz switch itself stays at 1 here; the region alone keeps the radio out of service.
TEST(RadioStart, AlgeriaLeavesThe5GhzRadioDown) {
    radio_device dev{{"wifi_region1", "Middle East (Algeria/Syria/Yemen)"}};
    const Lines commands = dev.commands_of(start_wireless);
    EXPECT_THAT(commands, Contains("/sbin/ifconfig ra0 up"));
    // The check is on the bridge and the guest, not on "rai0 up": with no marker yet, the
    // once-per-boot bring-up does raise rai0 for two seconds before taking it down.
    EXPECT_THAT(commands, Not(Contains("/sbin/brctl addif group1 rai0")));
    EXPECT_THAT(commands, Not(Contains("/sbin/ifconfig rai1 up")));
}

TEST(RadioStart, PowerPercentRepair) {
    // The two bands cover the two reasons for a repair: a percentage of 0, and super Wi-Fi on,
    // which overrides a valid 50.
    radio_device dev{
        {"wifi_powerpercent", "0"}, {"wifi_super_wifi_enable1", "1"}, {"wifi_powerpercent1", "50"}};
    sync_wireless_nvram();
    EXPECT_EQ(dev.cfg("wifi_powerpercent"), "100");
    EXPECT_EQ(dev.cfg("wifi_powerpercent1"), "100");
    // With super Wi-Fi off a percentage other than 0 is left alone.
    dev.set_cfg("wifi_super_wifi_enable1", "0");
    dev.set_cfg("wifi_powerpercent1", "50");
    sync_wireless_nvram();
    EXPECT_EQ(dev.cfg("wifi_powerpercent1"), "50");
}

TEST(RadioStart, EdccaOutsideEuropeAndBandSteeringWithDebug) {
    radio_device dev{{"wifi_region", "Japan"}, {"wifi_smart_conn", "1"}, {"wifi_smart_conn_debug", "1"}};
    const Lines commands = dev.commands_of(start_wireless);
    // Only the presence of these commands is checked, not their order.
    EXPECT_THAT(commands,
                IsSupersetOf({"/usr/sbin/iwpriv rai0 mac 82072218=E8AFC3A0",
                              "/usr/sbin/iwpriv ra0 mac 82072218=E8AFC0E0",
                              "/sbin/iwpriv ra0 set BndStrgCndPriority=\"1;3;5;6;7\"", "/sbin/bndstrg &"}));
}

struct HandoverCase {
    const char* what;
    const char* band;
    const char* command;
};

class ApClientHandover : public ::testing::TestWithParam<HandoverCase> {};

// Both conditions of the hand-over are met here, bridge mode and the ready mark. Exactly one
// command is expected, so stopping the link monitors must not issue any.
TEST_P(ApClientHandover, StartsTheUplinksWan) {
    radio_device dev{{"lan_bridge_enable", "1"}, {"apcli_remoteap_band", GetParam().band}};
    apcli_connect_mark_rc_ready();
    EXPECT_THAT(dev.commands_of(start_wifi_service), ElementsAre(GetParam().command));
}

// The unset band goes the same way as 5G, because only "2G" is told apart.
INSTANTIATE_TEST_SUITE_P(Cases, ApClientHandover,
                         ::testing::Values(HandoverCase{"band_24", "2G", "/bin/rc wan apcli_start 2"},
                                           HandoverCase{"band_5", "5G", "/bin/rc wan apcli_start 3"},
                                           HandoverCase{"unset", "", "/bin/rc wan apcli_start 3"}),
                         sys::testing::case_name());

TEST(ApClientHandover, WaitsForTheApClientSide) {
    // Bridge mode is on, so the missing ready mark is the only thing that holds the hand-over
    // back.
    radio_device dev{{"lan_bridge_enable", "1"}};
    EXPECT_THAT(dev.commands_of(start_wifi_service), IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("rc not ready, not enqueue the apcli_start"));
}

struct StopCase {
    const char* what;
    const char* on24;
    // What /proc/wifi_statistics should hold afterwards; empty means that it was not written.
    const char* statistics;
};

class RadioStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(RadioStop, TakesEverythingDownAndTellsTheModules) {
    radio_device dev{{"wifi_if_on", GetParam().on24}};
    // The files start out empty, so whatever is read back below was written by stop_wifi.
    for (const char* file : {"/proc/dv_led/wifi_mode", "/proc/dv_led/wps_running", "/proc/wifi_statistics"})
        dev.put(file, "");
    const Lines commands = dev.commands_of(stop_wifi);
    EXPECT_THAT(commands, IsSupersetOf({"/sbin/ifconfig ra0 down", "/sbin/brctl delif group1 wdsi7",
                                        "/usr/sbin/led_app off  45 ", "/usr/bin/rm -rf /tmp/bcmupnp.pid"}));
    // The /proc writes that surround this kill do not go through the shell, so it is the last
    // command in both cases.
    EXPECT_EQ(commands.back(), "/usr/bin/killall -9 wps_det");
    EXPECT_EQ(dev.file("/proc/dv_led/wifi_mode"), "0\n");
    EXPECT_EQ(dev.file("/proc/dv_led/wps_running"), "0\n");
    EXPECT_EQ(dev.file("/proc/wifi_statistics"), GetParam().statistics);
}

// The statistics module is told about ra0 only when the 2.4 GHz switch is 0.
INSTANTIATE_TEST_SUITE_P(Cases, RadioStop,
                         ::testing::Values(StopCase{"radio_24_on", "1", ""},
                                           StopCase{"radio_24_off", "0", "dev_iface=ra0\n"}),
                         sys::testing::case_name());

TEST(BandRestart, TouchesOnlyItsOwnRadiosInterfaces) {
    // An unset WDS switch counts as on for a single-band start, which is why wds0 is expected
    // below.
    radio_device dev{{"wifi_wds", ""}};
    const Lines stop = dev.commands_of(stop_24g);
    const Lines start = dev.commands_of(start_24g);
    // The 5 GHz names extend the 2.4 GHz ones by an i, as in ra and rai, so a mix-up of the two
    // tables would show as one of these substrings.
    for (const Lines* commands : {&stop, &start})
        for (const std::string& line : matching(*commands, "/sbin/ifconfig"))
            EXPECT_THAT(line, AllOf(Not(HasSubstr("rai")), Not(HasSubstr("wdsi")), Not(HasSubstr("apclii"))));
    EXPECT_THAT(start, IsSupersetOf({"/sbin/ifconfig ra0 up", "/sbin/ifconfig ra1 up",
                                     "/sbin/ifconfig wds0 up", "/bin/sh -x /var/ralink_ap_start.sh"}));
    // Index 7 is the last one taken down, although only two SSIDs are configured.
    EXPECT_THAT(stop, IsSupersetOf({"/sbin/ifconfig apcli0 down", "/sbin/ifconfig ra7 down",
                                    "/sbin/ifconfig wds7 down"}));
}

TEST(BandStop, LeavesTheSharedLedsOnWhileTheOtherRadioIsUp) {
    radio_device dev;
    // The final true marks rai0 as up; the other fields are left without a value.
    dev.interfaces.set("rai0", {std::nullopt, std::nullopt, std::nullopt, true});
    EXPECT_THAT(matching(dev.commands_of(stop_24g), "led_app"), IsEmpty());
    dev.interfaces.set("rai0", {std::nullopt, std::nullopt, std::nullopt, false});
    // Now both the shared LED 40 and the band's own LED 41 go off, in that order.
    EXPECT_THAT(matching(dev.commands_of(stop_24g), "led_app"),
                ElementsAre("/bin/led_app off 40", "/bin/led_app off 41"));
}

TEST(BandStart, ARadioSwitchedOffOnlyGetsItsProfile) {
    radio_device dev{{"wifi_if_on1", "0"}};
    // The mkdir belongs to writing the profile. No interface, LED or script command may follow it.
    EXPECT_THAT(dev.commands_of(start_5g), ElementsAre("mkdir -p /etc/Wireless/iNIC"));
    EXPECT_TRUE(dev.exists("/etc/Wireless/iNIC/iNIC_ap.dat"));
}

std::string volatile_value(const char* key) {
    // The fallback text tells a key that was never stored from one stored as an empty string,
    // which the dry-device tests depend on.
    return store::taken(nvram_get_func(key, "/tmp/nvram.bcm")).value_or("(absent)");
}

TEST(WpsRandom, DrawsTheSsidAndTheKeyFromTheRandomDevice) {
    platform::testing::device dev;
    std::string bytes;
    // Each read opens the file from its start, so every 32-byte round sees the same bytes. Four of
    // them are usable: i = 5, 12, 19 and 26 give 120, 119, 118 and 117, that is x, w, v and u. The
    // longest draw of 27 characters therefore takes seven rounds, well within the limit of 64.
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 73 + 11) & 0xff);
    dev.put("/dev/urandom", bytes);
    for (int second = 0; second < 20; ++second) {
        // The SSID's length is seeded from the clock in seconds, so moving it on lets the length
        // vary. The key's length comes from the first two bytes of the file and stays the same.
        dev.clock.advance(1);
        EXPECT_EQ(wps_random_value(), 0);
        // The expression has to match the whole value, so the upper bound of 27 is really tested.
        EXPECT_THAT(volatile_value("wps_randomssid"), MatchesRegex("QRVL_[a-z0-9]{1,27}"));
        EXPECT_THAT(volatile_value("wps_randomkey"), MatchesRegex("[a-z0-9]{8,15}"));
        EXPECT_EQ(volatile_value("wps_random_ssid_prefix"), "QRVL_");
    }
}

struct DryCase {
    const char* what;
    std::string device;  // "" for no device at all
};

class WpsRandomDry : public ::testing::TestWithParam<DryCase> {};

// A device that fails or gives no usable byte ends the draw with empty values instead of spinning.
TEST_P(WpsRandomDry, StoresEmptyValues) {
    platform::testing::device dev;
    if (!GetParam().device.empty()) dev.put("/dev/urandom", GetParam().device);
    // An old key must be replaced by the empty value, not left standing after a failed draw.
    nvram_bcm_set("wps_randomkey", "old");
    EXPECT_EQ(wps_random_value(), 0);
    EXPECT_EQ(volatile_value("wps_randomssid"), "");
    EXPECT_EQ(volatile_value("wps_randomkey"), "");
}

// The 64 bytes of 0xff satisfy each 32-byte read but hold no usable character, so the draw stops
// at its round limit. "ab" is long enough for the two bytes that set the key's length, but too
// short for the first round of the draw.
INSTANTIATE_TEST_SUITE_P(Cases, WpsRandomDry,
                         ::testing::Values(DryCase{"no_device", ""},
                                           DryCase{"no_usable_byte", std::string(64, '\xff')},
                                           DryCase{"runs_dry", "ab"}),
                         sys::testing::case_name());

TEST(WlanApplet, UsageAndResults) {
    radio_device dev;
    // A missing action, an unknown one, a band without a verb and a verb that does not fit are all
    // refused with -1.
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {}), -1);
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {"nope"}), -1);
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {"24g"}), -1);
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {"24g", "flip"}), -1);
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {"wps_change", "stop"}), -1);
    EXPECT_EQ(platform::testing::run_applet(wlan_main, "rc_wlan", {"create"}), 0);
    // Holds for the whole test: neither the refused calls nor "create" ran a command.
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

// Holds the radios' lock as another rc_wlan run would.
struct held_radio_lock {
    held_radio_lock() {
        sys::mkdir_p("/var/lock");
        // flock belongs to the open file, not to the process. The applet's own open of this path
        // therefore conflicts with this one, although both are in the same process.
        fd = sys::open("/var/lock/rc_wlan", O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~held_radio_lock() { release(); }
    void release() {
        // Closing the descriptor drops the lock. Setting fd to -1 lets the destructor run after an
        // explicit release without closing it a second time.
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
};

// Whether another run could take the radios' lock now.
bool radio_lock_free() {
    const int fd = sys::open("/var/lock/rc_wlan", O_RDWR | O_CREAT, 0600);
    // LOCK_NB makes a held lock fail at once instead of blocking. If the lock is obtained, the
    // close below gives it back, so the probe leaves nothing behind.
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return free;
}

struct LockCase {
    const char* what;
    // The words passed to the applet after its name.
    std::vector<const char*> words;
    bool waits;
};

class WlanLock : public ::testing::TestWithParam<LockCase> {};

// Two rc_wlan runs at once (the schedule's start and restart, cron, the web interface, WPS) would
// take the same interfaces down and up and rewrite the same profiles: every action that touches the
// radios waits for the run before it; those that touch nothing do not.
TEST_P(WlanLock, AnActionOnTheRadiosWaitsForTheRunBeforeIt) {
    radio_device dev;
    // Taken before the thread starts, so the applet is sure to find the lock held.
    held_radio_lock other_run;
    std::atomic<bool> done = false;
    // The applet runs in its own thread because it blocks while the lock is held, and this thread
    // is the one that releases it.
    std::thread run([&] {
        platform::testing::run_applet(wlan_main, "rc_wlan", GetParam().words);
        done = true;
    });
    if (GetParam().waits) {
        // 300 ms gives a run that does not wait time to finish or to issue a command, either of
        // which fails the checks below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done);
        EXPECT_THAT(dev.runner.commands, IsEmpty());
    } else {
        // Polls for up to ten seconds, 1000 times 10 ms, and goes on as soon as the run is done.
        for (int tries = 0; tries < 1000 && !done; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failure here must not leave the test early: a std::thread destroyed before its join
        // ends the whole program.
        EXPECT_TRUE(done);
    }
    // Has to come before the join, which would otherwise wait for a run that is itself waiting for
    // the lock.
    other_run.release();
    run.join();
    EXPECT_TRUE(done);
}

// "create" is the one action here that touches no radio and so finishes while the lock is held.
INSTANTIATE_TEST_SUITE_P(
    Actions, WlanLock,
    ::testing::Values(LockCase{"start", {"start"}, true}, LockCase{"stop", {"stop"}, true},
                      LockCase{"restart", {"restart"}, true}, LockCase{"up_app", {"up_app"}, true},
                      LockCase{"start_24g", {"24g", "start"}, true},
                      LockCase{"stop_24g", {"24g", "stop"}, true},
                      LockCase{"restart_5g", {"5g", "restart"}, true}, LockCase{"create", {"create"}, false}),
    sys::testing::case_name());

struct HandoverLockCase {
    const char* what;
    const char* action;
};

class HandoverLock : public ::testing::TestWithParam<HandoverLockCase> {};

// The AP-client hand-over waits for the WAN applet, which may run rc wlan restart in turn: the lock
// is let go before it, or the two would wait for each other for good.
TEST_P(HandoverLock, TheApClientHandoverRunsWithTheLockFree) {
    // Bridge mode and the ready mark are both needed, or start_wifi_service returns before it
    // issues the command.
    radio_device dev{{"lan_bridge_enable", "1"}};
    apcli_connect_mark_rc_ready();
    std::vector<bool> free_at_handover;
    // This replaces the hook of radio_device, so no boot markers are put on the device in this
    // test.
    dev.runner.on_run = [&](const std::string& command) {
        // The lock is probed at the moment the hand-over command is issued. The probe opens the
        // file itself, so a lock still held by the applet in this same process would be seen.
        if (command.starts_with("/bin/rc wan apcli_start")) free_at_handover.push_back(radio_lock_free());
    };
    platform::testing::run_applet(wlan_main, "rc_wlan", {GetParam().action});
    // One entry means exactly one hand-over, for a restart as well as for a start.
    EXPECT_THAT(free_at_handover, ElementsAre(true));
}

INSTANTIATE_TEST_SUITE_P(Actions, HandoverLock,
                         ::testing::Values(HandoverLockCase{"start", "start"},
                                           HandoverLockCase{"restart", "restart"}),
                         sys::testing::case_name());

}  // namespace
