/*
 * Runs the check and the flash through their C functions on a test device, which supplies files,
 * configuration, a clock, captured console output and a record of commands. The check half feeds
 * in images from fw_image_builder, intact or altered in one respect and, where needed, balanced
 * again so that the checksum does not hide the rule under test. The flash half compares the
 * recorded commands and the line left in the writer's file. Rows that write files or settings each
 * get a device of their own.
 */
#include "libupgrade/libupgrade.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "libupgrade/fw_image_builder.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "platform/vendor/vendor_files_testing.h"

using fw_image_builder::balance;
using fw_image_builder::build_device_block;
using fw_image_builder::build_image;
using fw_image_builder::image_recipe;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The colours are macros of libupgrade.cpp and not in its header, so they are spelled out again;
// both copies must stay equal byte for byte.
#define RED "\33[31m"
#define GREEN "\33[32m"
#define NORMAL "\33[0m"

// Its first three bytes, K73 or 4B 37 33 in hex, are all that the board comparison looks at.
const std::string kBoard = "K7320-BOARD-0001";

// Fails the test unless every fragment occurs in the text, each after the one before.
void expect_in_order(const std::string& text, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const std::string& f : fragments) {
        size_t found = text.find(f, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << f << "\nin:\n" << text;
        // Searching goes on behind the match, so a fragment listed twice must occur twice.
        at = found + f.size();
    }
}

// The defaults give an image that passes: 70 header bytes, 7 of payload and the balancing byte, 78
// in all. A sum other than 0 breaks only the checksum.
std::string valid_image(std::string hw_id = kBoard, bool super_image = false, unsigned char sum = 0) {
    image_recipe recipe;
    recipe.hw_id = std::move(hw_id);
    recipe.super_image = super_image;
    recipe.payload = "payload";
    recipe.sum = sum;
    return build_image(recipe);
}

// The first n bytes of an image, made to sum to zero again at the uninterpreted byte 0.
std::string cut_balanced(std::string image, size_t n) {
    image.resize(n);
    // At length 0 there is no byte to adjust, and an empty file already sums to 0.
    if (n > 0) balance(image, 0);
    return image;
}

}  // namespace

// ---- image check -----------------------------------------------------------------------------------

struct CheckCase {
    std::string name;
    std::optional<std::string> image;         // nullopt: no file at /tmp/img
    std::optional<std::string> device_block;  // nullopt: /dev/mtdblock0 missing
    int result;
    std::vector<std::string> console;  // in this order
    std::vector<std::string> never;
};

