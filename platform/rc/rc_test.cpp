/*
 * Runs the front end in a child process against small shell scripts that stand in for the applets,
 * and compares exit status, standard output and standard error. The child is needed because a
 * successful rc_main replaces its own process and does not return. The fixture puts the scripts
 * under its root before each test, and run_rc turns a list of words into the argument vector.
 */
#include "platform/rc/rc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"

namespace {

using outcome = sys::testing::program_run;

// Runs the front end in a child, as the shell would start it, with "rc" as argv[0].
outcome run_rc(const std::vector<std::string>& words) {
    return sys::testing::run_in_child([&] {
        // rc_main takes writable char pointers, so they point into this copy, which must outlive
        // the call.
        std::vector<std::string> copy = words;
        std::vector<char*> argv{const_cast<char*>("rc")};
        for (std::string& w : copy) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The count leaves out the closing null pointer: with no words the vector holds two
        // entries and argc is 1.
        return rc::rc_main(static_cast<int>(argv.size() - 1), argv.data());
    });
}

// Stand-in applets that print each argument they receive between angle brackets.
class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        applet("/usr/sbin/svcmux/rc_ntp", 0);
        applet("/usr/sbin/svcmux/rc_wan", 0);
        // A status other than 0 shows that the applet's own exit status comes through.
        applet("/usr/sbin/svcmux/rc_firewall", 7);
        applet("/usr/sbin/svcmux/rc_ipv6", 0);
        // Programs a careless front end would reach: a service word that no applet has, and
        // words that leave the applet folder or carry shell syntax.
        applet("/usr/sbin/svcmux/rc_vpn", 0);
        // The word ".. /x" put after "rc_" gives exactly this path, so only the check of the word
        // keeps the script from running.
        applet("/usr/sbin/svcmux/rc_.. /x", 0);
        applet("/usr/sbin/bin/sh", 0);
        applet("/usr/sbin/svcmux/rc_wan;reboot", 0);
        sys::mkdir_p("/usr/sbin/svcmux/rc_..");
    }

    void applet(const std::string& path, int status) {
        // The quoted "$@" keeps arguments apart: an empty one prints <>, and no arguments print
        // nothing.
        root.put(path, "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\nexit " +
                           std::to_string(status) + "\n");
        sys::chmod(path, 0755);
    }

    sys::testing::scoped_root root;
};

TEST_F(FrontEnd, RunsTheApplet) {
    struct {
        const char* what;
        std::vector<std::string> words;
        int status;
        std::string out;
    } cases[] = {
        {"action and argument", {"ntp", "restart"}, 0, "<restart>"},
        {"no action: the applet prints its own usage", {"wan"}, 0, ""},
        {"arguments reach the applet unchanged, no shell between",
         {"wan", "up", "1", "a b", "", "$x;reboot", "*", "'\"\\"},
         0,
         "<up><1><a b><><$x;reboot><*><'\"\\>"},
        {"the applet's exit status is the front end's",
         {"firewall", "wan", "1", "init"},
         7,
         "<wan><1><init>"},
    };
    for (const auto& c : cases) {
        outcome r = run_rc(c.words);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

// rc_vpn exists as a script, so empty output shows it was skipped; the other two words have no
// script and would give 255 if they were looked up.
TEST_F(FrontEnd, AcceptsServiceWordsWithoutAppletAndRunsNothing) {
    for (const char* word : {"vpn", "fbwifi", "choose_wan"}) {
        outcome r = run_rc({word, "start"});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, "") << word;
    }
}

// "rc dhcp6c restart" from the PPP link-up hook must reach the DHCPv6 client's restart.
TEST_F(FrontEnd, Dhcp6cIsTheIpv6AppletsSubService) {
    outcome r = run_rc({"dhcp6c", "restart"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<dhcp6c><restart>");
    EXPECT_EQ(r.err, "");
}

// There are two ways to 255. "nosuch" and "NTP" are well-formed words, so execv fails and the
// message repeats them; the others fail the word check before a path is built, and the message
// leaves them out.
TEST_F(FrontEnd, RefusesWordsThatNameNoApplet) {
    struct {
        std::string word;
        std::string message;
    } cases[] = {
        {"nosuch", "rc: no such service: nosuch\n"}, {"NTP", "rc: no such service: NTP\n"},
        {"../../bin/sh", "rc: no such service\n"},   {"wan;reboot", "rc: no such service\n"},
        {".. /x", "rc: no such service\n"},          {"", "rc: no such service\n"},
    };
    for (const auto& c : cases) {
        outcome r = run_rc({c.word, "start"});
        EXPECT_EQ(r.status, 255) << c.word;
        EXPECT_EQ(r.out, "") << c.word;
        EXPECT_EQ(r.err, c.message) << c.word;
    }
}

TEST_F(FrontEnd, WithoutServiceWordPrintsUsage) {
    outcome r = run_rc({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: rc <service> <action> [arguments...]\n");
}

}  // namespace
