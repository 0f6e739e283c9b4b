/*
 * Tests the FTP text builders directly, and the start and event paths through the rc_ftpd applet,
 * on a simulated router. The Disk fixture supplies a mounted disk, default settings and the sample
 * configuration; a test changes settings or shares, calls the code, then checks the files written,
 * the shell commands recorded by the runner or the console text. The Start cases compare commands
 * as whole ordered lists, so a change in wording or order fails them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/ftpd/ftpd_cfg.h"
#include "svcmux/smb/sharing_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using sharing::testing::count_of;
using sharing::testing::joined;
using sharing::testing::share;

namespace {

constexpr const char* kKillBoth = "/usr/bin/killall -9 bftpd bftpd_ipv6 >/dev/null 2>&1";

// A router with disk U mounted, the sample in /etc and FTP on for the LAN.
struct Disk : sharing::testing::shared_disk {
    explicit Disk(std::initializer_list<platform::testing::key_value> config = {})
        : shared_disk{{"ftp_server_enable", "1"},
                      {"lan_if", "group1"},
                      {"http_username", "admin"},
                      {"http_password", "secret"}} {
        // Comes after the defaults, so a test can override one key such as lan_if and keep the
        // others.
        for (const auto& [key, value] : config) set_cfg(key, value);
        put("/etc/bftpd.conf.sample", joined(sys::testing::golden_lines("svcmux/ftpd/bftpd.conf.sample")));
    }

    int rc(std::vector<std::string> words) { return sys::testing::call_applet(ftpd_main, "rc_ftpd", words); }
};

TEST(Conf, BlocksFollowTheAccessCodesAndCodeTwoIsClosed) {
    Disk dev;
    // pub (1, 1) and dropbox (0, 1) call for no block, docs (1, 0) for the write lines alone, and
    // private, hidden and closed for both sets.
    dev.shares({share("pub", "", 1, 1), share("docs", "docs", 1, 0), share("private", "private", 0, 0),
                share("dropbox", "drop", 0, 1), share("hidden", "hidden", 2, 1),
                share("closed", "closed", 1, 2)});
    create_ftpd_cfg();
    EXPECT_THAT(dev.file_lines("/etc/bftpd.conf"),
                ElementsAreArray(sys::testing::golden_lines("svcmux/ftpd/testdata/bftpd.conf")));
}

struct BlockCase {
    const char* what;
    int read;
    int write;
    int read_lines;
    int write_lines;
};

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, DenyLinesPerCode) {
    const BlockCase& c = GetParam();
    Disk dev;
    // The path comes without a leading slash, which directory_blocks adds, hence "/shares/U/f" in
    // the last check.
    const std::string blocks =
        ftpd::directory_blocks({{'U', share("s", "f", c.read, c.write), "shares/U/f"}});
    EXPECT_EQ(count_of(blocks, "ALLOWCOMMAND_NLST") + count_of(blocks, "ALLOWCOMMAND_LIST") +
                  count_of(blocks, "ALLOWCOMMAND_RETR"),
              c.read_lines);
    // This counts the deny lines of both kinds, so whatever exceeds read_lines must be write
    // lines: for read 1 and write 0 that is 0 + 8.
    EXPECT_EQ(count_of(blocks, "=\"no\"\n"), c.read_lines + c.write_lines);
    EXPECT_EQ(count_of(blocks, "directory \"/shares/U/f\" {"), c.read_lines + c.write_lines > 0 ? 1 : 0);
}

// All nine pairs of the codes 0, 1 and 2 appear. A 2 on either side gives 3 + 8 lines, even beside
// a 1, while write 1 with read 0 or 1 gives none.
INSTANTIATE_TEST_SUITE_P(Cases, Blocks,
                         ::testing::ValuesIn(std::vector<BlockCase>{
                             {"read_everyone_write_everyone", 1, 1, 0, 0},
                             {"read_everyone_write_admin", 1, 0, 0, 8},
                             {"read_admin_write_admin", 0, 0, 3, 8},
                             {"read_admin_write_everyone", 0, 1, 0, 0},
                             {"read_nobody_write_everyone", 2, 1, 3, 8},
                             {"read_nobody_write_admin", 2, 0, 3, 8},
                             {"read_everyone_write_nobody", 1, 2, 3, 8},
                             {"read_admin_write_nobody", 0, 2, 3, 8},
                             {"read_nobody_write_nobody", 2, 2, 3, 8},
                         }),
                         sys::testing::case_name());

TEST(Conf, SampleLinesAfterTheFirstFlagAddAreKeptButLaterFlagAddsDropped) {
    // The last line "c" has no newline, which also checks that the end of the sample is copied
    // without one being added.
    EXPECT_EQ(ftpd::bftpd_conf_text("a\nflag_add one\nb\nflag_add two\nc", "BLOCKS\n"), "a\nBLOCKS\nb\nc");
}

TEST(Conf, AccountFileIsOwnerOnlyWithItsFields) {
    Disk dev;
    dev.shares({share("pub", "", 1, 1)});
    create_ftpd_cfg();
    // The literal is split before "ftp" because a \x escape takes in every hex digit that follows,
    // and f is one.
    EXPECT_EQ(dev.file("/etc/ftpdpassword"),
              "admin\x01secret\x01"
              "ftp\x01/mnt\x01\n");
    struct stat st {};
    ASSERT_EQ(sys::stat("/etc/ftpdpassword", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

struct RefusedShareCase {
    const char* what;
    SHARE_T share;
};

class RefusedShare : public ::testing::TestWithParam<RefusedShareCase> {};

TEST_P(RefusedShare, GetsNoBlockAndAConsoleLine) {
    Disk dev;
    dev.shares({GetParam().share, share("docs", "docs", 1, 0)});
    create_ftpd_cfg();
    const std::string conf = dev.file("/etc/bftpd.conf");
    // The refused share has codes 0 and 0, which would give it a block if accepted, so a count of
    // one means docs alone got through.
    EXPECT_EQ(count_of(conf, "  directory \""), 1);
    EXPECT_THAT(conf, HasSubstr("directory \"/shares/U/docs\""));
    EXPECT_THAT(dev.console.take(), HasSubstr("refused share"));
}

// A quote or newline in the folder would end the quoted path or its line in bftpd.conf, and ".."
// would climb out of the share's disk.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedShare,
                         ::testing::ValuesIn(std::vector<RefusedShareCase>{
                             {"quote_in_folder", share("q", "a\" {\n  }\nuser x {", 0, 0)},
                             {"newline_in_folder", share("n", "a\nALLOWCOMMAND_DELE=\"yes\"", 0, 0)},
                             {"dotdot_folder", share("d", "../etc", 0, 0)},
                         }),
                         sys::testing::case_name());

TEST(Conf, AccountWithAFieldEndIsNotWritten) {
    Disk dev{{"http_password", "pw\x01root\x01"}};
    dev.shares({share("pub", "", 1, 1)});
    create_ftpd_cfg();
    EXPECT_FALSE(dev.exists("/etc/ftpdpassword"));
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("refused http_password"));
    // "root" is part of the refused password, which must not be shown on the console.
    EXPECT_THAT(console, Not(HasSubstr("root")));
}

struct StartCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    Lines commands;
};

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, Commands) {
    Disk dev;
    for (const auto& [key, value] : GetParam().config) dev.set_cfg(key, value);
    dev.shares({share("pub", "", 1, 1)});
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(GetParam().commands));
}

// Start issues these two before it looks at any setting, so they are the whole list when nothing
// is served.
const Lines kKills = {"/usr/bin/killall -9 bftpd >/dev/null 2>&1", kKillBoth};
Lines with_kills(Lines rest) {
    Lines all = kKills;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// With the LAN on, the DROP rule is deleted and not inserted; with the WAN alone it is deleted and
// then inserted. The bad lan_if is refused before an iptables command is built, so just the kills
// remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, Start,
    ::testing::ValuesIn(std::vector<StartCase>{
        {"lan_only_no_passwords",
         {},
         with_kills({"/usr/sbin/iptables -D INPUT -i group1 -p tcp --dport 21 -j DROP 2>/dev/null",
                     "/usr/sbin/bftpd -d -P 19", "/usr/sbin/bftpd_ipv6 -d -P 19 -6"})},
        {"wan_only_drops_the_lan",
         {{"ftp_server_enable", "0"}, {"ftp_server_wan_enable", "1"}, {"ftp_server_wan_pwd_enable", "1"}},
         with_kills({"/usr/sbin/iptables -D INPUT -i group1 -p tcp --dport 21 -j DROP 2>/dev/null",
                     "/usr/sbin/iptables -I INPUT -i group1 -p tcp --dport 21 -j DROP",
                     "/usr/sbin/bftpd -d -W -P 19", "/usr/sbin/bftpd_ipv6 -d -W -P 19 -6"})},
        {"both_passwords",
         {{"ftp_server_pwd_enable", "1"}, {"ftp_server_wan_pwd_enable", "1"}},
         with_kills({"/usr/sbin/iptables -D INPUT -i group1 -p tcp --dport 21 -j DROP 2>/dev/null",
                     "/usr/sbin/bftpd -d -L -W -P 19", "/usr/sbin/bftpd_ipv6 -d -L -W -P 19 -6"})},
        {"lan_password_only",
         {{"ftp_server_pwd_enable", "1"}},
         with_kills({"/usr/sbin/iptables -D INPUT -i group1 -p tcp --dport 21 -j DROP 2>/dev/null",
                     "/usr/sbin/bftpd -d -L -P 19", "/usr/sbin/bftpd_ipv6 -d -L -P 19 -6"})},
        {"off", {{"ftp_server_enable", "0"}}, kKills},
        {"lan_if_injection_starts_nothing", {{"lan_if", "group1 -j ACCEPT; reboot"}}, kKills},
    }),
    sys::testing::case_name());

TEST(Start, NoDiskMountedStartsNothing) {
    Disk dev;
    // FTP stays on for the LAN by default, so the missing disk alone stops the start.
    dev.no_disk_mounted();
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(kKills));
}

TEST(Start, RefusedInterfaceIsSaidOnTheConsole) {
    Disk dev{{"lan_if", "group1\nreboot"}};
    dev.rc({"start"});
    // The newline comes out as ?, which keeps the name on one console line.
    EXPECT_THAT(dev.console.take(), HasSubstr("refused lan_if <group1?reboot>"));
}

class Unwritten : public ::testing::TestWithParam<const char*> {};

// A folder at the name: the file cannot be put there, as on a full file system.
TEST_P(Unwritten, FileStartsNeitherDaemon) {
    Disk dev;
    dev.shares({share("pub", "", 1, 1)});
    // The bftpd.conf case depends on write_conf's rm being recorded and not run, as the folder
    // must still be there when the new file is put in place.
    ASSERT_EQ(sys::mkdir_p(GetParam()), 0);
    EXPECT_EQ(dev.rc({"start"}), 0);
    // The text also matches bftpd_ipv6, but not the kill commands, which begin with /usr/bin.
    EXPECT_THAT(dev.runner.commands, Not(Contains(HasSubstr("/usr/sbin/bftpd"))));
    EXPECT_THAT(dev.console.take(), HasSubstr(std::string("can't open ") + GetParam() + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Files, Unwritten, ::testing::Values("/etc/ftpdpassword", "/etc/bftpd.conf"));

TEST(Events, UmountWithADiskLeftKeepsFtpRunning) {
    Disk dev;
    EXPECT_EQ(dev.rc({"event", "umount"}), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("invalid events for ftpd\n"));
}

TEST(Events, UmountOfTheLastDiskStops) {
    Disk dev;
    dev.no_disk_mounted();
    EXPECT_EQ(dev.rc({"event", "umount"}), 0);
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/usr/bin/killall -9 bftpd >/dev/null 2>&1",
                            "/usr/bin/killall -9 bftpd_ipv6 >/dev/null 2>&1",
                            "/usr/sbin/iptables -D INPUT -i group1 -p tcp --dport 21 -j DROP 2>/dev/null"));
}

TEST(Events, MissingEventNameFails) {
    Disk dev;
    EXPECT_EQ(dev.rc({"event"}), -1);
    // Neither a missing event name nor an unknown action may kill running daemons.
    EXPECT_EQ(dev.rc({"bogus"}), -1);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
}

}  // namespace
