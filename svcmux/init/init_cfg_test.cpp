/*
 * Boots a simulated router through the whole applet, from made-up defaults and factory data, and
 * checks the store, files, commands and console afterwards. Tests that need an earlier state
 * follow one pattern: a first boot restores and commits, the test changes the store and commits
 * that, power_cycle drops the working copy, and a second boot acts on what the flash holds. A
 * change left uncommitted would be lost at that cycle. The partition move and the blank check need
 * no boot and run on a bare device.
 */
#include "svcmux/init/init_cfg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/init/init_testing.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

int rc_init() {
    char name[] = "rc_init";
    char* argv[] = {name, nullptr};
    return init_main(1, argv);
}

// The doubled backslash puts the four characters \x01 into the file, and loading turns them into
// the separator byte. In the services list it divides two records; in predef_qos_rules it stands
// inside a rule, so init_qos_sep has something to replace.
constexpr char kDefaults[] =
    "wifi_ssid=default\n"
    "restore_default=0\n"
    "tm_storage=\n"
    "fw_services_def=HTTP:TCP:80:80\\x01FTP:TCP:21:21\n"
    "predef_qos_rules=a;1;2!b;3;4\\x01c\n"
    "lan_ipaddr=192.168.1.1\n";

// The default and the factory SSID and phrase differ, so a test can tell which pair won; the MAC's
// upper-case FE shows the lower-casing on the way to wifi_mac.
constexpr char kFactory[] =
    "region=0x0005\nmac=00:11:22:33:44:FE\npin=12345670\ndef_ssid=Router-DEF\ndef_wpakey=defaultkey\n"
    "ssid=Router-1A2B\nphrase=factoryphrase\ntc_new=2\nproduct_name=R7\n5g_support_level=0\n";

TEST(RcInit, FirstBootRestoresTheFactoryDefaults) {
    init::testing::powered_on board(kDefaults, kFactory);
    EXPECT_EQ(rc_init(), 0);
    auto& dev = board.dev;
    EXPECT_EQ(dev.runner.commands[0], "/bin/cp /etc/default /tmp/nvram\n");
    EXPECT_EQ(dev.runner.commands[1], "/bin/flash_erase /dev/mtd22 0 100\n");
    EXPECT_EQ(dev.cfg("lan_ipaddr"), "192.168.1.1");
    EXPECT_EQ(dev.cfg("fw_services_def"),
              "HTTP\x02TCP\x02"
              "80\x02"
              "80\x01"
              "FTP\x02TCP\x02"
              "21\x02"
              "21");
    // From a;1;2!b;3;4\x01c the semicolons become \x02, the ! becomes \x01 and the original \x01 a
    // space, which comes out right only if the space is put in first.
    EXPECT_EQ(dev.cfg("predef_qos_rules"),
              "a\x02"
              "1\x02"
              "2\x01"
              "b\x02"
              "3\x02"
              "4 c");
    // The factory SSID and phrase take the place of the default ones.
    EXPECT_EQ(dev.cfg("wifi_ssid"), "Router-1A2B");
    EXPECT_EQ(dev.cfg("wifi_ssid1"), "Router-1A2B-5G");
    EXPECT_EQ(dev.cfg("wifi_psk_pwd"), "factoryphrase");
    EXPECT_EQ(dev.cfg("wifi_psk_pwd1"), "factoryphrase");
    EXPECT_EQ(dev.cfg("wifi_wep_on1"), "3");
    for (const char* key :
         {"product_name", "device_name", "wan_account", "wifi_ap_name", "ZNEBRA_device_name"})
        EXPECT_EQ(dev.cfg(key), "R7") << key;
    EXPECT_EQ(dev.cfg("wifi_dot11_mode1"), "9");
    EXPECT_EQ(dev.cfg("tc_new_purchase"), "1");
    EXPECT_EQ(dev.cfg("wiz_language"), "Russian");
    EXPECT_EQ(dev.cfg("brs_rus_wizard_used"), "1");
    EXPECT_EQ(dev.cfg("time_zone"), "GMT-3");
    EXPECT_EQ(dev.cfg("wifi_mac"), "00:11:22:33:44:fe");
    EXPECT_EQ(dev.cfg("wifi_present"), "1");
    EXPECT_EQ(dev.cfg("wifi_btn_on"), "1");
    EXPECT_EQ(dev.cfg("media_server_enable"), "1");
    EXPECT_EQ(dev.cfg("tc_from_old"), "0");
    EXPECT_EQ(dev.file("/tmp/mac"), "00:11:22:33:44:fe");
    // The PIN is read back from /tmp/nvram.bcm, a file apart from the working copy that holds the
    // settings.
    EXPECT_EQ(store::taken(nvram_get_func("wps_device_pin", "/tmp/nvram.bcm")), "12345670");
    EXPECT_THAT(dev.runner.commands, Contains("echo \"nameserver 8.8.8.8\" > /etc/resolv.conf"));
    EXPECT_THAT(dev.runner.commands, Contains("/usr/sbin/rc access_dev start"));
    EXPECT_THAT(dev.runner.commands, Contains("/usr/bin/insmod /lib/modules/ufsd.ko"));
    EXPECT_THAT(dev.console.take(), HasSubstr("[init/init_cfg::rc_init():"));

    // The next boot loads what the first one committed, and restores nothing.
    board.power_cycle();
    EXPECT_EQ(rc_init(), 0);
    // The first boot did issue both commands, so these checks rely on power_cycle starting a new
    // command list.
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("/bin/cp"))));
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("flash_erase /dev/mtd22"))));
    EXPECT_EQ(dev.cfg("wifi_ssid"), "Router-1A2B");
}

