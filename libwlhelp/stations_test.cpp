/*
 * Checks the rate decoding, the signal percentage and the station listing against a fake driver
 * and a fake device configuration. Rate words and RSSI values go straight into the functions as
 * parameterized cases. For the listing, mac_table builds the raw bytes a radio would answer with,
 * the test registers them for ra0 and rai0, and the StationList helpers then call the C interface
 * and return what it wrote. Answers and configuration must be in place before a helper runs, since
 * the listing asks both at that moment.
 */
#include "libwlhelp/stations.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/device.h"
#include "platform/wifidrv/wifi_driver_testing.h"

using wifi_driver::testing::bytes;
using wifi_driver::testing::fake_driver;
using wifi_driver::testing::put_u16;
using wifi_driver::testing::put_u32;

namespace {

// One rate word with the Mbps value and stream count getRate must give for it; 0 streams marks CCK
// and OFDM.
struct RateCase {
    const char* what;
    unsigned word;
    unsigned mbps;
    int streams;
};

// The mode sits in the top three bits of the word, so kHt is 0x4000 and kVht is 0x8000; kSgi is
// bit 9.
constexpr unsigned kHt = 2u << 13, kVht = 4u << 13, kSgi = 1u << 9;
// Places the channel width code in bits 7 and 8: 0 to 3 stand for 20, 40, 80 and 160 MHz.
constexpr unsigned width(unsigned w) {
    return w << 7;
}

// The expected values include the truncation: VHT MCS 9 at 80 MHz with short guard interval reads
// entry 9 + 131 + 29 = 169, which is 867, halved to 433 and doubled for two streams to 866. At 160
// MHz one stream reads 1734 and gives 867 exactly.
const RateCase kRates[] = {
    {"cck_mcs3", 3, 11, 0},
    {"ofdm_mcs7", (1u << 13) | 7, 54, 0},
    {"ht_mcs15_40mhz_short_gi", kHt | kSgi | width(1) | 15, 300, 2},
    {"ht_greenfield_mcs0_20mhz", (3u << 13) | 0, 6, 1},
    {"vht_2ss_mcs9_80mhz_short_gi", kVht | kSgi | width(2) | (1u << 4) | 9, 866, 2},
    {"vht_160mhz_long_gi_mcs0", kVht | width(3), 59, 1},
    {"vht_160mhz_short_gi_mcs9", kVht | kSgi | width(3) | 9, 867, 1},
    {"vht_20mhz_short_gi_mcs8", kVht | kSgi | 8, 86, 1},
    {"high_bits_ignored", 0xABCD0000u | 3, 11, 0},
};

class RateWords : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateWords, DecodeToMbpsAndStreams) {
    const RateCase& c = GetParam();
    // A start value that no case expects, so a getRate that stored nothing would fail.
    unsigned mbps = 12345;
    EXPECT_EQ(getRate(c.word, &mbps), c.streams);
    EXPECT_EQ(mbps, c.mbps);
}

INSTANTIATE_TEST_SUITE_P(Cases, RateWords, ::testing::ValuesIn(kRates), sys::testing::case_name());

// Pins the segment borders getRate's offsets rely on: 11 ends OFDM, 111 ends HT and 189 ends VHT.
// An entry added or lost before one of them moves it and fails here.
TEST(RateTable, SegmentsEndWhereTheirIndicesSay) {
    EXPECT_EQ(MCSMappingRateTable[11], 108);
    EXPECT_EQ(MCSMappingRateTable[111], 900);
    EXPECT_EQ(MCSMappingRateTable[189], 1734);
    EXPECT_EQ(MCSMappingRateTable[190], 0);
    EXPECT_EQ(MCSMappingRateTable[227], 37);
}

struct SignalCase {
    const char* what;
    int rssi;
    unsigned percent;
};