std::vector<CheckCase> check_cases() {
    const std::string block = build_device_block(kBoard);
    // The two bytes add 0x80 + 0x80 = 0x100, which an 8-bit sum drops, so the longer image still
    // passes.
    std::string off_by_0x100 = valid_image() + "\x80\x80";
    // Exactly 70 bytes, the shortest file whose header can be read whole. The cut takes the
    // balancing byte away, so byte 0, which is not interpreted, takes over that task.
    std::string header_only = valid_image().substr(0, FW_HEADER_SIZE);
    balance(header_only, 0);
    std::string marker_cut = valid_image("FOREIGN-BOARD", true);
    // Byte 48 is the last of the marker, which now reads SUPX. Balancing again keeps the checksum
    // right, which leaves the foreign id as the reason for the rejection.
    marker_cut[48] = 'X';
    balance(marker_cut, marker_cut.size() - 1);

    // clang-format off
    std::vector<CheckCase> cases = {
        {"matching_board", valid_image(), block, 1,
         {"checksum of /tmp/img is <0x00>\n", GREEN "Checksum check pass!\n" NORMAL,
          "[libupgrade::check_pid():", "] no need check fw pid\n", GREEN "PID check pass!\n" NORMAL},
         {"Checksum check fail!", "HW ID Check mismatch!"}},
        {"checksum_off_by_0x100_is_still_zero", off_by_0x100, block, 1, {"<0x00>", "PID check pass!"}, {}},
        {"header_only", header_only, block, 1, {"PID check pass!"}, {}},
        // The device block is missing here: a failed checksum must not even look for it.
        {"checksum_off_by_one", valid_image(kBoard, false, 1), std::nullopt, 0,
         {"checksum of /tmp/img is <0x01>\n", RED "Checksum check fail!\n" NORMAL},
         {"for read PID", "pass!"}},
        {"checksum_off_by_0xff", valid_image(kBoard, false, 0xFF), block, 0,
         {"<0xff>", "Checksum check fail!"}, {"PID check pass!"}},
        {"id_equal_in_compared_bytes_differs_later", valid_image(kBoard.substr(0, 3) + "9999-OTHER"), block,
         1, {"PID check pass!"}, {"mismatch"}},
        {"id_differs_in_third_byte", valid_image("K7X20-BOARD-0001"), block, 0,
         {"HW ID Check mismatch!\n", "HW ID in DUT: 4B37" RED "33" NORMAL "32",
          "HW ID in IMG: 4B37" RED "58" NORMAL "32"},
         {"PID check pass!", "Super image"}},
        {"id_differs_in_first_byte", valid_image("X7320-BOARD-0001"), block, 0,
         {"HW ID Check mismatch!"}, {}},
        {"super_image_with_foreign_id", valid_image("FOREIGN-BOARD", true), block, 1,
         {GREEN "Super image, pass!\n" NORMAL}, {"check_pid", "mismatch"}},
        {"marker_with_one_byte_wrong", marker_cut, block, 0, {"HW ID Check mismatch!"}, {"Super image"}},
        {"super_image_without_device_block", valid_image("FOREIGN-BOARD", true), std::nullopt, 0,
         {RED "Can not open /dev/mtdblock0 for read PID\n" NORMAL}, {"Super image"}},
        {"missing_image", std::nullopt, block, 0,
         {"Can not open /tmp/img!"}, {"for read PID", "checksum of"}},
        {"unreadable_device_block", valid_image(), std::nullopt, 0,
         {"Checksum check pass!", RED "Can not open /dev/mtdblock0 for read PID\n" NORMAL},
         {"PID check pass!"}},
        {"device_block_cut_inside_the_header", valid_image(), block.substr(0, FW_DEVICE_BLOCK_OFFSET + 69), 0,
         {RED "Can not read the whole 70-byte header of /dev/mtdblock0\n" NORMAL}, {"PID check pass!"}},
        {"device_block_ends_before_the_header", valid_image(), block.substr(0, 4096), 0,
         {"Can not read the whole 70-byte header of /dev/mtdblock0\n"}, {"PID check pass!"}},
    };
    // clang-format on
    // Every length below the header, cut from a super image of this board and re-balanced: each
    // passes the checksum, and each must still be rejected for its missing header bytes.
    const std::string full = valid_image(kBoard, true);
    // These are 70 rows, for 0 to 69 bytes. From 49 bytes on the whole marker is in the file, so a
    // check that looked at the marker without asking for a full header would accept them.
    for (size_t n = 0; n < FW_HEADER_SIZE; ++n)
        cases.push_back({"short_image_of_" + std::to_string(n) + "_bytes",
                         cut_balanced(full, n),
                         block,
                         0,
                         {"Checksum check pass!", "Can not read the whole 70-byte header of /tmp/img\n"},
                         {"Super image", "PID check pass!"}});
    return cases;
}

TEST(ImageIsCorrect, AcceptsOnlyWholeImagesForThisBoard) {
    for (const CheckCase& c : check_cases()) {
        // A new device per row: a file that one row puts there would otherwise be found by a row
        // that needs it missing.
        platform::testing::device dev;
        if (c.image) dev.put("/tmp/img", *c.image);
        if (c.device_block) dev.put("/dev/mtdblock0", *c.device_block);
        EXPECT_EQ(image_is_correct("/tmp/img"), c.result) << c.name;
        std::string console = dev.console.take();
        SCOPED_TRACE(c.name);
        expect_in_order(console, c.console);
        for (const std::string& f : c.never) EXPECT_THAT(console, Not(HasSubstr(f)));
    }
}

TEST(ImageIsCorrect, MismatchShowsBothWholeIdsWithTheDifferencesInRed) {
    platform::testing::device dev;
    // The ids are padded with zeros to 32 bytes, so ABC is 41 42 43 and then 29 zero bytes. The
    // two ids differ only in the third byte, the last one compared.
    dev.put("/dev/mtdblock0", build_device_block("ABC"));
    dev.put("/tmp/img", valid_image("ABD"));
    EXPECT_EQ(image_is_correct("/tmp/img"), 0);
    std::string zeros;
    for (int i = 0; i < 29; ++i) zeros += "00";
    EXPECT_THAT(dev.console.take(), HasSubstr("HW ID Check mismatch!\n"
                                              "HW ID in DUT: 4142" RED "43" NORMAL +
                                              zeros + RED "\n" NORMAL "HW ID in IMG: 4142" RED "44" NORMAL +
                                              zeros + RED "\n" NORMAL));
}

