/*
 * Checks that an absent key clears the groups and that the untagged key is the one read.
 */
#include "platform/untag/untag_group.h"

#include <gtest/gtest.h>

#include "platform/testing/device.h"

namespace {

TEST(UntagGroup, NoKeyGivesNoGroup) {
    platform::testing::device dev;
    vlan_group groups[VLAN_GROUP_MAX];
    // A stale mark set beforehand shows that the call resets the record.
    groups[0].valid = 1;
    EXPECT_EQ(get_untag_group(groups), 0);
    EXPECT_EQ(groups[0].valid, 0);
}

TEST(UntagGroup, ReadsItsOwnKeyNotTheTaggedOne) {
    // The tagged key holds another name, so reading it would fail below.
    platform::testing::device dev{{"vlan_untag_group", "1:0:IPTV:0:0:10000000"},
                                  {"vlan_tag_group", "1:1:Internet:10:0:00000000"}};
    vlan_group groups[VLAN_GROUP_MAX];
    get_untag_group(groups);
    ASSERT_EQ(groups[0].valid, 1);
    EXPECT_STREQ(groups[0].name, "IPTV");
    EXPECT_EQ(groups[0].type, 0);
    EXPECT_STREQ(groups[0].ports, "10000000");
    EXPECT_EQ(groups[1].valid, 0);
}

}  // namespace