// Five values are planted with one ordinary key, lan_ipaddr, beside them; the restore must reset
// that one and leave the five.
TEST(RcInit, ARequestedRestoreKeepsFiveKeys) {
    init::testing::powered_on board(kDefaults, kFactory);
    rc_init();
    auto& dev = board.dev;
    const char* kept[][2] = {{"tm_storage", "sda1"},
                             {"tm_storage2", "sdb1"},
                             {"tm_mtd_inited", "1"},
                             {"VQR_rebootReason", "watchdog"},
                             {"VQR_rebootReason_isChanged", "1"}};
    for (auto& [key, value] : kept) dev.set_cfg(key, value);
    dev.set_cfg("lan_ipaddr", "10.1.1.1");
    dev.set_cfg("restore_default", "1");
    // Without the commit the flag and the planted values would vanish with the working copy, and
    // the next boot would load normally.
    nvram_commit();
    board.power_cycle();
    rc_init();
    EXPECT_EQ(dev.runner.commands[0], "/bin/cp /etc/default /tmp/nvram\n");
    for (auto& [key, value] : kept) EXPECT_EQ(dev.cfg(key), value) << key;
    EXPECT_EQ(dev.cfg("lan_ipaddr"), "192.168.1.1");
    EXPECT_EQ(dev.cfg("restore_default"), "0");
}

// What the owner committed, as the flash held it at the next boot: without the integrity line (an
// older build's copy) it is loaded; damaged, the boot restores the defaults and erases it, and its
// keys can still be read in /tmp until the next reboot.
TEST(RcInit, AStoredCopyLoadedOrPutAsideBeforeItIsErased) {
    init::testing::powered_on board(kDefaults, kFactory);
    rc_init();
    auto& dev = board.dev;
    dev.set_cfg("wifi_ssid", "MyHome");
    dev.set_cfg("wifi_psk_pwd", "ownerphrase");
    ASSERT_EQ(nvram_commit(), 0);
    const std::string framed = dev.file("/dev/mtd22");
    // The integrity line is the first, so what follows the first newline is the copy as an older
    // build wrote it.
    const std::string plain = framed.substr(framed.find('\n') + 1);
    std::string flipped = framed;
    // Turns M into m (0x4d to 0x6d). The line can still be parsed, so just the integrity check can
    // notice.
    flipped[flipped.find("MyHome")] ^= 0x20;
    const std::string kept =
        "the refused copy of /dev/mtd22 is kept in /tmp/nvram.refused until the next reboot\n";
    // console is matched as a substring, so an empty one checks nothing. The skipped line's number
    // is the newline count of plain plus one, since the unreadable line is appended at the end.
    struct Case {
        const char* what;
        std::string flash;
        bool restored;
        std::string ssid;
        std::string console;
    } cases[] = {
        {"no integrity line", plain, false, "MyHome", ""},
        {"no integrity line, a line that cannot be read", plain + "not a line\n", false, "MyHome",
         "skipped line " + std::to_string(std::count(plain.begin(), plain.end(), '\n') + 1) +
             " of /dev/mtd22\n"},
        {"a flipped byte", flipped, true, "Router-1A2B", kept},
        {"torn", framed.substr(0, framed.size() - 5), true, "Router-1A2B", kept},
    };
    for (const Case& c : cases) {
        dev.put("/dev/mtd22", c.flash);
        board.power_cycle();
        // Removes what an earlier case put aside, so that the file's presence below speaks for
        // this boot.
        sys::unlink("/tmp/nvram.refused");
        dev.console.take();
        EXPECT_EQ(rc_init(), 0) << c.what;
        EXPECT_EQ(dev.cfg("wifi_ssid"), c.ssid) << c.what;
        EXPECT_EQ(std::count(dev.runner.commands.begin(), dev.runner.commands.end(),
                             "/bin/flash_erase /dev/mtd22 0 100\n"),
                  c.restored ? 1 : 0)
            << c.what;
        EXPECT_THAT(dev.console.take(), HasSubstr(c.console)) << c.what;
        EXPECT_EQ(dev.exists("/tmp/nvram.refused"), c.restored) << c.what;
        if (!c.restored) continue;
        EXPECT_EQ(dev.file("/tmp/nvram.refused"), c.flash) << c.what;
        EXPECT_THAT(dev.file_lines("/tmp/nvram.refused"), Contains("wifi_psk_pwd=ownerphrase")) << c.what;
    }
}

