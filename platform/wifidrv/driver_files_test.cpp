#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/wifidrv/wifi_driver.h"

namespace {

using bytes = std::vector<uint8_t>;

// A lab-like root: the vendor table points the driver at a folder of answers.
class DriverFiles : public ::testing::Test {
  protected:
    DriverFiles() { root.put("/etc/vendor_files", "wifi_driver=/var/vendor/wifi\n"); }
    void put(const std::string& ifname, const std::string& name, const std::string& text) {
        root.put("/var/vendor/wifi/" + ifname + "/" + name, text);
    }
    int ask(const char* ifname, unsigned cmd, uint16_t flags, bytes& data) {
        return wifi_driver::issue({.ifname = ifname, .cmd = cmd, .flags = flags, .data = data});
    }
    static unsigned le(const bytes& b, size_t at, size_t width) {
        unsigned v = 0;
        for (size_t i = 0; i < width; ++i) v |= static_cast<unsigned>(b[at + i]) << (8 * i);
        return v;
    }

    sys::testing::scoped_root root;
};

TEST_F(DriverFiles, StationsRenderedIntoTheTable) {
    put("ra0", "stations",
        "1 02:1a:b0:00:00:01 -65 -70 -128 3600 0x2007 0xffff0003\n"
        "not a station\n"
        "0 de:ad:be:ef:00:01 -40 -41 -42 5 0x8519 3\n");
    bytes table(4644, 0xee);
    ASSERT_EQ(ask("ra0", wifi_driver::kMacTable, 0, table), 0);
    EXPECT_EQ(le(table, 0, 4), 2u);
    EXPECT_EQ(table[4], 1);
    EXPECT_EQ(bytes(table.begin() + 5, table.begin() + 11), (bytes{0x02, 0x1a, 0xb0, 0, 0, 1}));
    EXPECT_EQ(static_cast<int8_t>(table[4 + 10]), -65);
    EXPECT_EQ(static_cast<int8_t>(table[4 + 12]), -128);
    EXPECT_EQ(le(table, 4 + 16, 4), 3600u);
    EXPECT_EQ(le(table, 4 + 20, 2), 0x2007u);
    EXPECT_EQ(le(table, 4 + 24, 4), 0xffff0003u);
    EXPECT_EQ(le(table, 44 + 20, 2), 0x8519u);
    EXPECT_EQ(table[4643], 0);
}

TEST_F(DriverFiles, StatusCodesOneEachQueryTheLastStays) {
    put("rai0", "wsc_status", "1 3\n12 34\n");
    std::vector<unsigned> seen;
    for (int i = 0; i < 6; ++i) {
        bytes status(4);
        ASSERT_EQ(ask("rai0", wifi_driver::kOidQuery, 0x0751, status), 0);
        seen.push_back(le(status, 0, 4));
    }
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 3, 12, 34, 34, 34}));
}

TEST_F(DriverFiles, ProfileRenderedAtItsOffsets) {
    put("ra0", "wsc_profile", "QRVL-5G_home\n0x20\n8\nsecret-pass\n2\n02:ab:cd:ef:00:42\n");
    bytes profile(936, 0xee);
    ASSERT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x0750, profile), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&profile[12])), "QRVL-5G_home");
    EXPECT_EQ(le(profile, 44, 2), 0x20u);
    EXPECT_EQ(le(profile, 46, 2), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&profile[48])), "secret-pass");
    EXPECT_EQ(le(profile, 112, 2), 11u);
    EXPECT_EQ(profile[114], 0x02);
    EXPECT_EQ(profile[119], 0x42);
    EXPECT_EQ(profile[120], 2);
}

TEST_F(DriverFiles, ProfileTextsMayHoldBytesALineCannot) {
    put("rai0", "wsc_profile", "home\\nnet\\tx\n0x20\n8\na\\\\b\\rc\\q\\\n1\n02:ab:cd:ef:00:42\n");
    bytes profile(936);
    ASSERT_EQ(ask("rai0", wifi_driver::kOidQuery, 0x0750, profile), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&profile[12])), "home\nnet\tx");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&profile[48])), "a\\b\rc\\q\\");
    EXPECT_EQ(le(profile, 112, 2), 8u);
}

TEST_F(DriverFiles, NumbersAndTexts) {
    put("ra0", "conf_state", "2\n");
    put("ra0", "ap_pin", "12345670\n");
    put("ra0", "setup_lock", "1\n");
    put("ra0", "version", "5.0.4.0\n");
    put("ra0", "peer_name", "Laptop\n");
    bytes state(105), pin(4), lock(1), version(16), peer(198);
    EXPECT_EQ(ask("ra0", wifi_driver::kSetCommand, 0, state), 0);
    EXPECT_EQ(le(state, 0, 2), 2u);
    EXPECT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x0752, pin), 0);
    EXPECT_EQ(le(pin, 0, 4), 12345670u);
    EXPECT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x0764, lock), 0);
    EXPECT_EQ(lock[0], 1);
    EXPECT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x0608, version), 0);
    EXPECT_EQ(std::string(version.begin(), version.begin() + 8), std::string("5.0.4.0\0", 8));
    EXPECT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x075C, peer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.data())), "Laptop");
    bytes width(1);
    EXPECT_EQ(ask("ra0", wifi_driver::kOidQuery, 0x0765, width), -1);  // no file: no such request
}

TEST_F(DriverFiles, UuidSetsAreLogged) {
    put("rai0", "conf_state", "1");
    std::string text = "38833092-3092-1883-8123-001a2b3c4d5e";
    bytes as_text(text.begin(), text.end());
    bytes binary{0x38, 0x83, 0x30, 0x92, 0x30, 0x92, 0x18, 0x83,
                 0x81, 0x23, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    EXPECT_EQ(ask("rai0", wifi_driver::kOidQuery, 0x8753, as_text), 0);
    EXPECT_EQ(ask("rai0", wifi_driver::kOidQuery, 0x8753, binary), 0);
    EXPECT_EQ(root.get("/var/vendor/wifi/rai0/uuid_log"),
              "text 38833092-3092-1883-8123-001a2b3c4d5e\nbinary 38833092309218838123001a2b3c4d5e\n");
}

TEST_F(DriverFiles, FailingAndUnknownInterfaces) {
    put("ra0", "stations", "");
    put("ra0", "fail", "");
    put("rai0", "stations", "");
    bytes table(4644);
    errno = 0;
    EXPECT_EQ(ask("ra0", wifi_driver::kMacTable, 0, table), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ask("rai0", wifi_driver::kMacTable, 0, table), 0);
    for (const char* ifname : {"ra1", "", "..", "../rai0"}) {
        EXPECT_EQ(ask(ifname, wifi_driver::kMacTable, 0, table), -1) << ifname;
        EXPECT_EQ(errno, ENODEV) << ifname;
    }
}

}  // namespace
