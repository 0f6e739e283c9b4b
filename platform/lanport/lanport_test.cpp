/*
 * The tests run the LAN port functions against a fake device that supplies configuration and
 * interfaces and records shell commands. Each test sets up the device first, then compares
 * results, commands or the call log.
 */
#include "platform/lanport/lanport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/device.h"

using ::testing::ElementsAre;

namespace {

// Seven words are given for eight slots: "x" converts to 0 in slot 6, and slot 7 has no word, so
// both land in group 0.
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

TEST(LanPorts, MacOfAnInterfaceAllZeroWhenUnreadable) {
    platform::testing::device dev;
    dev.interfaces.set("eth2", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:5e", true});
    dev.interfaces.set("ra0", {std::nullopt, std::nullopt, "garbage", true});
    // Starting from ones shows that the bytes are really written. Later the buffer still holds
    // eth2's address, so the loop proves that a failed read clears it.
    unsigned char mac[6] = {1, 1, 1, 1, 1, 1};
    dv_get_mac_if("eth2", mac);
    EXPECT_THAT(mac, ElementsAre(0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e));
    for (const char* unreadable : {"ra0", "rai0"}) {
        dv_get_mac_if(unreadable, mac);
        EXPECT_THAT(mac, ElementsAre(0, 0, 0, 0, 0, 0)) << unreadable;
    }
}

TEST(LanPorts, ASwitchResetBouncesTheLanLinkAndIsRecorded) {
    platform::testing::device dev;
    reset_lan_switch();
    // Mask 3 names two ports but causes one down and up, since eth2 stands for them all.
    reset_lan_switch2(3);
    reset_lan_switch2(0x10);  // no LAN port in the mask
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/ifconfig eth2 down", "/sbin/ifconfig eth2 up",
                                                 "/sbin/ifconfig eth2 down", "/sbin/ifconfig eth2 up"));
    EXPECT_EQ(dev.file("/tmp/lanport/calls"), "reset_lan_switch\nreset_lan_switch2 3\n");
}

}  // namespace
