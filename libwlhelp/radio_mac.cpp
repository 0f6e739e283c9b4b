// The radios' MAC addresses in their EEPROM images, and the driver's version text.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr long kRai0Image = 0x8000;
constexpr size_t kImageHead = 32;
constexpr size_t kMacAt = 4;
constexpr size_t kMacText = 17;
constexpr uint16_t kOidDriverVersion = 0x0608;

// The first 17 characters are "XX:XX:XX:XX:XX:XX" in hex digits of either case (a shorter text
// fails at its NUL); only such a text may reach the driver's EEPROM command line.
bool mac_text(const char* text) {
    for (size_t i = 0; i < kMacText; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2 ? c != ':' : std::isxdigit(c) == 0) return false;
    }
    return true;
}

// The first bytes of the radio's image; false when they cannot all be read.
bool read_image_head(const char* ifname, unsigned char (&head)[kImageHead]) {
    FILE* f = sys::fopen(vendor_path(vendor_file::mtdblock16), "rb");
    if (f == nullptr) {
        std::perror("fopen");
        return false;
    }
    bool whole = (std::strcmp(ifname, "rai0") != 0 || std::fseek(f, kRai0Image, SEEK_SET) == 0) &&
                 std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    if (!whole) console_printf(true, "%s: the EEPROM image is shorter than its MAC address\n", ifname);
    return whole;
}

// Each word holds two MAC bytes, the first in its low byte: "AA:BB" is written as BBAA, the digits
// as the wanted text has them.
void write_mac_words(const char* ifname, const char* wanted) {
    SYSTEM("/sbin/ifconfig %s up", ifname);
    for (int word = 0; word < 3; ++word) {
        const char* pair = wanted + 6 * word;
        SYSTEM("/sbin/iwpriv %s e2p %d=%c%c%c%c", ifname, 4 + 2 * word, pair[3], pair[4], pair[0], pair[1]);
    }
}

}  // namespace

extern "C" {

int set_ralink_wifi_mac(const char* ifname, const char* wanted) {
    unsigned char head[kImageHead];
    if (!read_image_head(ifname, head)) return -1;
    const unsigned char* m = head + kMacAt;
    char current[kMacText + 1];
    std::snprintf(current, sizeof current, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    console_printf(true, "chip id %02X%02X, MAC %s, wanted %s\n", head[1], head[0], current,
                   wanted != nullptr ? visible(wanted, 32).c_str() : "(none)");
    if (wanted == nullptr || strncasecmp(wanted, current, kMacText) == 0) {
        console_printf(true, "no update!\n");
        sys::sleep(1);
        return 0;
    }
    if (!mac_text(wanted)) {
        console_printf(true, "%s: refused MAC address \"%s\", the EEPROM is left as it is\n", ifname,
                       visible(wanted, 32).c_str());
        return 0;
    }
    console_printf(true, "updating MAC address...\n");
    sys::sleep(1);
    console_printf(true, "Use E2P commands to change MAC address:\n");
    write_mac_words(ifname, wanted);
    return 1;
}

int GetWifiDriverVersion(int band, char* version) {
    char text[16] = {};
    if (ap_oid_query_info(kOidDriverVersion, -1, band == 0 ? "ra0" : "rai0", text, sizeof text) < 0) {
        std::strcpy(version, "N/A");
        return 0;
    }
    std::memcpy(version, text, sizeof text);
    version[sizeof text] = '\0';
    return 0;
}

}  // extern "C"
