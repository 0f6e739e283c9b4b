// The driver's station table of both radios and the decoding of its rate words.
#include "libwlhelp/stations.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "platform/store/store.h"
#include "platform/wifidrv/wifi_driver.h"

extern "C" {

// The segment order is tied to the offsets in getRate: HT starts at index 16, with 24 entries per
// width step and 48 for the short guard interval, and the VHT bases are 112, 121, 131 and 170.
// Adding or removing an entry shifts the segments after it, so those offsets must change too. For
// HT, getRate adds only mcs % 8 and multiplies by the stream count itself.
const int MCSMappingRateTable[MCS_RATE_TABLE_SIZE] = {
    2,   4,   11,  22,                                                                    // CCK
    12,  18,  24,  36,  48,  72,   96,   108,                                             // OFDM
    109, 110, 111, 112,                                                                   // never looked up
    13,  26,  39,  52,  78,  104,  117,  130,  26,   52,   78,  104, 156, 208, 234, 260,  // HT 20 MHz
    39,  78,  117, 156, 234, 312,  351,  390,                                             //
    27,  54,  81,  108, 162, 216,  243,  270,  54,   108,  162, 216, 324, 432, 486, 540,  // HT 40 MHz
    81,  162, 243, 324, 486, 648,  729,  810,                                             //
    14,  29,  43,  57,  87,  115,  130,  144,  29,   59,   87,  115, 173, 230, 260, 288,  // HT 20 MHz SGI
    43,  87,  130, 173, 260, 317,  390,  433,                                             //
    30,  60,  90,  120, 180, 240,  270,  300,  60,   120,  180, 240, 360, 480, 540, 600,  // HT 40 MHz SGI
    90,  180, 270, 360, 540, 720,  810,  900,                                             //
    13,  26,  39,  52,  78,  104,  117,  130,  156,                                       // VHT 20 MHz
    27,  54,  81,  108, 162, 216,  243,  270,  324,  360,                                 // VHT 40 MHz
    59,  117, 176, 234, 351, 468,  527,  585,  702,  780,                                 // VHT 80 MHz
    14,  29,  43,  57,  87,  115,  130,  144,  173,                                       // VHT 20 MHz SGI
    30,  60,  90,  120, 180, 240,  270,  300,  360,  400,                                 // VHT 40 MHz SGI
    65,  130, 195, 260, 390, 520,  585,  650,  780,  867,                                 // VHT 80 MHz SGI
    118, 234, 352, 468, 702, 936,  1054, 1170, 1404, 1560,                                // VHT 160 MHz
    130, 260, 390, 520, 780, 1040, 1170, 1300, 1560, 1734,                                // VHT 160 MHz SGI
    0,   1,   2,   3,   4,   5,    6,    7,    8,    9,    10,  11,  12,  13,  14,  15,
    16,  // never looked up
    17,  18,  19,  20,  21,  22,   23,   24,   25,   26,   27,  28,  29,  30,  31,  32,
    33,  //
    34,  35,  36,  37,
};

// Holds one radio's answer at a time: read_table clears and refills it, so a pointer to an entry
// is good only until the next radio is read.
unsigned char wl_mac_table[WL_MAC_TABLE_SIZE];

}  // extern "C"