// Production writes the board's header at byte 982970 of /dev/mtdblock0. Written here by hand, not by
// the image builder, so that the builder and the check cannot move the block together.
TEST(ImageIsCorrect, TheDeviceBlockSitsAtByte982970) {
    // One byte either way must fail. With the header at 982969 the id is read from its second byte
    // on, as 732, and at 982971 it is read with a zero byte in front; neither begins with K73.
    const struct {
        size_t at;
        int result;
    } cases[] = {{982970, 1}, {982969, 0}, {982971, 0}};
    for (const auto& c : cases) {
        platform::testing::device dev;
        std::string header(70, '\0');
        header.replace(11, kBoard.size(), kBoard);
        // The bytes behind the header let all three reads be whole. Without them the block at
        // 982969 would end one byte short and be rejected for its length and not for its id.
        dev.put("/dev/mtdblock0", std::string(c.at, '\xff') + header + std::string(4096, '\xff'));
        dev.put("/tmp/img", valid_image());
        EXPECT_EQ(image_is_correct("/tmp/img"), c.result) << c.at;
    }
}

TEST(ImageIsCorrect, TheBlockOverrideFileMovesTheDeviceBlock) {
    platform::testing::device dev;
    dev.put("/etc/vendor_files", "mtdblock0=/var/lab/mtd0\n");
    reread_vendor_files();
    // /dev/mtdblock0 does not exist here, so the accepted image proves that the header came from
    // the override path.
    dev.put("/var/lab/mtd0", build_device_block(kBoard));
    dev.put("/tmp/img", valid_image());
    EXPECT_EQ(image_is_correct("/tmp/img"), 1);
}

TEST(CheckChecksum, EightBitSumOfEveryByte) {
    std::string big(5000, '\x01');
    // 5000 bytes take five reads of at most 1024. The other 4999 ones add up to 0x87 modulo 256,
    // so byte 2500 becomes 0x79.
    balance(big, 2500);  // the sum crosses 1024-byte blocks
    // The empty file passes at this level with a sum of 0; turning it away is the job of the
    // header read in image_is_correct. The high bytes 0xFF + 0x01 + 0x80 + 0x80 make 0x200, which
    // is 0 only because the sum is kept in 8 bits.
    const struct {
        const char* name;
        std::optional<std::string> file;
        int result;
        const char* console;
    } cases[] = {
        {"empty", std::string(), 0, "checksum of /tmp/f is <0x00>\n"},
        {"one_byte", std::string("\x01", 1), -1, "checksum of /tmp/f is <0x01>\n"},
        {"zero_bytes", std::string(3000, '\0'), 0, "<0x00>"},
        {"across_blocks", big, 0, "<0x00>"},
        {"across_blocks_off_by_one", big + '\x01', -1, "<0x01>"},
        {"high_bytes", std::string("\xff\x01\x80\x80", 4), 0, "<0x00>"},
        {"missing", std::nullopt, -1, RED "Can not open /tmp/f!\n" NORMAL},
    };
    for (const auto& c : cases) {
        platform::testing::device dev;
        if (c.file) dev.put("/tmp/f", *c.file);
        EXPECT_EQ(check_checksum("/tmp/f"), c.result) << c.name;
        EXPECT_THAT(dev.console.take(), HasSubstr(c.console)) << c.name;
    }
}

// Opening a directory for reading succeeds, so the refusal comes from the file type test in
// open_image and not from the open itself.
TEST(CheckChecksum, ADirectoryIsNotAnImage) {
    platform::testing::device dev;
    sys::mkdir_p("/tmp/f");
    EXPECT_EQ(check_checksum("/tmp/f"), -1);
    EXPECT_EQ(image_is_correct("/tmp/f"), 0);
}

struct ImageFileCase {
    const char* name;
    std::function<void()> make;  // puts something at /tmp/img
    int checksum;
    int correct;
};

