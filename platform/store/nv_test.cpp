/*
 * Exercises the runtime store, which keeps text under a section, a name and an index, with a
 * scratch root for each test. Values go in through the nv_ setters and are checked by reading them
 * back through nv() and, in the first test, against the bytes of the section files under /tmp/nv.
 * Unlike the configuration store, nothing has to be loaded before the first set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

using sys::testing::scoped_root;

// NULL becomes nullopt, so an absent value is told apart from a stored empty one.
std::optional<std::string> nv(const char* section, const char* name, int index) {
    return store::taken(nv_get(section, name, index));
}

TEST(RuntimeStore, ValuesBySectionNameAndIndex) {
    scoped_root root;
    EXPECT_EQ(nv("wan", "uptime_", 1), std::nullopt);
    ASSERT_EQ(nv_set("wan", "uptime_", 1, "100"), 0);
    ASSERT_EQ(nv_set("wan", "uptime_", 2, "200"), 0);
    ASSERT_EQ(nv_set("lan", "uptime_", 1, "lan one"), 0);
    ASSERT_EQ(nv_setFX("wan", "wanif_", 3, "ppp%d", 3), 0);
    ASSERT_EQ(nv_set_int("check_conn", "state_", 1, -4), 0);

    EXPECT_EQ(nv("wan", "uptime_", 1), "100");
    EXPECT_EQ(nv("wan", "uptime_", 2), "200");
    EXPECT_EQ(nv("lan", "uptime_", 1), "lan one");
    EXPECT_EQ(nv("wan", "wanif_", 3), "ppp3");
    EXPECT_EQ(nv_get_int("check_conn", "state_", 1), -4);
    EXPECT_EQ(nv_get_int("wan", "uptime_", 9), 0);
    EXPECT_EQ(nv_get_int("wan", "wanif_", 3), 0);  // not a number

    // One file per section; the key is the name followed by the index.
    EXPECT_EQ(root.get("/tmp/nv/wan"), "uptime_1=100\nuptime_2=200\nwanif_3=ppp3\n");
    EXPECT_EQ(root.get("/tmp/nv/check_conn"), "state_1=-4\n");

    ASSERT_EQ(nv_unset("wan", "uptime_", 2), 0);
    EXPECT_EQ(nv("wan", "uptime_", 2), std::nullopt);
    // Neither the key nor its section was ever set: removing what is absent counts as success.
    EXPECT_EQ(nv_unset("http", "never_", 1), 0);
}

TEST(RuntimeStore, ValuesWithSeparatorsAndLongFormattedText) {
    scoped_root root;
    std::string rules(3000, 'r');
    rules += "\n-A FORWARD\x01\x02";
    ASSERT_EQ(nv_set("firewall", "undo_", 1, rules.c_str()), 0);
    EXPECT_EQ(nv("firewall", "undo_", 1), rules);
    // rules is 3013 bytes long, so the formatted text has 3013 + 1 + 3013 = 6027 bytes; a result
    // cut to a smaller buffer would fail here.
    ASSERT_EQ(nv_setFX("firewall", "undo_", 2, "%s|%s", rules.c_str(), rules.c_str()), 0);
    EXPECT_EQ(nv("firewall", "undo_", 2), rules + "|" + rules);
}

TEST(RuntimeStore, RefusesSectionsAndNamesThatAreNotPlainWords) {
    scoped_root root;
    struct Case {
        const char* section;
        const char* name;
    } cases[] = {
        {"", "x_"},      {"../etc", "x_"}, {"wan/../../etc", "x_"}, {".", "x_"},          {"wan.lock", "x_"},
        {nullptr, "x_"}, {"wan", nullptr}, {"wan", "a=b"},          {"wan", "two words"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nv_set(c.section, c.name, 1, "v"), -1) << (c.section ? c.section : "NULL");
        EXPECT_EQ(nv(c.section, c.name, 1), std::nullopt);
    }
    EXPECT_FALSE(sys::exists("/etc"));
    // The last three cases name the valid section wan, so a refused name must not leave an empty
    // section behind either.
    EXPECT_TRUE(store::runtime_sections().empty());
}

TEST(RuntimeStore, ListsItsSections) {
    scoped_root root;
    ASSERT_EQ(nv_set("wan", "a_", 1, "1"), 0);
    ASSERT_EQ(nv_set("usb", "b_", 1, "1"), 0);
    // usb is listed first although wan was made first.
    EXPECT_EQ(store::runtime_sections(), (std::vector<std::string>{"usb", "wan"}));
}

}  // namespace