TEST(RcInit, AWorkingCopyBeforeTheLoadIsRefused) {
    init::testing::powered_on board(kDefaults, kFactory);
    auto& dev = board.dev;
    // A file made before the load, with an address the defaults don't have, so a restore over it
    // would show.
    dev.put("/tmp/nvram", "lan_ipaddr=1.2.3.4\n");
    EXPECT_EQ(rc_init(), 0);
    EXPECT_THAT(
        dev.runner.commands,
        ElementsAre("/bin/echo \"/tmp/nvram file exist, something wrong! anyone called nvram_get before "
                    "nvram_load in rc init? alert sleep 300 !!!!!!\" > /dev/console"));
    EXPECT_EQ(dev.clock.slept_us / 1000000, 300u);
    EXPECT_EQ(dev.file("/tmp/nvram"), "lan_ipaddr=1.2.3.4\n");
    // A full boot leaves this file, so its absence shows that the setup steps were not reached.
    EXPECT_FALSE(dev.exists("/tmp/mac"));
}

TEST(RcInit, AnUnknownRegionTurnsTheRadiosOff) {
    // 0x0099 isn't a recognized region, so region_unknown runs after the first boot's restore and
    // its values replace the restored ones.
    init::testing::powered_on board(kDefaults, "region=0x0099\nmac=00:11:22:33:44:55\n");
    rc_init();
    auto& dev = board.dev;
    EXPECT_EQ(dev.cfg("wifi_if_on"), "0");
    EXPECT_EQ(dev.cfg("wifi_if_on1"), "0");
    EXPECT_EQ(dev.cfg("wifi_region"), "");
    EXPECT_EQ(dev.cfg("time_zone"), "GMT+0");
    EXPECT_EQ(dev.cfg("fw_time_zone"), "GMTb");
    EXPECT_EQ(dev.cfg("wiz_language"), "English");
    EXPECT_EQ(dev.cfg("lang_user_select"), "1");
    EXPECT_THAT(dev.console.take(), HasSubstr("region is NOT recognized, will disable wifi!\n"));
}

TEST(RcInit, AfterAnUpgradeTheServiceListComesFromTheDefaults) {
    init::testing::powered_on board(kDefaults, kFactory);
    rc_init();
    auto& dev = board.dev;
    // A value the defaults don't hold, so the check below proves that the list was replaced,
    // though no full restore was asked for.
    dev.set_cfg("fw_services_def", "old");
    dev.set_cfg("upgrade_default", "1");
    nvram_commit();
    board.power_cycle();
    rc_init();
    EXPECT_EQ(dev.cfg("fw_services_def"),
              "HTTP\x02TCP\x02"
              "80\x02"
              "80\x01"
              "FTP\x02TCP\x02"
              "21\x02"
              "21");
    EXPECT_EQ(dev.cfg("upgrade_default"), "0");
}

struct TermsCase {
    const char* what;
    const char* tc_from_old;  // nullptr: absent, as a store of an older firmware
    const char* tc_new;
    const char* result;
    const char* log;
};

class TermsFromOld : public ::testing::TestWithParam<TermsCase> {};