// Only a regular file is read as an image: a link to an endless device would be read forever and a
// FIFO without a writer would block the open. Each case runs in a child that an alarm ends, so a
// check that hangs fails the case instead of the test run.
TEST(ImageFile, OnlyARegularFileIsRead) {
    const ImageFileCase cases[] = {
        {"regular_file", [] { sys::write_file("/tmp/img", valid_image()); }, 0, 1},
        {"link_to_a_regular_file",
         [] {
             sys::write_file("/tmp/real.img", valid_image());
             // The kernel follows a link's target as written, so this target is passed through
             // sys::path first; the device links below give theirs as they are.
             sys::symlink(sys::path("/tmp/real.img"), "/tmp/img");
         },
         0, 1},
        {"link_to_dev_zero", [] { sys::symlink("/dev/zero", "/tmp/img"); }, -1, 0},
        {"link_to_dev_urandom", [] { sys::symlink("/dev/urandom", "/tmp/img"); }, -1, 0},
        {"fifo", [] { ::mkfifo(sys::path("/tmp/img").c_str(), 0600); }, -1, 0},
    };
    for (const ImageFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::device dev;
        // A matching device block is in place for every row, so that image_is_correct can fail
        // only because of the image.
        dev.put("/dev/mtdblock0", build_device_block(kBoard));
        sys::mkdir_p("/tmp");
        c.make();
        auto run = sys::testing::run_in_child([&] {
            ::alarm(20);
            // A failed expectation in a child process would not reach the test run, so both
            // results are folded into the exit status: 0 when both are as expected, 1 otherwise.
            return check_checksum("/tmp/img") == c.checksum && image_is_correct("/tmp/img") == c.correct ? 0
                                                                                                         : 1;
        });
        EXPECT_EQ(run.status, 0) << run;
        if (c.checksum != 0) {
            EXPECT_THAT(dev.console.take(), HasSubstr(RED "Can not open /tmp/img!\n" NORMAL));
        }
    }
}

TEST(FirmwareVersions, ImageHeaderAndVersionFile) {
    fw_image_header header{};
    // The nibbles of 0x23 are the second and third numbers, 2 and 3; 0x17 is read as decimal
    // digits, giving 17 and not 23.
    header.version[0] = 0x23;
    header.version[1] = 0x17;
    char text[32];
    EXPECT_STREQ(fw_image_version(&header, text, sizeof text), "1.2.3.17");

    // V1.0.2 has no fourth number, so the scan ends with 3. The empty file gives 0, which sets it
    // apart from the -1 for a missing one.
    const struct {
        const char* name;
        const char* file;  // nullptr: no /etc/version
        int result;
        fw_version_text version;
    } cases[] = {
        {"whole", "V1.0.1.10_1.0.1\n", 7, {{1, 0, 1, 10}, {1, 0, 1}}},
        {"any_leading_character", "v2.3.4.5_6.7.8", 7, {{2, 3, 4, 5}, {6, 7, 8}}},
        {"numbers_only_up_to_the_first_gap", "V1.0.2\n", 3, {{1, 0, 2, 0}, {0, 0, 0}}},
        {"empty", "", 0, {}},
        {"missing", nullptr, -1, {}},
    };
    for (const auto& c : cases) {
        platform::testing::device dev;
        if (c.file != nullptr) dev.put("/etc/version", c.file);
        // Filled with nines to show that the function clears what it was given: numbers that were
        // not read must come back as 0, even when the file is missing.
        fw_version_text v{{9, 9, 9, 9}, {9, 9, 9}};
        EXPECT_EQ(read_fw_version_text(&v), c.result) << c.name;
        EXPECT_EQ(std::vector<int>(v.number, v.number + 4),
                  std::vector<int>(c.version.number, c.version.number + 4))
            << c.name;
        EXPECT_EQ(std::vector<int>(v.build, v.build + 3),
                  std::vector<int>(c.version.build, c.version.build + 3))
            << c.name;
    }
}

// ---- flash -------------------------------------------------------------------------------------------