// Covers both sides of each threshold, where the formula changes: -80 still takes the upper piece
// and gives 24, while -81 takes the lower one and gives 23.
const SignalCase kSignals[] = {
    {"at_minus_50", -50, 100}, {"strong", -20, 100},     {"at_minus_51", -51, 99},
    {"at_minus_65", -65, 63},  {"at_minus_80", -80, 24}, {"at_minus_81", -81, 23},
    {"at_minus_85", -85, 13},  {"at_minus_90", -90, 0},  {"at_minus_95", -95, 0},
};

class RssiToPercent : public ::testing::TestWithParam<SignalCase> {};

// -51 computes to 99.4 and -81 to 23.4; the expected 99 and 23 hold the conversion to cutting, not
// rounding up.
TEST_P(RssiToPercent, Truncates) {
    EXPECT_EQ(wlhelp::signal_percent(GetParam().rssi), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Cases, RssiToPercent, ::testing::ValuesIn(kSignals), sys::testing::case_name());

// One entry of a driver table.
struct station {
    uint8_t ap_index;
    std::array<uint8_t, 6> mac;
    int8_t rssi[3];
    uint32_t connected;
    uint16_t tx;
    uint32_t rx;
};

// The count is separate from the list so that a test can make the driver claim more stations than
// the table holds. The list itself must not exceed WL_MAC_TABLE_ENTRIES, or the writes would run
// past the buffer.
bytes mac_table(const std::vector<station>& stations, uint32_t count) {
    bytes b(WL_MAC_TABLE_SIZE);
    put_u32(b, 0, count);
    for (size_t k = 0; k < stations.size(); ++k) {
        // The offsets are written out again rather than shared with the decoder, so a wrong offset
        // there cannot cancel itself out here.
        size_t at = 4 + 40 * k;
        const station& s = stations[k];
        b[at] = s.ap_index;
        for (size_t i = 0; i < 6; ++i) b[at + 1 + i] = s.mac[i];
        for (size_t i = 0; i < 3; ++i) b[at + 10 + i] = static_cast<uint8_t>(s.rssi[i]);
        put_u32(b, at + 16, s.connected);
        put_u16(b, at + 20, s.tx);
        put_u32(b, at + 24, s.rx);
    }
    return b;
}

// The ordinary case, where the count matches the list.
bytes mac_table(const std::vector<station>& stations) {
    return mac_table(stations, static_cast<uint32_t>(stations.size()));
}

// The transmit word is OFDM MCS 7: index 7 + 4 = 11, entry 108, 54 Mbps. The receive word has its
// high half set, which must not change the 11 Mbps of CCK MCS 3.
const station kLaptop{1,         {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {-65, -70, -128}, 3600, 7 | (1u << 13),
                      0xFFFF0003};
// 0x19 is MCS 9 with the bit for a second stream, so the transmit rate is 866 Mbps.
const station kPhone{0, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01}, {-40, -41, -42},
                     5, kVht | kSgi | width(2) | 0x19,        3};
// An RSSI of -95 lies below the scale and must give 0 percent.
const station kTv{2, {0x02, 0x00, 0x00, 0x00, 0x00, 0xff}, {-95, 0, 0}, 0, 0, 0};

// Each test gets a fresh device and driver, so configuration and recorded requests do not carry
// over.
class StationList : public ::testing::Test {
  protected:
    std::vector<wlan_sta_info> records() {
        std::vector<wlan_sta_info> out(WL_STA_RECORDS_MIN);
        // 7 is neither a radio's band nor the end mark, so a -1 or a band number found later was
        // written by the listing.
        for (wlan_sta_info& r : out) r.band = 7;
        get_assoc_wlan_mac_iface(out.data());
        return out;
    }
    // The vector starts zeroed, as get_all_assoc_mac asks of its caller, and so the first slot
    // that begins with a NUL ends the list.
    std::vector<std::string> slots(int len) {
        std::vector<char> buf(static_cast<size_t>(len) * WL_STA_RECORDS_MIN);
        get_all_assoc_mac(buf.data(), len);
        std::vector<std::string> out;
        for (size_t at = 0; at < buf.size() && buf[at] != '\0'; at += static_cast<size_t>(len))
            out.emplace_back(&buf[at]);
        return out;
    }

    platform::testing::device dev;
    fake_driver driver;
};

// With no station at all, the end mark must still be written, into the first record.
TEST_F(StationList, NoStationsGiveTheEndRecordAndNoSlots) {
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({})});
    EXPECT_EQ(records()[0].band, -1);
    EXPECT_TRUE(slots(18).empty());
}

