/*
 * Tests the Samba applet against a simulated router whose files lie in a scratch root and whose
 * shell commands are recorded. The fixture installs templates and settings, and copies files when
 * a template copy is recorded, so the generated configuration can be read back. Pure functions
 * such as share_sections and passwd_entry are checked directly with tables of cases. The start,
 * stop and event tests go through the applet's entry point and compare the recorded commands,
 * mostly filtered by prefix.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "svcmux/applets.h"
#include "svcmux/smb/sharing_testing.h"
#include "svcmux/smb/smb_cfg.h"

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using sharing::testing::joined;
using sharing::testing::share;

namespace {

// A router with disk U, Samba on, the templates installed; "/bin/cp -f A B" copies as the shell would.
struct Samba : sharing::testing::shared_disk {
    explicit Samba(std::initializer_list<platform::testing::key_value> config = {})
        : shared_disk{{"smb_server_enable", "1"},        {"smb_server_pwd_enable", "0"},
                      {"storage_machine_name", "K7350"}, {"storage_new_workgroup", "HOME"},
                      {"http_username", "admin"},        {"http_password", "password1234"},
                      {"lan_ipaddr", "192.168.1.1"},     {"lan_netmask", "255.255.255.0"}} {
        // Applied after the defaults given to the base, so a test's own value replaces the default
        // for the same key.
        for (const auto& [key, value] : config) set_cfg(key, value);
        for (const char* name : {"smb.conf", "smbpasswd"})
            put(std::string("/etc/samba.conf/") + name,
                joined(sys::testing::golden_lines(std::string("svcmux/smb/templates/") + name)));
        for (const char* name : {"passwd", "group"})
            put(std::string("/etc/") + name + ".smb",
                joined(sys::testing::golden_lines(std::string("svcmux/smb/templates/") + name + ".smb")));
        put("/etc/passwd.bak", "root:x:0:0:root:/root:/bin/sh\n");
        // These two files make their folders exist, so smb_environment finds the home ready and
        // records none of the preparation commands.
        put("/tmp/home_directory/.keep", "");
        put("/tmp/samba/.keep", "");
        // The callback holds `this`, so the fixture has to stay where it was built.
        runner.on_run = [this](const std::string& command) { model(command); };
    }

    // Carries out only the template copies, as the later steps read and extend their targets.
    // Other commands are merely recorded: the "/usr/sbin/cp" that puts the passwd file back on a
    // stop, for instance, changes no file here.
    void model(const std::string& command) const {
        char from[128], to[128];
        // The width of 127 leaves room for the closing zero in each buffer. The count of 2 covers
        // the two paths only, and an absent source is passed over, as the real command's silenced
        // error would be.
        if (std::sscanf(command.c_str(), "/bin/cp -f %127s %127s 2>/dev/null", from, to) == 2 && exists(from))
            put(to, file(from));
    }

    // Goes through smb_main, so the action table and the environment set-up are exercised as well.
    int rc(std::vector<std::string> words) { return sys::testing::call_applet(smb_main, "rc_smb", words); }

    // The prefix tells the two copies of a daemon apart: "/usr/sbin/smbd" does not match a start
    // from /tmp/lib_in_ram. The order of the commands is kept.
    Lines ran(const std::string& prefix) const {
        Lines out;
        for (const std::string& c : runner.commands)
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
};

TEST(Conf, GuestAccessConfiguration) {
    Samba dev;
    // Code 1 admits everyone, 0 the account only and 2 nobody. The four shares cover an open
    // share, one guests can only read, a private one and one left out because of its write code.
    dev.shares({share("USB_Storage", "", 1, 1), share("music", "music", 1, 0),
                share("private", "private", 0, 0), share("hidden", "hidden", 1, 2)});
    EXPECT_TRUE(create_smb_cfg());
    EXPECT_THAT(dev.file_lines("/etc/samba/smb.conf"),
                ElementsAreArray(sys::testing::golden_lines("svcmux/smb/testdata/smb.conf")));
}

// An empty `lists` stands for a share that must get no section at all.
struct SectionCase {
    const char* what;
    bool with_password;
    int read;
    int write;
    Lines lists;  // read list, write list, then guest ok or invalid users
};

class Sections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Sections, ListsFollowTheCodes) {
    const SectionCase& c = GetParam();
    // The shared_folder is built by hand, so neither the stored list nor the checks of
    // present_shares play a part.
    const std::string text = smb::share_sections({{'U', share("s", "f", c.read, c.write), "shares/U/f"}},
                                                 "admin", c.with_password);
    Lines lines = sys::testing::text_lines(text);
    if (c.lists.empty()) {
        EXPECT_THAT(lines, IsEmpty());
        return;
    }
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "[s]");
    EXPECT_EQ(lines[1], "\tpath=/mnt/shares/U/f");
    EXPECT_THAT((Lines{lines[3], lines[4], lines[10]}), ElementsAreArray(c.lists));
}

// The codes run through open reading, open writing and neither, then the same kind of shares with
// the password required, where "nobody" has to vanish from both lists. The last two cases put code
// 2 on either side to show that one is enough to drop the share.
INSTANTIATE_TEST_SUITE_P(Cases, Sections,
                         ::testing::ValuesIn(std::vector<SectionCase>{
                             {"guest_reads",
                              false,
                              1,
                              0,
                              {"\tread list = admin,nobody", "\twrite list = admin", "\tguest ok=yes"}},
                             {"guest_writes",
                              false,
                              0,
                              1,
                              {"\tread list = admin", "\twrite list = admin,nobody", "\tguest ok=yes"}},
                             {"admin_only",
                              false,
                              0,
                              0,
                              {"\tread list = admin", "\twrite list = admin", "\tinvalid users=nobody"}},
                             {"password_limits_everyone",
                              true,
                              1,
                              1,
                              {"\tread list = admin", "\twrite list = admin", "\tinvalid users=nobody"}},
                             {"password_keeps_guests_from_a_read_share",
                              true,
                              1,
                              0,
                              {"\tread list = admin", "\twrite list = admin", "\tinvalid users=nobody"}},
                             {"write_nobody_no_section", false, 1, 2, {}},
                             {"read_nobody_no_section", false, 2, 0, {}},
                         }),
                         sys::testing::case_name());

struct RewriteCase {
    const char* what;
    const char* line;
    const char* result;
};

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, TemplateLine) {
    // The case's single line serves as the whole configuration. The names stand in the order
    // workgroup, server name, aliases.
    EXPECT_EQ(smb::rewrite_global_names(GetParam().line, {"HOME", "K7350", "MyAP"}), GetParam().result);
}

// A replaced value follows '=' directly, while copied lines keep their blank. The server role case
// guards against replacing each line that merely contains "server", and the workgroup line without
// '=' shows that a matching word alone changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rewrite,
    ::testing::ValuesIn(std::vector<RewriteCase>{
        {"server_string", "\tserver string = Samba Server\n", "\tserver string =K7350\n"},
        {"server_role_copied", "\tserver role = standalone server\n", "\tserver role = standalone server\n"},
        {"workgroup", "\tworkgroup = WORKGROUP\n", "\tworkgroup =HOME\n"},
        {"netbios_name", "\tnetbios name = ROUTER\n", "\tnetbios name =K7350\n"},
        {"netbios_aliases", "\tnetbios aliases =\n", "\tnetbios aliases =MyAP\n"},
        {"matched_word_without_equals", "\tworkgroup\n", "\tworkgroup\n"},
        {"other_line", "\tsecurity = user\n", "\tsecurity = user\n"},
        {"empty_line", "\n", "\n"},
    }),
    sys::testing::case_name());

// The hashes are crypt(3)'s (glibc's DES with the salt "qz") of the password's first eight
// characters and, past them, of the next eight: a password a board made before reads the same.
TEST(Account, PasswordLinesCarryCryptsDesHashes) {
    // The last case shows the limit of DES: "ABCDEFGH12345678901" leaves "12345678901" for the
    // second hash, of which only "12345678" counts, so the result equals the first hash of the
    // second case. An empty password is still hashed, and a password of exactly 8 characters
    // leaves the second field empty.
    struct Case {
        const char* user;
        const char* password;
        const char* line;
    } cases[] = {
        {"admin", "password1234", "admin:qzQ4yNjKkcTIs:2000:2064::qzotxOUvyhSJ6:/sbin/sh\n"},
        {"guest", "12345678", "guest:qzk01/VPCNf2s:2000:2064:::/dev/null\n"},
        {"guest", "", "guest:qzhKzRkkMgAys:2000:2064:::/dev/null\n"},
        {"guest", "secret", "guest:qzHJvnexM7NAc:2000:2064:::/dev/null\n"},
        {"guest", "pa ss:w%", "guest:qzWtU9yg3hL5E:2000:2064:::/dev/null\n"},
        {"guest", "\xe9t\xe9", "guest:qzs9D2Ex3j4R2:2000:2064:::/dev/null\n"},
        {"guest", "ABCDEFGH12345678901", "guest:qzvh8CVNBDZC2:2000:2064::qzk01/VPCNf2s:/dev/null\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(smb::passwd_entry(c.user, c.password, 2000), c.line) << c.password;
}

// Root's id 0 lies below the range and does not matter. In the second text 2000 and 2001 are
// taken, which leaves 2002. In the third the search passes 2000, held by another user, and finds
// the account itself at 2001.
TEST(Account, FreeUidSkipsTakenIdsAndFindsThePresentAccount) {
    EXPECT_EQ(smb::free_uid("root:x:0:0::/:/bin/sh\n", "admin"), 2000);
    EXPECT_EQ(smb::free_uid("a:x:2000:2064:::\nb:x:2001:2064:::\n", "admin"), 2002);
    EXPECT_EQ(smb::free_uid("a:x:2000:2064:::\nadmin:x:2001:2064:::\n", "admin"), std::nullopt);
}

// The word "thirty" occurs in the password alone, so finding it in the console text or the
// configuration would mean that the password had leaked there.
TEST(Account, PasswordReachesSmbpasswdOnItsInputOnly) {
    Samba dev{{"http_password", "a-password-of-thirty-characters"}};
    dev.shares({share("s", "", 1, 1)});
    create_smb_cfg();
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(dev.runner.started[0].argv, ElementsAre("/usr/sbin/smbpasswd", "-a", "-s", "admin"));
    // Twice, each with its line end: the new password and its confirmation.
    EXPECT_EQ(dev.runner.started[0].input,
              "a-password-of-thirty-characters\na-password-of-thirty-characters\n");
    EXPECT_THAT(dev.console.take(), Not(HasSubstr("thirty")));
    EXPECT_THAT(dev.file("/etc/samba/smb.conf"), Not(HasSubstr("thirty")));
}

struct InjectionCase {
    const char* what;
    const char* key;
    const char* value;
};

// Each case replaces one valid default with a hostile value, so the refusal can only come from
// that key.
class GlobalInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(GlobalInjection, LeavesSambaUnstartedWithAConsoleLine) {
    Samba dev{{GetParam().key, GetParam().value}};
    dev.shares({share("s", "", 1, 1)});
    // A refusal is not an error for the caller: start still returns 0, and only the console line
    // and the absent daemon commands show it.
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(dev.ran("/usr/sbin/smbd"), IsEmpty());
    EXPECT_THAT(dev.ran("/usr/sbin/nmbd"), IsEmpty());
    // The file itself exists, since the templates are copied before the values are checked; it
    // must just hold none of the injected text.
    EXPECT_THAT(dev.file("/etc/samba/smb.conf"), Not(HasSubstr("root preexec")));
    EXPECT_THAT(dev.file("/etc/passwd"), Not(HasSubstr("evil")));
    EXPECT_THAT(dev.console.take(), HasSubstr("a refused setting leaves Samba unstarted"));
}

// The cases reach different checks: line ends are control bytes that line_value refuses, the colon
// is refused for the user name alone, and the address fails check_ipv4. The address is read
// because the fixture uses neither bridge nor access-point operation.
INSTANTIATE_TEST_SUITE_P(Cases, GlobalInjection,
                         ::testing::ValuesIn(std::vector<InjectionCase>{
                             {"workgroup", "storage_new_workgroup",
                              "HOME\n\troot preexec = touch /tmp/owned"},
                             {"machine_name", "storage_machine_name", "K\r\n[x]\n\troot preexec = reboot"},
                             {"user_colon", "http_username", "admin:x:0:0:evil:/:/bin/sh"},
                             {"user_newline", "http_username", "admin\nevil:x:0:0::/:/bin/sh"},
                             {"lan_address", "lan_ipaddr", "1.2.3.4\n\troot preexec = reboot"},
                         }),
                         sys::testing::case_name());

// A bad share is dropped by itself, whereas a bad global setting stops everything: the call
// succeeds and the third share keeps its section.
TEST(ShareInjection, RefusedShareGetsNoSection) {
    Samba dev;
    dev.shares({share("x]\n\troot preexec = touch /tmp/owned\n[y", "", 1, 1), share("up", "../..", 1, 1),
                share("ok", "ok", 1, 1)});
    EXPECT_TRUE(create_smb_cfg());
    const std::string conf = dev.file("/etc/samba/smb.conf");
    EXPECT_THAT(conf, Not(HasSubstr("root preexec")));
    EXPECT_THAT(conf, Not(HasSubstr("[up]")));
    EXPECT_THAT(conf, HasSubstr("[ok]\n\tpath=/mnt/shares/U/ok\n"));
    const std::string console = dev.console.take();
    // The line end in the refused name is shown as '?', so the name can't break the console line
    // either.
    EXPECT_THAT(console, HasSubstr("refused share <x]?"));
    EXPECT_THAT(console, HasSubstr("refused share <up> of <../..>: its folder leads out of the disk"));
}

// The name has 29 characters, above the limit of 19. The second setting is needed because the
// alias is read only in access-point operation. The line stays in the file with nothing after '='.
TEST(Alias, LongerThanNineteenIsLeftOut) {
    Samba dev{{"wifi_ap_name", "an-access-point-name-too-long"}, {"wifi_ap_mode", "1"}};
    dev.shares({});
    EXPECT_TRUE(create_smb_cfg());
    EXPECT_THAT(dev.file_lines("/etc/samba/smb.conf"), Contains("\tnetbios aliases ="));
}

// The recorded ps output names no daemon, so both take the path of a fresh start. The blank after
// nmbd's flag is part of the expected command.
TEST(Start, StartsBothDaemons) {
    Samba dev;
    dev.shares({share("s", "", 1, 1)});
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(dev.ran("/usr/sbin/smbd"), ElementsAre("/usr/sbin/smbd -D"));
    EXPECT_THAT(dev.ran("/usr/sbin/nmbd"), ElementsAre("/usr/sbin/nmbd -D "));
    EXPECT_THAT(dev.console.take(), HasSubstr("restart samba\n"));
}

// Neither daemon shows up after its start: both are started before either is looked for, and each
// missing one is started from its copy in RAM.
TEST(Start, BothDaemonsStartBeforeEitherIsLookedFor) {
    Samba dev;
    dev.shares({share("s", "", 1, 1)});
    dev.rc({"start"});
    std::vector<std::string> daemons;
    // "mbd -D" occurs in the start commands of both daemons from both folders, so one filter keeps
    // their common order.
    for (const std::string& line : dev.runner.commands)
        if (line.find("mbd -D") != std::string::npos) daemons.push_back(line);
    EXPECT_THAT(daemons, ElementsAre("/usr/sbin/smbd -D", "/usr/sbin/nmbd -D ", "/tmp/lib_in_ram/smbd -D",
                                     "/tmp/lib_in_ram/nmbd -D "));
    EXPECT_THAT(dev.console.take(),
                AllOf(HasSubstr("smbd not still not exist\n"), HasSubstr("nmbd not still not exist\n")));
}

// The process list has to show the full /usr/sbin paths, because that is the text daemon_runs
// looks for.
TEST(Start, RunningDaemonsGetAHangUp) {
    Samba dev;
    dev.shares({share("s", "", 1, 1)});
    dev.runner.answer("/sbin/ps", "  10 root /usr/sbin/smbd -D\n  11 root /usr/sbin/nmbd -D\n");
    dev.rc({"start"});
    EXPECT_THAT(dev.ran("/usr/bin/killall"),
                ElementsAre("/usr/bin/killall -HUP smbd", "/usr/bin/killall -HUP nmbd"));
    EXPECT_THAT(dev.console.take(), HasSubstr("reload samba\n"));
}

// start_smb returns before the configuration is touched, which the absence of template copies
// proves.
TEST(Start, NoDiskDoesNothing) {
    Samba dev;
    dev.no_disk_mounted();
    EXPECT_EQ(dev.rc({"start"}), 0);
    EXPECT_THAT(dev.ran("/bin/cp"), IsEmpty());
    EXPECT_THAT(dev.ran("/usr/sbin/smbd"), IsEmpty());
}

// Access-point operation is off here, so nmbd is killed along with smbd. The matcher does not
// check the order of the commands or object to further ones.
TEST(Stop, PutsThePasswdBack) {
    Samba dev;
    dev.rc({"stop"});
    EXPECT_THAT(dev.runner.commands,
                testing::IsSupersetOf(
                    {"/usr/bin/killall -9 smbd >/dev/null 2>&1", "/usr/bin/killall -9 nmbd >/dev/null 2>&1",
                     "/usr/sbin/cp -f /etc/passwd.bak /etc/passwd", "/usr/sbin/rm -f /etc/samba/smbpasswd"}));
}

// Every restart kills the daemons outright, and each leaves its messaging lock file: those of processes
// that no longer run go, those of running ones (nmbd kept in access-point operation) and every other
// name stay.
TEST(Stop, RemovesTheLockFilesOfDeadDaemonsOnly) {
    Samba dev;
    const std::string locks = "/tmp/samba/var/locks/msg.lock/";
    // Process 100 has no stat file, 200 sleeps and 300 is a zombie, so 100 and 300 count as dead.
    // The last name is 2^32 + 100: cut to 32 bits it would become the dead process 100 and be
    // deleted by mistake.
    for (const char* name : {"100", "200", "300", "0400", "notes", "4294967396"}) dev.put(locks + name, "");
    dev.put("/kernel/proc/200/stat", "200 (nmbd) S 1 200 200 0 -1\n");
    dev.put("/kernel/proc/300/stat", "300 (smbd) Z 1 300 300 0 -1\n");
    dev.put("/kernel/proc/400/stat", "400 (smbd) S 1 400 400 0 -1\n");
    dev.rc({"stop"});
    EXPECT_FALSE(dev.exists(locks + "100")) << "no such process";
    EXPECT_TRUE(dev.exists(locks + "200")) << "a running daemon";
    EXPECT_FALSE(dev.exists(locks + "300")) << "a zombie";
    for (const char* name : {"0400", "notes", "4294967396"}) EXPECT_TRUE(dev.exists(locks + name)) << name;
}

// "100" names no running process, so it would be removed if the link were followed. The .keep file
// only creates the parent folder in which the link is placed.
TEST(Stop, LeavesALinkedLockFolderAlone) {
    Samba dev;
    dev.put("/tmp/elsewhere/100", "");
    dev.put("/tmp/samba/var/locks/.keep", "");
    ASSERT_EQ(sys::symlink(sys::path("/tmp/elsewhere"), "/tmp/samba/var/locks/msg.lock"), 0);
    dev.rc({"stop"});
    EXPECT_TRUE(dev.exists("/tmp/elsewhere/100"));
}

// The fixture's disk stays mounted, so "umount" does not stop Samba and ends in the branch for
// unknown events, hence the -1 and its console line.
TEST(Events, UmountWithADiskLeftKeepsSamba) {
    Samba dev;
    EXPECT_EQ(dev.rc({"event", "umount"}), -1);
    EXPECT_THAT(dev.ran("/usr/bin/killall"), IsEmpty());
    EXPECT_THAT(dev.console.take(), HasSubstr("invalid events for smb\n"));
}

// Only the start from /usr/sbin is expected, and just once: this event does not go through
// start_smb and its second attempt from RAM.
TEST(Events, ApUpStartsNmbdWhenItIsNotRunning) {
    Samba dev;
    dev.shares({});
    EXPECT_EQ(dev.rc({"event", "ap_up"}), 0);
    EXPECT_THAT(dev.ran("/usr/sbin/nmbd"), ElementsAre("/usr/sbin/nmbd -D "));
}

// No smbd appears in the process list, so nmbd has nothing left to serve and is killed, not
// reloaded. Comparing the complete list also shows that no hang-up was sent.
TEST(Events, ApDownKillsNmbdWithoutSmbd) {
    Samba dev;
    dev.shares({});
    EXPECT_EQ(dev.rc({"event", "ap_down"}), 0);
    EXPECT_THAT(dev.ran("/usr/bin/killall"), ElementsAre("/usr/bin/killall -9 nmbd 2>/dev/null"));
}

}  // namespace
