/*
 * Checks the interface-group and operating-mode queries against a real store instead of mocks. A
 * Device writes defaults under a scratch root, loads them and sets keys on top; the queries then
 * read that store, and one table of layouts holds the expected answers. Further tests cover
 * unknown kinds, changes between two calls, and the group contexts. The current context is a
 * variable of the whole process, so a test that switches it must also put it back.
 */
#include "platform/ifgmap/ifgmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"

using sys::testing::recording_runner;
using sys::testing::scoped_root;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using Keys = std::vector<std::pair<const char*, const char*>>;

// If the file cannot be opened the result is an empty string, and the layouts that start from the
// factory defaults then fail on their numbers.
std::string factory_defaults() {
    std::ifstream in(ROOTFS_DEFAULT);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A device whose working copy is loaded from the given defaults and then changed by `keys`.
class Device {
  public:
    // The order matters: the defaults must be in place before nvram_load, and the keys come last
    // so that they override them. The checks are EXPECT because gtest's fatal assertions cannot be
    // used in a constructor.
    explicit Device(const std::string& defaults, const Keys& keys = {}) {
        root_.put("/etc/default", defaults);
        nvram_load();  // no flash copy yet: the working copy starts from the defaults
        EXPECT_TRUE(sys::exists("/tmp/nvram"));
        for (const auto& [key, value] : keys) EXPECT_EQ(nvram_set(key, value), 0) << key;
    }

  private:
    scoped_root root_;
};

// The rows fill this by position, so a new field belongs at the end or every row has to change.
struct Layout {
    const char* name;
    bool factory;  // start from rootfs/etc/default, else from an empty store
    Keys keys;
    // Ids start at 1; entry 0 of both arrays stands for an id that is not valid and is 0 in each
    // row.
    int gid_of_wan[4];    // ifgmap_get_gid(1, w) for w = 0..3
    int wan_of_group[4];  // ifgmap_get_wanid(5, g) for g = 0..3
    int wans;
    int groups;
    int default_wan;
    int ap;
    int wds_repeater;
    int intranet_hidden;
    int l2tp;
};

}  // namespace