TEST_F(StationList, BothRadiosRa0First) {
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({kLaptop, kTv})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({kPhone})});
    std::vector<wlan_sta_info> r = records();
    EXPECT_STREQ(r[0].mac, "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(r[0].band, 0);
    EXPECT_EQ(r[0].ap_index, 1u);
    EXPECT_EQ(r[0].rssi, -65);
    EXPECT_EQ(r[0].signal, 63u);
    EXPECT_EQ(r[0].rssi2, -128);
    EXPECT_EQ(r[0].tx_rate, 54u);
    EXPECT_EQ(r[0].link_rate, 54u);
    EXPECT_EQ(r[0].rx_rate, 11u);
    EXPECT_EQ(r[0].assoc_time, 3600u);
    EXPECT_EQ(r[0].phy_mode, 1);
    // kTv follows kLaptop because a radio's stations keep the order of the driver's table.
    EXPECT_EQ(r[1].signal, 0u);
    EXPECT_STREQ(r[2].mac, "DE:AD:BE:EF:00:01");
    EXPECT_EQ(r[2].band, 1);
    EXPECT_EQ(r[2].tx_rate, 866u);
    EXPECT_EQ(r[2].phy_mode, 4);
    EXPECT_EQ(r[2].signal, 100u);
    EXPECT_EQ(r[3].band, -1);
    // This lists both radios a second time; 18 bytes hold a whole MAC text with its terminator.
    EXPECT_EQ(slots(18),
              (std::vector<std::string>{"00:1A:2B:3C:4D:5E", "02:00:00:00:00:FF", "DE:AD:BE:EF:00:01"}));
    EXPECT_NE(dev.console.take().find("DE:AD:BE:EF:00:01 on rai0 ap 0"), std::string::npos);
}

// Twelve bytes leave eleven characters and the terminator, which cuts the text after its fourth
// byte pair. The second station still starts at offset 12.
TEST_F(StationList, ASlotOfTwelveHoldsElevenCharacters) {
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({kLaptop})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({kPhone})});
    EXPECT_EQ(slots(12), (std::vector<std::string>{"00:1A:2B:3C", "DE:AD:BE:EF"}));
}

// The three settings bridged() reads, and the MAC texts that must remain in the listing.
struct BridgeCase {
    const char* what;
    const char* bridge_enable;
    const char* vlan_enable;
    const char* groups;
    std::vector<std::string> listed;
};

// The text of kLaptop, which the bridge tests place on ra0.
const char kBoth[] = "00:1A:2B:3C:4D:5E";
// The text of kPhone, which they place on rai0.
const char kFive[] = "DE:AD:BE:EF:00:01";

// Combines the fixture's helpers with the case parameter, hence the two bases.
class BridgedRadios : public StationList, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgedRadios, ARadioInABridgedGroupIsLeftOut) {
    const BridgeCase& c = GetParam();
    dev.set_cfg("vlan_bridge_enable", c.bridge_enable);
    dev.set_cfg("vlan_enable", c.vlan_enable);
    dev.set_cfg("vlan_tag_group", c.groups);
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({kLaptop})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({kPhone})});
    EXPECT_EQ(slots(18), c.listed);
}

