/*
 * Runs the start, stop and event functions on a fake device and judges them by the commands
 * recorded, the seconds slept on the fake clock and the files left behind. Ready sets up every
 * condition a start needs, and each refusal case then breaks one of them. Processes are faked by
 * files, so a kill command does not end them, which is how the waiting and the forced kill are
 * reached.
 */
#include "svcmux/down_manage/down_manage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kStart = "/usr/bin/download_manage&";
// The whole stop sequence when no process runs. There is no -9 line, because that one is sent only
// to a daemon still present after SIGTERM. The event tests compare against the same list.
const Lines kStop = {"/usr/bin/killall -SIGINT wget_kx >/dev/null 2>&1",
                     "/usr/bin/killall -SIGINT trcli >/dev/null 2>&1",
                     "/usr/bin/killall -SIGTERM download_manage >/dev/null 2>&1",
                     "/usr/bin/rm -rf /var/run/down/* >/dev/null 2>&1"};

// A router whose download manager may start: feature on, WAN linked and up, a USB disk mounted.
struct Ready : platform::testing::device {
    // The four files below answer the link, uptime, disk and mount checks. A test replaces or
    // removes one of them to make just that check fail.
    Ready() : device{{"kx_enable", "1"}} {
        put("/sys/class/net/eth3/carrier", "1\n");
        put("/tmp/wan_uptime", "100");
        put("/proc/partitions", "   8 0 100 sda\n   8 1 99 sda1\n");
        put("/proc/mounts", "/dev/sda1 /tmp/mnt/shares/U ext4 rw 0 0\n");
    }

    void process(int pid, const std::string& name) {
        // As in the kernel's own files, the command line ends in a NUL byte and the comm entry in
        // a newline.
        put("/kernel/proc/" + std::to_string(pid) + "/cmdline", name + std::string(1, '\0'));
        put("/kernel/proc/" + std::to_string(pid) + "/comm", name + "\n");
    }

    int rc(std::vector<std::string> words) {
        return sys::testing::call_applet(down_manage_main, "rc_down_manage", words);
    }

    Lines started_daemons() const {
        Lines out;
        for (const std::string& c : runner.commands)
            if (c == kStart) out.push_back(c);
        return out;
    }
};

struct RefusalCase {
    const char* what;
    std::function<void(Ready&)> change;
    const char* line;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyAndStartsNothing) {
    Ready dev;
    GetParam().change(dev);
    // A refusal returns 0 just as a start does, so only the empty command list and the logged
    // reason tell them apart.
    EXPECT_EQ(start_download_manage(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().line));
}

// The two WAN cases cover both halves of the WAN check: the carrier lost, and the carrier present
// without the uptime file. The last case keeps the partition entry and takes away only the mount.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::ValuesIn(std::vector<RefusalCase>{
        {"feature off", [](Ready& d) { d.set_cfg("kx_enable", "0"); }, "not enabled"},
        {"no WAN link", [](Ready& d) { d.put("/sys/class/net/eth3/carrier", "0\n"); }, "wan not up"},
        {"WAN linked but not up", [](Ready&) { sys::unlink("/tmp/wan_uptime"); }, "wan not up"},
        {"no disk", [](Ready& d) { d.put("/proc/partitions", "   31 0 100 mtdblock0\n"); }, "no usb"},
        {"disk not mounted", [](Ready& d) { d.put("/proc/mounts", "rootfs / rootfs rw 0 0\n"); }, "no usb"},
    }),
    sys::testing::case_name());

TEST(Start, StartsTheDaemon) {
    Ready dev;
    EXPECT_EQ(start_download_manage(), 0);
    EXPECT_THAT(dev.runner.commands, Contains(kStart));
    // With no old trcli running, the kill and lock cleanup must be skipped.
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("trcli"))));
}

TEST(Start, LeftOverTrcliKilledAndLocksRemoved) {
    Ready dev;
    dev.process(77, "/usr/bin/trcli");
    start_download_manage();
    // The order matters here: the old process goes first, then its locks, and the daemon is
    // started last.
    EXPECT_EQ(dev.runner.commands.at(0), "/usr/bin/killall -9 trcli >/dev/null 2>&1");
    EXPECT_EQ(dev.runner.commands.at(1), "/bin/rm -rf /var/run/lock/*.lck &");
    EXPECT_EQ(dev.runner.commands.back(), kStart);
    EXPECT_EQ(dev.clock.slept_us / 1000000, 2u);
}