// Some rows need tracing. With two WANs in group 1, both report group 1, but the reverse lookup
// stops at WAN 1. With wan_num 1, WAN 2 is unknown, so a default_wan of 2 reads as 0. Bridge mode
// overrides both wan_num 1 and wan_group 0. Group 152 uses table 252, the last one below the
// kernel's; a groupn of 153 counts as no groups at all, which takes WAN 1 out of its group too.
TEST(Ifgmap, ConfigurationLayouts) {
    // clang-format off
    const Layout layouts[] = {
        // name, starts from the factory defaults, keys set on top;
        // group of WAN 0-3, WAN of group 0-3, wans, groups, default WAN, ap, wds repeater, intranet hidden, l2tp
        {"factory", true, {},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"empty_store", false, {},
         {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 1, 0, 0, 0, 0, 0},
        {"second_group_on_24g_uplink", true, {{"wan_group2", "2"}, {"groupn", "2"}},
         {0, 1, 2, 0}, {0, 1, 2, 0}, 3, 2, 1, 0, 0, 0, 1},
        {"uplink_moved_to_5g", true, {{"wan_group", ""}, {"wan_group3", "1"}, {"default_wan", "3"}},
         {0, 0, 0, 1}, {0, 3, 0, 0}, 3, 1, 3, 0, 0, 0, 1},
        {"two_wans_claim_one_group", true, {{"wan_group2", "1"}},
         {0, 1, 1, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"wan_beyond_the_wan_count", true, {{"wan_num", "1"}, {"wan_group2", "2"}, {"default_wan", "2"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 1, 1, 0, 0, 0, 0, 1},
        {"apcli_bridge_ties_group_g_to_wan_g", true,
         {{"lan_bridge_enable", "1"}, {"groupn", "3"}, {"wan_num", "1"}, {"wan_group", "0"}},
         {0, 1, 2, 3}, {0, 1, 2, 3}, 3, 3, 1, 0, 0, 0, 1},
        {"access_point", true, {{"wifi_ap_mode", "1"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 1, 0, 0, 1},
        {"router_says_0", true, {{"wifi_ap_mode", "0"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"wds_repeater_on_5g", true, {{"wifi_wds1", "1"}, {"wifi_wds_apmode1", "repeater"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 1, 0, 1},
        {"wds_repeater_on_24g", true, {{"wifi_wds", "1"}, {"wifi_wds_apmode", "r"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 1, 0, 1},
        {"wds_bridge_is_no_repeater", true, {{"wifi_wds", "1"}, {"wifi_wds_apmode", "bridge"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"wds_off_keeps_its_mode", true, {{"wifi_wds", "0"}, {"wifi_wds_apmode", "repeater"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"intranet_hidden_no_l2tp", true, {{"vlan_intranet_hidden", "1"}, {"l2tp_supported", "0"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 1, 0},
        {"no_default_wan", true, {{"default_wan", "0"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 0, 0, 0, 0, 1},
        {"garbage_numbers", true, {{"default_wan", "x1"}, {"wan_group", "-4"}, {"groupn", "99999999999"}},
         {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 0, 0, 0, 0, 0, 1},
        // An empty value reads as a missing key does.
        {"empty_group_count", true, {{"groupn", ""}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        // A WAN is in one of the configured groups 1..groupn or in none: its group's table g + 100
        // must stay a table number.
        {"group_beyond_the_group_count", true, {{"wan_group2", "2"}},
         {0, 1, 0, 0}, {0, 1, 0, 0}, 3, 1, 1, 0, 0, 0, 1},
        {"group_at_the_integer_limit", true, {{"wan_group", "2147483647"}, {"groupn", "3"}},
         {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 3, 1, 0, 0, 0, 1},
        {"last_configured_group", true, {{"wan_group3", "3"}, {"groupn", "3"}},
         {0, 1, 0, 3}, {0, 1, 0, 3}, 3, 3, 1, 0, 0, 0, 1},
        // Table 253 and up are the kernel's own.
        {"most_groups", true, {{"wan_group3", "152"}, {"groupn", "152"}},
         {0, 1, 0, 152}, {0, 1, 0, 0}, 3, 152, 1, 0, 0, 0, 1},
        {"too_many_groups", true, {{"wan_group3", "153"}, {"groupn", "153"}},
         {0, 0, 0, 0}, {0, 0, 0, 0}, 3, 0, 1, 0, 0, 0, 1},
    };
    // clang-format on
    for (const auto& l : layouts) {
        // All layouts run inside one test, so the row's name has to be added to each failure
        // message.
        SCOPED_TRACE(l.name);
        // Built anew for each row, so that keys set for one layout do not reach the next.
        Device device(l.factory ? factory_defaults() : "", l.keys);
        for (int w = 0; w <= 3; ++w) EXPECT_EQ(ifgmap_get_gid(IFGMAP_WAN, w), l.gid_of_wan[w]) << "WAN " << w;
        // Asked separately because it is not a plain inverse: several WANs may name one group, yet
        // a group answers with one WAN.
        for (int g = 0; g <= 3; ++g)
            EXPECT_EQ(ifgmap_get_wanid(IFGMAP_LAN_GROUP, g), l.wan_of_group[g]) << "group " << g;
        EXPECT_EQ(ifgmap_get_if_num(IFGMAP_WAN), l.wans);
        EXPECT_EQ(ifgmap_get_if_num(IFGMAP_LAN_GROUP), l.groups);
        EXPECT_EQ(get_default_wan(), l.default_wan);
        EXPECT_EQ(get_ap_mode_enable(), l.ap);
        EXPECT_EQ(get_wds_repeater_enable(), l.wds_repeater);
        EXPECT_EQ(vlan_hidden_Intranet(), l.intranet_hidden);
        EXPECT_EQ(l2tp_supported(), l.l2tp);
    }
}

// With the factory defaults WAN 1 and group 1 belong together, so the same number with the right
// kind would give 1. The zeros therefore come from the kind alone.
TEST(Ifgmap, OtherKindsHaveNoAnswer) {
    Device device(factory_defaults());
    EXPECT_EQ(ifgmap_get_gid(IFGMAP_LAN_GROUP, 1), 0);
    EXPECT_EQ(ifgmap_get_wanid(IFGMAP_WAN, 1), 0);
    EXPECT_EQ(ifgmap_get_if_num(2), 0);
}

TEST(Ifgmap, AChangeIsSeenByTheNextCall) {
    Device device(factory_defaults());
    EXPECT_EQ(ifgmap_get_gid(IFGMAP_WAN, 2), 0);
    EXPECT_EQ(get_ap_mode_enable(), 0);
    // The count has to grow along with the assignment: while groupn is 1, group 2 is out of range
    // and WAN 2 would still report 0.
    ASSERT_EQ(nvram_set("groupn", "2"), 0);
    ASSERT_EQ(nvram_set("wan_group2", "2"), 0);
    ASSERT_EQ(nvram_set("wifi_ap_mode", "1"), 0);
    EXPECT_EQ(ifgmap_get_gid(IFGMAP_WAN, 2), 2);
    EXPECT_EQ(ifgmap_get_wanid(IFGMAP_LAN_GROUP, 2), 2);
    EXPECT_EQ(get_ap_mode_enable(), 1);
}

TEST(GroupContext, SwitchSavesTheContextAndRestoreReturnsToIt) {
    // A context is never negative, so -7 would show that switch_gid left the output unset.
    int outer = -7;
    ASSERT_EQ(switch_gid(mk_gid_g(1), &outer), 0);
    int inner = -7;
    ASSERT_EQ(switch_gid(mk_gid_g(2), &inner), 0);
    EXPECT_EQ(inner, mk_gid_g(1));
    EXPECT_EQ(restore_gid(inner), 0);
    // Nothing returns the current context directly. Another switch reveals it through the value it
    // saves, here group 1 after the inner restore.
    int again = -7;
    ASSERT_EQ(switch_gid(mk_gid_g(3), &again), 0);
    EXPECT_EQ(again, mk_gid_g(1));
    EXPECT_EQ(restore_gid(again), 0);
    // Unwinds to the context found at the start, which outlives this test.
    EXPECT_EQ(restore_gid(outer), 0);
    // If both groups had the same id, the checks above would prove nothing.
    EXPECT_NE(mk_gid_g(1), mk_gid_g(2));
}

// mk_gid_g(0) gives -1, and switch_gid refuses it before writing to the output, so 42 survives. A
// valid id with nowhere to save the old context is refused as well.
TEST(GroupContext, NoGroupNoContext) {
    int saved = 42;
    EXPECT_LT(switch_gid(mk_gid_g(0), &saved), 0);
    EXPECT_EQ(saved, 42);
    EXPECT_LT(switch_gid(mk_gid_g(1), nullptr), 0);
}

TEST(GroupContext, SystemGidRunsTheCommandAsSystemDoes) {
    scoped_root root;
    root.put("/dev/console", "");
    recording_runner rec;
    SYSTEM_GID(mk_gid_g(1), "/var/check_connd_%d &", 1);
    // Too long for a command: it must be dropped whole rather than run cut short. SYSTEM_GID
    // returns 0 in either case, so the console message is the only sign.
    SYSTEM_GID(mk_gid_g(2), "%s", std::string(2000, 'x').c_str());
    // Matches the complete list, so a shortened second command would fail here.
    EXPECT_THAT(rec.commands, ElementsAre("/var/check_connd_1 &"));
    EXPECT_THAT(root.get("/dev/console"), HasSubstr("not run"));
}