// Groups are separated by the byte \x01. The literal is split right after it because a hex escape
// takes in as many hex digits as follow, so a 1 written directly behind it would become part of
// the escape. In the last case the first group has an empty name, and the group behind it must
// then have no effect.
const BridgeCase kBridges[] = {
    {"ra0_bridged",
     "1",
     "1",
     "1:1:Internet:10:0:00000000\x01"
     "1:0:iptv:20:5:00001000",
     {kFive}},
    {"rai0_bridged", "1", "1", "1:0:iptv:20:5:00000100", {kBoth}},
    {"both_bridged", "1", "1", "1:0:iptv:20:5:00001100", {}},
    {"internet_group_does_not_bridge", "1", "1", "1:1:Internet:10:0:00001100", {kBoth, kFive}},
    {"bridging_off", "0", "1", "1:0:iptv:20:5:00001000", {kBoth, kFive}},
    {"vlan_off", "1", "0", "1:0:iptv:20:5:00001000", {kBoth, kFive}},
    {"group_after_a_parse_error_ignored",
     "1",
     "1",
     "1:1::10:0:0\x01"
     "1:0:iptv:20:5:00001000",
     {kBoth, kFive}},
};

INSTANTIATE_TEST_SUITE_P(Cases, BridgedRadios, ::testing::ValuesIn(kBridges), sys::testing::case_name());

// A refused request counts as zero stations, so the rai0 station moves up to the first record
// instead of leaving a gap.
TEST_F(StationList, AFailingRadioDropsOnlyItsOwnStations) {
    driver.fail("ra0", wifi_driver::kMacTable, 0);
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({kPhone})});
    std::vector<wlan_sta_info> r = records();
    EXPECT_STREQ(r[0].mac, kFive);
    EXPECT_EQ(r[1].band, -1);
    EXPECT_NE(dev.console.take().find("ioctl -> RTPRIV_IOCTL_GET_MAC_TABLE_STRUCT failed!\n"),
              std::string::npos);
}

// Both counts, one far too large and one too large by a single entry, must be cut to 116. That
// fills records 0 to 231 and leaves 232, the last of the 233, for the end mark.
TEST_F(StationList, ACountPastTheTableReadsOnlyWhatTheTableHolds) {
    std::vector<station> full(WL_MAC_TABLE_ENTRIES, kTv);
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table(full, 5000)});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table(full, 117)});
    std::vector<wlan_sta_info> r = records();
    EXPECT_EQ(r[2 * WL_MAC_TABLE_ENTRIES - 1].band, 1);
    EXPECT_EQ(r[2 * WL_MAC_TABLE_ENTRIES].band, -1);
}

// Three records take two stations and the end mark, so the rai0 station is dropped and the fourth
// record keeps its 9.
TEST_F(StationList, TheCallersCapacityHoldsTheEndRecord) {
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({kLaptop, kTv})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({kPhone})});
    std::vector<wlan_sta_info> r(4);
    r[3].band = 9;  // past the capacity given
    wlhelp::list_stations(std::span(r.data(), 3), {}, 0);
    EXPECT_EQ(r[1].band, 0);
    EXPECT_EQ(r[2].band, -1);
    EXPECT_EQ(r[3].band, 9);
    // 53 bytes are one short of three slots of 18, so the third station is left out whole rather
    // than cut, and the byte at 36 keeps its 'x'.
    std::vector<char> slots(18 * 2 + 17, 'x');
    wlhelp::list_stations({}, slots, 18);
    EXPECT_STREQ(&slots[18], "02:00:00:00:00:FF");
    EXPECT_EQ(slots[36], 'x');
}

TEST_F(StationList, RequestsTheTableOfEachRadioIntoTheWholeBuffer) {
    driver.answer("ra0", wifi_driver::kMacTable, 0, {mac_table({})});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {mac_table({})});
    records();
    // An ASSERT, because the lines below index the requests; it also shows that one listing asks
    // each radio once.
    ASSERT_EQ(driver.requests.size(), 2u);
    EXPECT_EQ(driver.requests[0].ifname, "ra0");
    EXPECT_EQ(driver.requests[1].ifname, "rai0");
    // The request must span the full table, since the driver may fill all 116 entries.
    EXPECT_EQ(driver.requests[1].sent.size(), size_t{WL_MAC_TABLE_SIZE});
}

}  // namespace
