/*
 * Calls the library as its users do and looks at what it leaves behind: the table file, the
 * listing, the rules file and the commands run. The calls answer 0 when done and -1 when refused.
 * Files are looked up under a scoped root and commands are recorded, and /etc/vendor_files in that
 * root decides whether rules are rendered.
 */
#include "platform/napt/napt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/napt/napt_testing.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using napt::testing::kForward;

// GoogleTest builds a new fixture for each test, so no table or recorded command carries over.
class NaptLibrary : public ::testing::Test {
  protected:
    sys::testing::scoped_root root;
    sys::testing::recording_runner runner;
};

TEST_F(NaptLibrary, KeepsTheTableInItsFileAndListsThePortMaps) {
    EXPECT_EQ(cpm_add(kForward), 0);
    // The repeat is refused, and the file below must hold the entry once.
    EXPECT_EQ(cpm_add(kForward), -1);
    EXPECT_EQ(cpt_add("1:tcp:any:6000-6000:udp:7000-7010:30"), 0);
    EXPECT_EQ(root.get("/var/cnapt/table"),
              "cpm pf:1:TCP:192.168.1.10:80-80:any:8080-8080\ncpt 1:tcp:any:6000-6000:udp:7000-7010:30\n");
    EXPECT_EQ(root.get("/proc/cnapt_serv"),
              "cpm-1: enable=1 priv=192.168.1.10:80-80 pub=any:8080-8080 protocol=TCP\n");
    EXPECT_EQ(cpm_del(kForward), 0);
    EXPECT_EQ(cpt_flush(), 0);
    EXPECT_EQ(root.get("/var/cnapt/table"), "");
    EXPECT_EQ(root.get("/proc/cnapt_serv"), "");
    // On a board nothing renders rules.
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(NaptLibrary, RefusedTextChangesNothing) {
    EXPECT_EQ(cpm_add("pf:1:TCP:192.168.1.10:80-80:any:8080-;reboot"), -1);
    EXPECT_EQ(cpm_add(nullptr), -1);
    // A refused call must not even create the table file.
    EXPECT_FALSE(sys::exists("/var/cnapt/table"));
}

TEST_F(NaptLibrary, InTheLabEachChangeRendersTheNatRules) {
    // The blank in the rules path is deliberate: the command has to quote it, or the shell would
    // see two arguments.
    root.put("/etc/vendor_files",
             "cnapt_serv=/var/vendor/cnapt_serv\ncnapt_render=/var/vendor/cnapt rules\n");
    EXPECT_EQ(cpm_add(kForward), 0);
    EXPECT_THAT(
        root.get("/var/vendor/cnapt rules"),
        HasSubstr("-A CNAPT_ENTRIES -p tcp --dport 8080:8080 -j DNAT --to-destination 192.168.1.10:80\n"));
    EXPECT_THAT(root.get("/var/vendor/cnapt_serv"), HasSubstr("priv=192.168.1.10:80-80"));
    EXPECT_EQ(cpm_edit(kForward, kForward), 0);
    EXPECT_EQ(cpm_edit("pf:1:TCP:192.168.1.10:80-80:any:8081-8081", "pf:1:TCP:192.168.1.10:80-80:any:1-1"),
              -1);
    // Two commands for three calls: the add and the edit to the same text each load the rules, the
    // refused edit does not.
    EXPECT_THAT(runner.commands,
                ElementsAre("/usr/sbin/iptables-restore --noflush '/var/vendor/cnapt rules'",
                            "/usr/sbin/iptables-restore --noflush '/var/vendor/cnapt rules'"));
}

TEST_F(NaptLibrary, CallsAreNotedForTests) {
    napt::testing::call_log log;
    // The table is empty, so this edit has nothing to replace, yet it is noted: the log records
    // calls, not successes.
    cpm_edit(kForward, kForward);
    cnapt_flush_bypriv("192.168.1.1", "255.255.255.0");
    EXPECT_THAT(log.take(), ElementsAre(std::string("cpm_edit ") + kForward + " " + kForward,
                                        "cnapt_flush_bypriv 192.168.1.1 255.255.255.0"));
}

TEST_F(NaptLibrary, TheCallersLockNestsTheTablesOwn) {
    crit_lock lock{"/var/lock/cnapt_lock", 0};
    // Puts a file there so that the lock's folder exists.
    root.put("/var/lock/.keep", "");
    ASSERT_EQ(crit_enter(&lock), 0);
    EXPECT_NE(lock.handle, 0);
    // Entering a lock that is already held through the same object is refused instead of waiting.
    EXPECT_EQ(crit_enter(&lock), -1);
    // Must get through while the caller holds its lock; waiting for that lock would hang the test.
    EXPECT_EQ(cpm_add(kForward), 0);
    EXPECT_EQ(crit_leave(&lock), 0);
    EXPECT_EQ(lock.handle, 0);
    EXPECT_EQ(crit_leave(&lock), -1);
}

TEST_F(NaptLibrary, ConcurrentWritersLoseNoEntry) {
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([i] {
            // Each thread uses its own outer port, 9000 to 9007, so none is refused as a duplicate
            // and a missing line can only be a lost write.
            const std::string text = "pf:1:TCP:192.168.1.10:80-80:any:" + std::to_string(9000 + i) + "-" +
                                     std::to_string(9000 + i);
            cpm_add(text.c_str());
        });
    for (std::thread& writer : writers) writer.join();
    const std::string table = root.get("/var/cnapt/table");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8);
}

}  // namespace