TEST_P(TermsFromOld, SetOnceFromTheStoreOfAnOlderFirmware) {
    const TermsCase& c = GetParam();
    init::testing::powered_on board(kDefaults, std::string("region=0x0001\ntc_new=") + c.tc_new + "\n");
    rc_init();
    auto& dev = board.dev;
    if (c.tc_from_old != nullptr) {
        dev.set_cfg("tc_from_old", c.tc_from_old);
    } else {
        // The first boot's restore leaves tc_from_old present, so it has to be removed to look
        // like an older store.
        nvram_unset("tc_from_old");
    }
    nvram_commit();
    board.power_cycle();
    // The first boot prints the \"not from old fw\" line too; left in the console, it would
    // satisfy the first row by itself.
    dev.console.take();
    rc_init();
    EXPECT_EQ(dev.cfg("tc_from_old"), c.result);
    EXPECT_THAT(dev.console.take(), HasSubstr(c.log));
}

// The first row stores 1 and expects 0, because the key's presence decides and not its value. With
// the key absent, tc_new 2 gives 0 and tc_new 0 gives 1.
INSTANTIATE_TEST_SUITE_P(Stores, TermsFromOld,
                         ::testing::Values(TermsCase{"this_firmware", "1", "0", "0",
                                                     "not enable tc from old since this not from old fw\n"},
                                           TermsCase{"older_new_device", nullptr, "2", "0",
                                                     "not enable tc from old since device new\n"},
                                           TermsCase{"older_used_device", nullptr, "0", "1",
                                                     "enable tc from old\n"}),
                         sys::testing::case_name());

// The traffic meter's data moves from its old partition to its new one once per device.
TEST(TrafficMeter, MovesOnceFromTheOldPartitionToTheEmptyNewOne) {
    platform::testing::device dev;
    dev.put("/dev/mtdblock19", "meter data");
    // 4096 bytes are far fewer than the 2 MiB checked; the rest counts as 0xff, so the partition
    // is blank.
    dev.put("/dev/mtdblock26", std::string(4096, '\xff'));
    init::migrate_traffic_meter();
    EXPECT_THAT(dev.runner.commands, ElementsAre("/bin/dd if=/dev/mtdblock19 of=/dev/mtdblock26 bs=131072",
                                                 "/bin/flash_erase /dev/mtd19 0 16\n"));
    EXPECT_EQ(dev.cfg("tm_sync_done"), "1");
    std::string log = dev.console.take();
    // This text is also part of \"no need sync\"; the command list above is what proves the move.
    EXPECT_THAT(log, HasSubstr("need sync\n"));
    EXPECT_THAT(log, HasSubstr("/dev/mtdblock26  all ff\n"));
    EXPECT_THAT(log, HasSubstr("/dev/mtdblock19 not all ff\n"));
    dev.runner.commands.clear();
    init::migrate_traffic_meter();
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("tm sync done\n"));
}

struct FlashCase {
    const char* what;
    const char* old_data;  // nullptr: no such device
    const char* new_data;
};

class TrafficMeterStays : public ::testing::TestWithParam<FlashCase> {};

// No data moves, yet the mark is set as after a move, so the partitions aren't examined again
// while it lasts.
TEST_P(TrafficMeterStays, NothingToMoveOrNowhereToMoveIt) {
    platform::testing::device dev;
    if (GetParam().old_data != nullptr) dev.put("/dev/mtdblock19", GetParam().old_data);
    if (GetParam().new_data != nullptr) dev.put("/dev/mtdblock26", GetParam().new_data);
    init::migrate_traffic_meter();
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("no need sync\n"));
    EXPECT_EQ(dev.cfg("tm_sync_done"), "1");
}

// A missing new device can't be opened and so counts as not blank, which leaves the old data
// alone. Two 0xff bytes in the old partition are as blank as an empty file.
INSTANTIATE_TEST_SUITE_P(Partitions, TrafficMeterStays,
                         ::testing::Values(FlashCase{"both_empty", "", ""},
                                           FlashCase{"new_already_holds_data", "old", "new"},
                                           FlashCase{"old_erased", "\xff\xff", ""},
                                           FlashCase{"no_new_device", "old", nullptr}),
                         sys::testing::case_name());

TEST(FlashCheck, OnlyTheFirstTwoMebibytesCount) {
    platform::testing::device dev;
    // The text begins at offset 2097152, just past the window; the second file puts x at offset
    // 2097151, the last byte inside, and the answer flips.
    dev.put("/dev/mtdblock26", std::string(2 * 1024 * 1024, '\xff') + "tail");
    EXPECT_TRUE(init::mtdblock_all_ff("/dev/mtdblock26"));
    dev.put("/dev/mtdblock26", std::string(2 * 1024 * 1024 - 1, '\xff') + "x");
    EXPECT_FALSE(init::mtdblock_all_ff("/dev/mtdblock26"));
}

}  // namespace