namespace {

// Written out and not derived from kFlashMap, so that a change to the map shows up here. It starts
// with the blank that follows the image path and ends with the newline that closes the line.
const char* const kPartitionMap =
    " /dev/mtdblock2 2097152 4194304 /dev/mtdblock3 6291456 41943040 /dev/mtdblock4 48234496 2097152"
    " /dev/mtdblock5 50331648 2097152 /dev/mtdblock6 52428800 2097152 /dev/mtdblock7 54525952 2097152"
    " /dev/mtdblock8 56623104 2097152 /dev/mtdblock9 58720256 2097152 /dev/mtdblock10 60817408 2097152"
    " /dev/mtdblock11 62914560 2097152 /dev/mtdblock12 65011712 2097152 /dev/mtdblock13 67108864 2097152"
    " /dev/mtdblock14 69206016 2097152 /dev/mtdblock15 71303168 2097152\n";

// Everything an upgrade requested from the LAN runs, in order, with a WAN that is not choose_wan.
const std::vector<std::string> kOnLanCommands = {
    "/bin/killall multi_pb_app",
    "/usr/sbin/nvram set upgrade=kill_them",
    "/usr/bin/rc upnp stop >/dev/null 2>&1",
    "/usr/bin/rc fbwifi stop >/dev/null 2>&1",
    "/usr/bin/killall traffic_meter >/dev/null 2>&1",
    "/usr/bin/killall atm_monitor >/dev/null 2>&1",
    "/usr/bin/killall wanlinkd >/dev/null 2>&1",
    "/usr/sbin/rc wan stop >/dev/null 2>&1",
    "/usr/bin/killall -9 wps_monitor >/dev/null 2>&1",
    "/usr/bin/killall -9 wps_det >/dev/null 2>&1",
    "/usr/sbin/led_app off 45 >/dev/null 2>&1",
    "/usr/bin/killall -9 smbd >/dev/null 2>&1",
    "/usr/bin/killall -9 nmbd >/dev/null 2>&1",
    "/usr/bin/killall -9 bftpd >/dev/null 2>&1",
    "/usr/sbin/rc ripd stop >/dev/null 2>&1",
    "/usr/sbin/rc vpn stop >/dev/null 2>&1",
    "/usr/sbin/rc usb_service umount",
    "/usr/sbin/rc usb_service stop",
    "/usr/bin/killall webwatchd >/dev/null 2>&1",
    "/usr/sbin/rc potcounter stop >/dev/null 2>&1",
    "/usr/sbin/rc debug_mode stop >/dev/null 2>&1",
    "/usr/sbin/rc lltd stop >/dev/null 2>&1",
    "/usr/sbin/rc dnrd stop >/dev/null 2>&1",
    "/usr/sbin/rc dhcpd stop >/dev/null 2>&1",
    "/usr/sbin/rc syslogd stop >/dev/null 2>&1",
    "/usr/sbin/rc igmp stop >/dev/null 2>&1",
    "/usr/sbin/rc ntp stop >/dev/null 2>&1",
    "/usr/bin/killall wanlinkd >/dev/null 2>&1",
    "/usr/bin/killall crond >/dev/null 2>&1",
    "/usr/bin/killall klogd >/dev/null 2>&1",
    "/usr/bin/killall access_logd access_devinfo dbus-daemon KC_BONJOUR KC_PRINT dvcfgmgr >/dev/null 2>&1",
    "/usr/bin/killall kwilt_wget >/dev/null 2>&1",
    "/usr/bin/killall apppkgd >/dev/null 2>&1",
    "/usr/bin/killall apppkgd >/dev/null 2>&1",
    "/usr/bin/rc kwilt stop >/dev/null 2>&1",
    "/usr/sbin/rc rwfs stop >/dev/null 2>&1",
    "/usr/sbin/rc zNebra stop >/dev/null 2>&1",
    "/usr/bin/killall ft_tool >/dev/null 2>&1",
    "/usr/bin/killall multi_pb_app >/dev/null 2>&1",
    "/usr/bin/killall wps_ledctrl >/dev/null 2>&1",
    "/usr/bin/killall wlevt >/dev/null 2>&1",
    "/usr/bin/killall -9 lan_monitor >/dev/null 2>&1",
    "/usr/bin/killall -9 miniupnpd_wsc >/dev/null 2>&1",
    "/bin/sleep 15",
    "/usr/bin/killall -9 traffic_meter >/dev/null 2>&1",
    "/usr/sbin/nvram set upgrade=kill_if",
    "/usr/sbin/rc wlan stop >/dev/null 2>&1",
    "/usr/sbin/rc wan stop >/dev/null 2>&1",
    "/sbin/ifconfig eth0 down >/dev/null 2>&1",
    "/sbin/ifconfig eth1 down >/dev/null 2>&1",
    "/sbin/ifconfig eth2 down >/dev/null 2>&1",
    "/sbin/ifconfig eth3 down >/dev/null 2>&1",
    "/sbin/ifconfig group1 down >/dev/null 2>&1",
    "/usr/bin/killall atm_monitor >/dev/null 2>&1",
    "/usr/bin/killall wanlinkd >/dev/null 2>&1",
    "/bin/sleep 15",
    "/usr/sbin/nvram set upgrade=rmmod",
    "/usr/bin/free > /dev/console",
    "/usr/sbin/nvram set upgrade=flash_earse",
    "/usr/sbin/nvram set upgrade_default=1",
    "/usr/sbin/led_app off  70 ",
    "/usr/sbin/led_app blink_always  71  1 250 750 0",
    "/bin/insmod /lib/modules/kernel_upgrade.ko",
};

// The commands between two others (the first occurrence of each), exclusive.
std::vector<std::string> between(const std::vector<std::string>& commands, const std::string& from,
                                 const std::string& to) {
    auto begin = std::find(commands.begin(), commands.end(), from);
    // begin + 1 may only be formed when the first command was found. When the second is missing
    // the range runs to the last command, and the comparison in the test fails on the surplus.
    auto end = begin == commands.end() ? begin : std::find(begin + 1, commands.end(), to);
    return begin == commands.end() ? std::vector<std::string>{} : std::vector<std::string>(begin + 1, end);
}

std::string config(const char* key) {
    return store::taken(nvram_get(key)).value_or("<absent>");
}

class FlashTest : public ::testing::Test {
  protected:
    static constexpr time_t kStart = 1700000000;