namespace {

// One entry of the driver's table (offsets within its 40 bytes).
constexpr size_t kEntrySize = 40;
constexpr size_t kEntriesAt = 4;
constexpr size_t kMacAt = 1;
// Three consecutive signed bytes, one per chain.
constexpr size_t kRssiAt = 10;
constexpr size_t kConnectedAt = 16;
constexpr size_t kTxRateAt = 20;
// Read as 32 bits, while the transmit word is read as 16; getRate uses the low half of either.
constexpr size_t kRxRateAt = 24;
// 4 + 116 * 40 = 4644, so an entry index below WL_MAC_TABLE_ENTRIES stays inside the buffer.
static_assert(kEntriesAt + WL_MAC_TABLE_ENTRIES * kEntrySize == WL_MAC_TABLE_SIZE);

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. The top
// byte is widened to unsigned first, which keeps it out of an int's sign bit.
uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct radio {
    int band;
    const char* ifname;
    size_t vlan_port;  // the main SSID's character in a VLAN group's ports text
};

// The positions count from 0: ports "00001000" puts ra0 in the group, "00000100" puts rai0 in it.
constexpr radio kRadios[] = {{0, "ra0", 4}, {1, "rai0", 5}};

// A radio that belongs to a bridged VLAN group carries no stations of its own here.
bool bridged(const radio& r) {
    // Both switches must be on before the group list counts; with either off the radio is listed.
    if (!store::cfg_first_is_1("vlan_bridge_enable") || !store::cfg_first_is_1("vlan_enable")) return false;
    // Zeroed so that an entry the parser does not fill reads as valid == 0 and ends the scan
    // below.
    vlan_group groups[VLAN_GROUP_MAX]{};
    get_vlan_group(store::cfg("vlan_tag_group").c_str(), groups);
    for (const vlan_group& g : groups) {
        if (g.valid == 0) break;
        // Only a group of type 0 takes the radio off the list; a '1' at its position in a group of
        // another type does not.
        if (g.type == 0 && g.ports[r.vlan_port] == '1') return true;
    }
    return false;
}

// The radio's entry count, at most what the table holds; 0 when the driver refuses.
size_t read_table(const radio& r) {
    // Keeps the previous radio's entries from showing through when this answer fills less of the
    // buffer.
    std::memset(wl_mac_table, 0, sizeof wl_mac_table);
    wifi_driver::request req{.ifname = r.ifname, .cmd = wifi_driver::kMacTable, .data = wl_mac_table};
    if (wifi_driver::issue(req) < 0) {
        console_printf(true, "ioctl -> RTPRIV_IOCTL_GET_MAC_TABLE_STRUCT failed!\n");
        return 0;
    }
    // The count bounds the entry loop in list_stations, so a driver answer of 5000 is cut to 116
    // here.
    return std::min<size_t>(le32(wl_mac_table), WL_MAC_TABLE_ENTRIES);
}

// The full text needs 18 bytes, the terminator included; a smaller size cuts it.
void format_mac(const unsigned char* mac, char* out, size_t size) {
    std::snprintf(out, size, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void fill_record(const radio& r, const unsigned char* e, wlan_sta_info& s) {
    format_mac(e + kMacAt, s.mac, sizeof s.mac);
    s.band = r.band;
    s.ap_index = e[0];
    // The cast restores the sign: the byte 0xBF is -65 dBm.
    s.rssi0 = static_cast<signed char>(e[kRssiAt]);
    s.rssi1 = static_cast<signed char>(e[kRssiAt + 1]);
    s.rssi2 = static_cast<signed char>(e[kRssiAt + 2]);
    s.rssi = s.rssi0;
    s.signal = wlhelp::signal_percent(s.rssi);
    uint16_t tx = le16(e + kTxRateAt);
    getRate(tx, &s.tx_rate);
    getRate(le32(e + kRxRateAt), &s.rx_rate);
    s.link_rate = s.tx_rate;
    s.idle = 0;
    s.assoc_time = le32(e + kConnectedAt);
    // The same three top bits getRate takes as the mode, so a word of 0x8000 gives 4.
    s.phy_mode = static_cast<unsigned char>(tx >> 13);
    console_printf(true, "%s: band=%d signal=%u%% rssi=%d/%d/%d tx=%uM rx=%uM phy=%u assoc=%us\n", s.mac,
                   s.band, s.signal, s.rssi0, s.rssi1, s.rssi2, s.tx_rate, s.rx_rate, s.phy_mode,
                   s.assoc_time);
}

}  // namespace

namespace wlhelp {

unsigned signal_percent(int rssi) {
    double r = rssi;
    if (r >= -50) return 100;
    if (r >= -80) return static_cast<unsigned>((r + 80) * 2.6 + 24);
    if (r >= -90) return static_cast<unsigned>((r + 90) * 2.6);
    return 0;
}

// Records and slots are filled in one pass but counted separately, so a station dropped from one
// can still enter the other. Each radio's entries are used up before the next read_table
// overwrites the shared buffer.
void list_stations(std::span<wlan_sta_info> records, std::span<char> slots, int len) {
    size_t record = 0;
    size_t slot = 0;
    for (const radio& r : kRadios) {
        if (bridged(r)) continue;
        size_t count = read_table(r);
        for (size_t k = 0; k < count; ++k) {
            const unsigned char* e = wl_mac_table + kEntriesAt + k * kEntrySize;
            char mac[20];
            format_mac(e + kMacAt, mac, sizeof mac);
            console_printf(true, "%s on %s ap %u: tx 0x%04x rx 0x%08x\n", mac, r.ifname, e[0],
                           le16(e + kTxRateAt), le32(e + kRxRateAt));
            // The + 1 keeps one record free for the end mark, and makes the test fail for an empty
            // span.
            if (record + 1 < records.size()) fill_record(r, e, records[record++]);
            // len is tested first because a negative value would become huge as a size_t.
            if (len > 0 && (slot + 1) * static_cast<size_t>(len) <= slots.size()) {
                std::snprintf(slots.data() + slot * len, static_cast<size_t>(len), "%s", mac);
                ++slot;
            }
        }
    }
    // With a non-empty span, record never passes the last index, so the end mark is written even
    // when no station was found or a radio failed.
    if (record < records.size()) records[record].band = -1;
}

}  // namespace wlhelp

extern "C" {

int getRate(unsigned int word, unsigned int* rate) {
    unsigned w = word & 0xFFFF;
    unsigned mode = w >> 13;
    unsigned mcs = w & 0x3F;
    unsigned sgi = (w >> 9) & 1;
    unsigned width = (w >> 7) & 3;
    unsigned streams = 0;
    unsigned index;
    if (mode == 0) {
        index = mcs;
    } else if (mode == 1) {
        index = mcs + 4;
    } else if (mode <= 3) {
        streams = mcs / 8 + 1;
        // HT MCS 15 at 40 MHz with short guard interval gives 16 + 24 + 48 + 7 = 95, whose entry
        // 300 is 150 Mbps, times 2 streams.
        index = 16 + width * 24 + sgi * 48 + mcs % 8;
    } else {
        streams = (mcs >> 4) + 1;
        constexpr unsigned kVhtBase[] = {112, 121, 131, 170};
        // In VHT words the low four bits are the MCS and the bits above them the stream count less
        // one. The largest index a word can produce is 15 + 170 + 10 = 195, still inside the
        // table.
        index = (mcs & 15) + kVhtBase[width] + sgi * (width == 3 ? 10 : 29);
    }
    // Halving comes before the multiplication, so a lost half counts once per stream: 867 becomes
    // 433, and two streams give 866.
    unsigned mbps = static_cast<unsigned>(MCSMappingRateTable[index]) / 2;
    *rate = streams == 0 ? mbps : mbps * streams;
    return static_cast<int>(streams);
}

int get_all_assoc_mac(char* buf, int len) {
    // A len of zero or less gives an empty span here, so nothing is written to buf.
    size_t width = len > 0 ? static_cast<size_t>(len) : 0;
    wlhelp::list_stations({}, {buf, buf != nullptr ? width * WL_STA_RECORDS_MIN : 0}, len);
    return 0;
}

int get_assoc_wlan_mac_iface(wlan_sta_info* stations) {
    // WL_STA_RECORDS_MIN is two full radios of 116 stations plus the end record, so a caller with
    // that many loses none.
    wlhelp::list_stations({stations, stations != nullptr ? size_t{WL_STA_RECORDS_MIN} : 0}, {}, 0);
    return 0;
}

int get_wl_device_iface(wlan_sta_info* stations) {
    return get_assoc_wlan_mac_iface(stations);
}

}  // extern "C"