TEST(Stop, ReturnsAfterASecondWhenNothingRuns) {
    Ready dev;
    dev.put("/var/run/down_manager.pid", "12");
    EXPECT_EQ(stop_download_manage(), 0);
    EXPECT_EQ(dev.runner.commands, kStop);
    // No transfer runs, so the polling loop sleeps 0 times and only the second after SIGTERM
    // remains.
    EXPECT_EQ(dev.clock.slept_us / 1000000, 1u);
    EXPECT_FALSE(dev.exists("/var/run/down_manager.pid"));
}

TEST(Stop, TransfersThatDoNotEndAreWaitedForTenSecondsThenKilled) {
    Ready dev;
    dev.process(80, "/usr/bin/wget_kx");
    dev.process(81, "/usr/bin/download_manage");
    stop_download_manage();
    // wget_kx stays present for all 10 polls of one second, and the pause after SIGTERM adds 1,
    // giving 11.
    EXPECT_EQ(dev.clock.slept_us / 1000000, 11u);
    // Commands 0 and 1 are the SIGINTs and command 2 is the SIGTERM, so the forced kill is command
    // 3.
    EXPECT_EQ(dev.runner.commands.at(3), "/usr/bin/killall -9 download_manage >/dev/null 2>&1");
}

struct KeepCase {
    const char* what;
    const char* before;
    bool keep_file;
    const char* after;
};

class KeepUsb : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepUsb, UnmountMark) {
    Ready dev;
    if (GetParam().before) nvram_bcm_set("unmount_usb", GetParam().before);
    // Only the existence of this file counts, so its content does not matter.
    if (GetParam().keep_file) dev.put("/tmp/keep_usb_u", "");
    stop_download_manage();
    // The fallback text makes a missing value show up as such in a failed comparison.
    EXPECT_EQ(store::taken(nvram_get_func("unmount_usb", "/tmp/nvram.bcm")).value_or("(absent)"),
              GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepUsb,
                         ::testing::ValuesIn(std::vector<KeepCase>{
                             {"kept disk marked", "0", true, "1"},
                             {"web interface mark stays", "2", true, "2"},
                             {"no keep file", "0", false, "0"},
                         }),
                         sys::testing::case_name());

TEST(Events, UmountDoneStopsThenStarts) {
    Ready dev;
    EXPECT_EQ(dev.rc({"event", "umount_done"}), 0);
    // Nothing runs on the device, so a restart is exactly the plain stop list followed by the
    // start command.
    Lines expected = kStop;
    expected.push_back(kStart);
    EXPECT_EQ(dev.runner.commands, expected);
}

TEST(Events, MountStartsUmountStops) {
    Ready dev;
    dev.rc({"event", "mount"});
    EXPECT_THAT(dev.runner.commands, ElementsAre(kStart));
    // Cleared so that the second comparison sees the commands of the unmount alone.
    dev.runner.commands.clear();
    dev.rc({"event", "umount"});
    EXPECT_EQ(dev.runner.commands, kStop);
}

TEST(Events, UnknownDoesNothingMissingIsAnError) {
    Ready dev;
    // An unknown event is accepted with 0 and ignored, while a missing event name or a missing
    // action gives -1.
    EXPECT_EQ(dev.rc({"event", "plug"}), 0);
    EXPECT_EQ(dev.rc({"event"}), -1);
    EXPECT_EQ(dev.rc({}), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

TEST(Restart, StartsAndStartsSambaWithoutStopping) {
    Ready dev;
    EXPECT_EQ(dev.rc({"restart"}), 0);
    // ElementsAre demands exactly these two commands in this order, so a kill slipping into
    // restart would fail the test.
    EXPECT_THAT(dev.runner.commands, ElementsAre(kStart, "/usr/sbin/svcmux/rc_smb start"));
}

}  // namespace