    // The environment belongs to the whole process, so a REMOTE_ADDR left by another test would
    // change which side is stopped first.
    void SetUp() override {
        ::unsetenv("REMOTE_ADDR");
        dev.clock.set(kStart, 100);
        // An empty file plays the kernel's writer. It must exist, since write_mtd does not create
        // it.
        dev.put("/proc/upgrade_file", "");
        dev.put("/var/wl0nas.lan0.pid", "812\n");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("wan_conn_method", "1");
    }
    void TearDown() override { ::unsetenv("REMOTE_ADDR"); }

    // googletest builds a new fixture for each test, so each starts with an empty command record
    // and a device of its own.
    platform::testing::device dev;
};

}  // namespace

TEST_F(FlashTest, StopsEverythingRecordsTheUpgradeAndHandsTheMapToTheWriter) {
    ::setenv("REMOTE_ADDR", "192.168.1.20", 1);
    // No file was put at /tmp/img: gw_fw_update passes the path on without opening it, and
    // checking the image is left to the caller.
    EXPECT_EQ(gw_fw_update("/tmp/img"), 0);

    // The whole list is compared, order and repeats included, so a command that is added, dropped
    // or moved fails here. wanlinkd, for example, is killed three times.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(kOnLanCommands));
    EXPECT_EQ(dev.file("/proc/upgrade_file"), std::string("/tmp/img") + kPartitionMap);
    EXPECT_EQ(dev.file("/tmp/upgrading"), "We are upgrading...\n");
    EXPECT_FALSE(sys::exists("/var/wl0nas.lan0.pid"));
    EXPECT_EQ(dev.runner.reboots, 0);
    expect_in_order(dev.console.take(),
                    {"[libupgrade::kill_them():", "] start>>>>>>>>>>>>>>>>>>>>>>\n", "k1\n", "kill 2\n",
                     "kill 3\n", "kill 4\n", "kill 5\n", "kill 6\n", "kill 7\n", "kill 8\n", "kill 9\n",
                     "killall tm\n", "kill_them done!\n", "[libupgrade::kill_if():", "] kill_if done!\n"});

    // The 1 s and 2 s pauses come before the update time is taken; the 15 s ones are commands.
    EXPECT_EQ(config("upg_fw_update_time"), std::to_string(kStart + 3));
    EXPECT_EQ(config("VQR_rebootReason"), "6");
    EXPECT_EQ(config("VQR_rebootReason_isChanged"), "1");
    // Committed: the flash copy brings the values back over a working copy that lost them.
    nvram_set("VQR_rebootReason", "0");
    nvram_unset("upg_fw_update_time");
    nvram_load();
    EXPECT_EQ(config("VQR_rebootReason"), "6");
    EXPECT_EQ(config("upg_fw_update_time"), std::to_string(kStart + 3));
}

struct RequesterCase {
    const char* name;
    const char* remote_addr;  // nullptr: unset
    const char* lan_ipaddr;   // nullptr: absent
    const char* wan_conn_method;
    // What stop_requester_side must run: the WAN's commands for a requester on the LAN, the
    // wireless stop for one that is not.
    std::vector<std::string> early_stop;
    const char* wan_stop_at_kill_if;
};

