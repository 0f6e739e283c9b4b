#include "platform/lanport/lanport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/device.h"

using ::testing::ElementsAre;

namespace {

TEST(LanPorts, MappingFromTheStoredKeyMissingSlotsInTheFirstGroup) {
    platform::testing::device dev{{"lan_wlan_port_map", "0 0 1 1 0 1 x"}};
    const int* map = get_lan_wlan_port_mapping();
    EXPECT_THAT(std::vector<int>(map, map + LAN_WLAN_PORTS), ElementsAre(0, 0, 1, 1, 0, 1, 0, 0));
}

TEST(LanPorts, AnInterfaceIsUpWhenItExistsWithItsLinkUp) {
    platform::testing::device dev;
    dev.interfaces.set("ra0", {std::nullopt, std::nullopt, std::nullopt, true});
    dev.interfaces.set("rai0", {std::nullopt, std::nullopt, std::nullopt, false});
    EXPECT_EQ(check_interface_up("ra0"), 1);
    EXPECT_EQ(check_interface_up("rai0"), 0);
    EXPECT_EQ(check_interface_up("ra1"), 0);
    EXPECT_EQ(check_interface_up(nullptr), 0);
}

}  // namespace