TEST_F(FlashTest, RequesterOnTheLanTakesTheWanDownFirst) {
    const std::string wlan = "/usr/sbin/rc wlan stop >/dev/null 2>&1";
    const std::string atm = "/usr/bin/killall atm_monitor >/dev/null 2>&1";
    const std::string wanlinkd = "/usr/bin/killall wanlinkd >/dev/null 2>&1";
    const std::string wan = "/usr/sbin/rc wan stop >/dev/null 2>&1";
    const std::string choose_wan = "/usr/sbin/rc choose_wan stop >/dev/null 2>&1";
    // clang-format off
    const RequesterCase cases[] = {
        {"on_lan", "192.168.1.20", "192.168.1.1", "1", {atm, wanlinkd, wan}, wan.c_str()},
        {"on_lan_choose_wan", "192.168.1.20", "192.168.1.1", "3", {atm, wanlinkd, choose_wan},
         choose_wan.c_str()},
        {"on_lan_method_begins_with_3", "192.168.1.254", "192.168.1.1", "31", {atm, wanlinkd, choose_wan},
         choose_wan.c_str()},
        {"on_lan_no_method", "192.168.1.20", "192.168.1.1", nullptr, {atm, wanlinkd, wan}, wan.c_str()},
        {"off_lan", "10.0.0.5", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"off_lan_choose_wan", "10.0.0.5", "192.168.1.1", "3", {wlan}, choose_wan.c_str()},
        {"unset", nullptr, "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"empty", "", "192.168.1.1", "1", {wlan}, wan.c_str()},
        // Forms a lax parser reads as an address on the LAN.
        {"single_number", "3232235796", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"octal_octet", "192.168.1.020", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"leading_blank", " 192.168.1.20", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"trailing_text", "192.168.1.20 x", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"ipv6", "::ffff:192.168.1.20", "192.168.1.1", "1", {wlan}, wan.c_str()},
        {"no_lan_address", "192.168.1.20", nullptr, "1", {wlan}, wan.c_str()},
    };
    // clang-format on
    for (const RequesterCase& c : cases) {
        // This device starts without the settings SetUp made on the fixture's own, so the netmask
        // is set again and a null field leaves its key absent.
        platform::testing::device case_dev;
        case_dev.put("/proc/upgrade_file", "");
        nvram_set("lan_netmask", "255.255.255.0");
        if (c.lan_ipaddr != nullptr) nvram_set("lan_ipaddr", c.lan_ipaddr);
        if (c.wan_conn_method != nullptr) nvram_set("wan_conn_method", c.wan_conn_method);
        // The environment outlives the device, so a row without an address must clear what the row
        // before has set.
        if (c.remote_addr != nullptr)
            ::setenv("REMOTE_ADDR", c.remote_addr, 1);
        else
            ::unsetenv("REMOTE_ADDR");

        EXPECT_EQ(gw_fw_update("/tmp/img"), 0) << c.name;
        // These two commands stand directly before and after stop_requester_side, so what lies
        // between them is its work alone.
        EXPECT_THAT(between(case_dev.runner.commands, "/usr/bin/killall traffic_meter >/dev/null 2>&1",
                            "/usr/bin/killall -9 wps_monitor >/dev/null 2>&1"),
                    ElementsAreArray(c.early_stop))
            << c.name;
        // By now the requester's side no longer matters: wireless and WAN are both stopped, and
        // only the form of the WAN stop depends on the connection method.
        EXPECT_THAT(between(case_dev.runner.commands, "/usr/sbin/nvram set upgrade=kill_if",
                            "/sbin/ifconfig eth0 down >/dev/null 2>&1"),
                    ElementsAreArray({wlan, std::string(c.wan_stop_at_kill_if)}))
            << c.name;
    }
}

struct FailureCase {
    const char* name;
    bool writer;       // /proc/upgrade_file present
    bool writer_full;  // the writer takes no bytes
    bool cwmp;         // /tmp/cwmp_upgrading present
    int reboots;
    std::vector<std::string> console;
};

TEST_F(FlashTest, AFailedHandOverRestartsUnlessRemoteManagementOwnsTheUpgrade) {
    // clang-format off
    const FailureCase cases[] = {
        // The recording runner's restart returns, as the reboot call does when it fails: the console
        // must say that the device was not restarted.
        {"no_writer", false, false, false, 1,
         {RED "Can not open /proc/upgrade_file!\n" NORMAL, "[libupgrade::write_mtd():", "] write_mtd fail.\n",
          "would reboot.\n", RED "Can not reboot!\n" NORMAL}},
        {"no_writer_cwmp", false, false, true, 0,
         {RED "Can not open /proc/upgrade_file!\n" NORMAL, "] write_mtd fail.\n"}},
        {"writer_takes_nothing", true, true, false, 1,
         {RED "Can not write /proc/upgrade_file!\n" NORMAL, "] write_mtd fail.\n", "would reboot.\n",
          RED "Can not reboot!\n" NORMAL}},
    };
    // clang-format on
    for (const FailureCase& c : cases) {
        platform::testing::device case_dev;
        // A row without a writer may put no file at all, so /tmp is made here for the
        // /tmp/upgrading marker, which the last check looks for.
        sys::mkdir_p("/tmp");
        if (c.writer_full) {
            sys::mkdir_p("/proc");
            // /dev/full opens normally and fails each write with ENOSPC, so the upgrade gets past
            // the open and fails at the hand-over itself. ENOSPC is not EINTR, so write_mtd does
            // not try again.
            sys::symlink("/dev/full", "/proc/upgrade_file");
        } else if (c.writer) {
            case_dev.put("/proc/upgrade_file", "");
        }
        if (c.cwmp) case_dev.put("/tmp/cwmp_upgrading", "");

        EXPECT_EQ(gw_fw_update("/tmp/img"), -1) << c.name;
        EXPECT_EQ(case_dev.runner.reboots, c.reboots) << c.name;
        std::string console = case_dev.console.take();
        SCOPED_TRACE(c.name);
        expect_in_order(console, c.console);
        if (c.reboots == 0) {
            EXPECT_THAT(console, Not(HasSubstr("would reboot.")));
            EXPECT_THAT(console, Not(HasSubstr("Can not reboot!")));
        }
        // Nothing is restarted: the module load is the last command.
        EXPECT_EQ(case_dev.runner.commands.back(), "/bin/insmod /lib/modules/kernel_upgrade.ko");
        EXPECT_FALSE(sys::exists("/tmp/cwmp_upgrading"));
        // Back to the remote-management owner, the upgrade is no longer under way: it may try again.
        EXPECT_EQ(sys::exists("/tmp/upgrading"), c.reboots != 0);
    }
}

TEST_F(FlashTest, ASecondUpgradeIsRefusedWhileOneIsUnderWay) {
    // An ASSERT, because the rest means nothing unless this call has left /tmp/upgrading behind.
    ASSERT_EQ(gw_fw_update("/tmp/img"), 0);
    size_t first = dev.runner.commands.size();
    dev.put("/proc/upgrade_file", "");

    // The path itself is acceptable, so only the marker can be the cause of the refusal.
    EXPECT_EQ(gw_fw_update("/tmp/other"), -1);
    EXPECT_EQ(dev.runner.commands.size(), first);
    EXPECT_EQ(dev.file("/proc/upgrade_file"), "");
    EXPECT_THAT(dev.console.take(),
                HasSubstr(RED "an upgrade is already under way: /tmp/other not flashed\n"));
}

TEST_F(FlashTest, ImagePathsThatWouldBreakTheWriterLineAreRefusedBeforeAnythingStops) {
    // Each of these would spoil the line for the writer: a relative path has no fixed starting
    // point, a blank or tab would end the path early, and the newline would make /dev/mtdblock2
    // start a new line. The null pointer must be refused without being read.
    const char* const paths[] = {
        "tmp/img",    "img",          "",      "/tmp/my img", "/tmp/img\n/dev/mtdblock2", "/tmp/img\t",
        "/tmp/img\r", "/tmp/\x7fimg", nullptr,
    };
    for (const char* path : paths) {
        EXPECT_EQ(gw_fw_update(path), -1) << (path ? path : "(null)");
        EXPECT_THAT(dev.runner.commands, ::testing::IsEmpty());
        // The path is tested before the marker is made; a marker left by a refused path would
        // block the next upgrade.
        EXPECT_FALSE(sys::exists("/tmp/upgrading"));
        EXPECT_EQ(dev.file("/proc/upgrade_file"), "");
    }
    EXPECT_THAT(
        dev.console.take(),
        HasSubstr(RED "firmware image path must be absolute, without blanks or control characters\n"));
}
