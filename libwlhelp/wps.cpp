// WPS: the UUID the radios announce, the configured WPS mode, the WSC loop that follows a session
// to its end, and the write-back of the credentials an outside registrar handed over.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wifi_security_codes.h"
#include "libwlhelp/wlhelp.h"
#include "libwlhelp/wsc.h"
#include "platform/wifidrv/wifi_driver.h"

namespace {

constexpr uint16_t kOidSetUuid = 0x8753;  // the UUID OID 0x0753 with the set bit

// Results of the WSC loop.
constexpr int kPinRejected = 1;
// These results share numbers with the status codes below: 2 is success here but kFail there, and
// 3 is a timeout here but kStart there. Keep the two sets apart when comparing.
constexpr int kSuccess = 2;
constexpr int kTimeout = 3;
constexpr int kOverlap = 8;

// Status codes the loop acts on.
constexpr int kStart = 3;
constexpr int kConfigured = 34;
constexpr int kFail = 2;
constexpr int kDevPwdAuthFail = 33;
constexpr int kSendM2 = 12;
constexpr int kSendM7 = 23;
constexpr int kPbcOverlap = 265;

// The session limit is 240 rounds of 500 ms, counted again from zero once the start status is
// seen.
constexpr unsigned kRoundMs = 500;
constexpr unsigned kSessionMs = 120000;

const char* radio_ifname(int band) {
    return band == 1 ? "rai0" : "ra0";
}

void set_uuid(const char* ifname, void* data, size_t len) {
    wifi_driver::issue({.ifname = ifname,
                        .cmd = wifi_driver::kOidQuery,
                        .flags = kOidSetUuid,
                        .data = {static_cast<uint8_t*>(data), len}});
}

// ---- the received profile (offsets within the 936 bytes) ----

constexpr size_t kSsidAt = 12, kSsidMax = 32;
// Both are two-byte little-endian fields directly behind the SSID field, which ends at 12 + 32 =
// 44.
constexpr size_t kAuthAt = 44, kEncAt = 46;
// The key field runs from 48 up to its length at 112, so a key of 64 bytes has no room for a
// terminating NUL.
constexpr size_t kKeyAt = 48, kKeyMax = 64, kKeyLenAt = 112;
constexpr size_t kPeerMacAt = 114, kKeyIndexAt = 120;

constexpr uint16_t kAuthOpen = 0x0001, kAuthWpaPsk = 0x0002, kAuthShared = 0x0004, kAuthWpa = 0x0008,
                   kAuthWpa2 = 0x0010, kAuthWpa2Psk = 0x0020, kAuthWpaWpa2Psk = 0x0022;
constexpr uint16_t kEncNone = 0x0001, kEncWep = 0x0002, kEncTkip = 0x0004, kEncAes = 0x0008,
                   kEncTkipAes = 0x000C;

// Assembles the value byte by byte, which works at odd offsets and on either host byte order: the
// bytes 22 00 give 0x0022.
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct credential {
    std::string ssid;  // within its field
    uint16_t auth;
    uint16_t enc;
    // May contain NUL bytes, so its size counts and not its C string length.
    std::string key;  // the key-length bytes of its field
    unsigned key_index;
};

// The driver's lengths are bounded by the fields: a 32-byte SSID without a NUL is taken whole, and
// a claimed key length of 300 is reduced to 64.
credential credential_of(const unsigned char* profile) {
    const char* ssid = reinterpret_cast<const char*>(profile + kSsidAt);
    size_t key_len = std::min<size_t>(le16(profile + kKeyLenAt), kKeyMax);
    return {std::string(ssid, strnlen(ssid, kSsidMax)), le16(profile + kAuthAt), le16(profile + kEncAt),
            std::string(reinterpret_cast<const char*>(profile + kKeyAt), key_len), profile[kKeyIndexAt]};
}

// Raw WEP keys have 5 or 13 bytes; keys of other lengths, such as 10 or 26 hex digits, are taken
// as text.
bool hex_wep_key(const credential& c) {
    return c.key.size() == 5 || c.key.size() == 13;
}

// The key as it goes into the store, and whether it is stored as the registrar sent it.
bool key_stored_as_is(const credential& c) {
    // A raw WEP key is turned into hex digits before it is stored, so control bytes in it are
    // harmless to the line format and need no check.
    if (c.enc == kEncWep) return !hex_wep_key(c);
    return c.enc == kEncTkip || c.enc == kEncAes || c.enc == kEncTkipAes;
}

bool has_control(std::string_view text) {
    // The unsigned type matters: with a signed char, bytes from 0x80 up would compare below 0x20
    // and an SSID in UTF-8 would be refused. NUL counts as a control character.
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7F) return true;
    return false;
}

std::string other_band_ssid(const std::string& ssid, int band, bool swap_prefix) {
    std::string_view from = band == 1 ? "QRVL-5G_" : "QRVL-2.4G_";
    std::string_view to = band == 1 ? "QRVL-2.4G_" : "QRVL-5G_";
    std::string out;
    if (swap_prefix && ssid.starts_with(from)) {
        out = std::string(to) + ssid.substr(from.size());
    } else {
        // Leaves room for the suffix within 32 characters: 27 + 5 for "-2.4G" and 29 + 3 for
        // "-5G".
        size_t keep = band == 1 ? 27 : 29;
        out = ssid.substr(0, ssid.size() > keep ? keep : ssid.size()) + (band == 1 ? "-2.4G" : "-5G");
    }
    // Matters for the prefix swap from 5G to 2.4G, which makes the name two characters longer.
    return out.substr(0, kSsidMax);
}

const char* security_of_auth(uint16_t auth) {
    switch (auth) {
        case kAuthWpaPsk:
            return wifi_security::kWpaPskTkip;
        case kAuthWpa:
            return wifi_security::kWpaTkip;
        case kAuthWpa2:
            return wifi_security::kWpa2Aes;
        case kAuthWpa2Psk:
            return wifi_security::kWpa2PskAes;
        case kAuthWpaWpa2Psk:
            return wifi_security::kWpaWpa2Psk;
        // Authentication alone cannot tell open from WEP, so null leaves the mode to store_keys(),
        // which decides by the encryption.
        case kAuthOpen:
        case kAuthShared:
            return nullptr;
        default:
            console_printf(true, "wsc_det: Warning: can't get valid authmode\n.");
            return nullptr;
    }
}

void store_wep_key(const credential& c) {
    std::string text;
    if (hex_wep_key(c)) {
        char hex[3];
        for (unsigned char b : c.key) {
            // Two digits and the NUL fill the buffer. The five bytes "ab\x01de" become 6162016465.
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
    } else {
        text = c.key;
    }
    nvram_set_dual_band("wifi_wep_on", 1, wifi_security::kWep);
    // 13 raw bytes and 26 hex digits are the same key size, so both give 128.
    nvram_set_dual_band("wifi_key_len", 1, c.key.size() == 13 || c.key.size() == 26 ? "128" : "64");
    // An index outside 1 to 4 leaves the stored keys and the default index as they were; the mode
    // and key length are already written by then. It also guarantees a single digit for the name
    // below.
    if (c.key_index < 1 || c.key_index > 4) return;
    char key_name[] = "wifi_keyN";
    key_name[8] = static_cast<char>('0' + c.key_index);
    // With instance 1 the writer adds nothing for the first band and a 1 for the second, so index
    // 2 fills wifi_key2 and wifi_key21.
    nvram_set_dual_band(key_name, 1, text.c_str());
    char index[] = {static_cast<char>('0' + c.key_index), '\0'};
    nvram_set_dual_band("wifi_def_key", 1, index);
}

void store_keys(const credential& c) {
    switch (c.enc) {
        case kEncNone:
            nvram_set_dual_band("wifi_wep_on", 1, wifi_security::kOpen);
            nvram_set_dual_band("wifi_def_key", 1, "1");
            return;
        case kEncWep:
            return store_wep_key(c);
        case kEncTkip:
        case kEncAes:
        case kEncTkipAes:
            // c_str() would end at an embedded NUL; write_back() has already refused such a key.
            nvram_set_dual_band("wifi_psk_pwd", 1, c.key.c_str());
            nvram_set_dual_band("wifi_def_key", 1, "2");
            return;
        default:
            console_printf(true, "wps_det: Warning: can't get valid encryptype\n.");
            nvram_set_dual_band("wifi_wep_on", 1, wifi_security::kOpen);
            nvram_set_dual_band("wifi_def_key", 1, "1");
    }
}

int configured_state(const char* ifname) {
    unsigned char state[WSC_CONF_STATE_SIZE] = {};
    getCurrentWscProfile(ifname, state, sizeof state);
    return le16(state);
}

int write_back(int band, bool swap_prefix) {
    const char* ifname = radio_ifname(band);
    // Read before the restart below, because this value is put back on both radios at the end.
    int state = configured_state(ifname);
    unsigned char profile[WSC_PROFILE_SIZE] = {};
    getWscProfile(ifname, profile);
    credential c = credential_of(profile);
    // The registrar is outside the router: its SSID and key end up as lines of the driver profiles.
    if (has_control(c.ssid) || (key_stored_as_is(c) && has_control(c.key))) {
        console_printf(true,
                       "wsc: the registrar's credentials hold a control character; nothing is written\n");
        return 1;
    }
    int other = band == 1 ? 0 : 1;
    // Instance 1 adds no digit, so band 0 writes wifi_ssid and band 1 writes wifi_ssid1.
    nvram_set_idx_n("wifi_ssid", band, 1, c.ssid.c_str());
    nvram_set_idx_n("wifi_ssid", other, 1, other_band_ssid(c.ssid, band, swap_prefix).c_str());
    // The order of the mode writes counts: this one comes first, store_keys() may replace it for
    // open and WEP, and the mixed mode has the last word.
    if (const char* code = security_of_auth(c.auth)) nvram_set_dual_band("wifi_wep_on", 1, code);
    store_keys(c);
    // WPA-PSK with TKIP is kept as the mixed mode, as the web interface offers it.
    if (c.auth == kAuthWpaPsk && c.enc == kEncTkip)
        nvram_set_dual_band("wifi_wep_on", 1, wifi_security::kWpaWpa2Psk);
    const char* configured = state == 2 ? "1" : "0";
    nvram_set("wps_config_state", configured);
    nvram_set("wps_config_state1", configured);
    nvram_set("wps_state_change", "1");
    nvram_commit();
    // The radio restarted is the other one, whose SSID was derived here: credentials received on
    // band 1 restart 24g.
    SYSTEM(band == 1 ? "/sbin/rc wlan 24g restart" : "/sbin/rc wlan 5g restart");
    SYSTEM("iwpriv ra0 set WscConfStatus=%d", state);
    SYSTEM("iwpriv rai0 set WscConfStatus=%d", state);
    return 0;
}

bool either(int a, int b, int code) {
    return a == code || b == code;
}

// One session to its end; the result code.
int follow_session(int which) {
    // 0 follows ra0 alone, 1 follows rai0 alone, and 2 follows both with rai0 as the primary.
    const char* primary = which != 0 ? "rai0" : "ra0";
    const char* secondary = which != 0 ? "ra0" : "rai0";
    // Read once, before the loop, so the decision to write back rests on the state at the start of
    // the session.
    bool configured = store::cfg_first_is_1("wps_config_state");
    console_printf(true, "wsc: following the session on %s%s\n", primary, which == 2 ? " and ra0" : "");
    bool monitoring = false;
    unsigned elapsed = 0;
    for (;;) {
        int s1 = getWscStatus(primary);
        int s2 = which == 2 ? getWscStatus(secondary) : 0;
        console_printf(true, "wsc status %d %d\n", s1, s2);
        // Restarts the time limit once. A start status seen later does not extend the session.
        if (either(s1, s2, kStart) && !monitoring) {
            console_printf(true, "Start to monitor WSC Status...\n");
            monitoring = true;
            elapsed = 0;
        }
        sys::usleep(kRoundMs * 1000ULL);
        elapsed += kRoundMs;
        // Checked before the statuses are acted on, so a success read in round 240 still counts as
        // a timeout, while one in round 239 succeeds.
        if (elapsed >= kSessionMs) {
            console_printf(true, "WSC failed, Timeout\n");
            return kTimeout;
        }
        if (either(s1, s2, kConfigured)) {
            // With both radios followed, s1 belongs to rai0, so band 1 wins if both report the
            // configured status.
            int band = which == 2 ? (s1 == kConfigured ? 1 : 0) : which;
            // Band 0 swaps the default SSID prefix, band 1 appends a suffix. A router configured
            // beforehand keeps its settings.
            if (!configured) band == 0 ? mtk_wsc_profile_to_nvram(0) : mtk_wsc_profile_to_nvram_new(1);
            mkt_get_current_wps_info(band, band != 0);
            return kSuccess;
        }
        // While the push button method runs, these failures do not end the session; it goes on to
        // a success, an overlap or the timeout.
        if ((either(s1, s2, kDevPwdAuthFail) || either(s1, s2, kFail)) &&
            !store::first_is_1(wlhelp::volatile_get("wps_pbc_run"))) {
            std::fprintf(stderr, "Error occured. Is the PIN correct?\n");
            return kPinRejected;
        }
        // Skips the overlap test: when one radio is sending M2 or M7, an overlap on the other does
        // not end the session.
        if (either(s1, s2, kSendM2) || either(s1, s2, kSendM7)) continue;
        if (either(s1, s2, kPbcOverlap)) return kOverlap;
    }
}

}  // namespace

extern "C" {

int GenerateUUID(void) {
    std::srand(static_cast<unsigned>(sys::now()));
    unsigned r = static_cast<unsigned>(std::rand()) & 0xFFFF;
    // Stays all zero when ra0 has no MAC, since sscanf then converts nothing.
    unsigned char mac[6] = {};
    std::string text_mac = sys::interfaces().mac("ra0").value_or("");
    std::sscanf(text_mac.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &mac[0], &mac[1], &mac[2], &mac[3],
                &mac[4], &mac[5]);
    // Sets the top two bits to 10, the UUID variant, and keeps six random bits: the byte lies
    // between 0x80 and 0xBF.
    unsigned char seq_hi = static_cast<unsigned char>(0x80 | ((r >> 8) & 0x3F));
    unsigned char seq_lo = static_cast<unsigned char>(r & 0xFF);
    // The first eight bytes repeat the constants printed in both text forms below; change them
    // together or the forms name different UUIDs.
    unsigned char binary[16] = {0x38, 0x83, 0x30, 0x92, 0x30, 0x92, 0x18, 0x83, seq_hi, seq_lo};
    std::memcpy(binary + 10, mac, sizeof mac);
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", 0x38833092u, 0x3092u,
                  0x1883u, seq_hi, seq_lo, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    char hex[33];
    std::snprintf(hex, sizeof hex, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", 0x38833092u, 0x3092u,
                  0x1883u, seq_hi, seq_lo, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    for (const char* ifname : {"ra0", "rai0"}) {
        // The length 36 leaves out the terminating NUL.
        set_uuid(ifname, text, 36);
        set_uuid(ifname, binary, sizeof binary);
    }
    console_printf(true, "WPS UUID %s (%s)\n", text, hex);
    nvram_set("wifi_wsc_uuid_asc", text);
    return nvram_set("wifi_wsc_uuid_hex", hex);
}

// Gives 0 for off, 1 for 2.4 GHz alone, 2 for 5 GHz alone and 3 for both. A mode starting with d
// on either radio turns the whole result to 0.
int get_dv_wps_mode(void) {
    if (!store::cfg_first_is_1("wifi_btn_on")) return 0;
    if (!store::cfg_first_not_0("wifi_if_on") && !store::cfg_first_not_0("wifi_if_on1")) return 0;
    if (store::cfg("wps_mode")[0] == 'd' || store::cfg("wps_mode1")[0] == 'd') return 0;
    const bool on24 = store::cfg_first_is_1("wifi_if_on");
    if (on24 && store::cfg_first_is_1("wifi_if_on1")) return 3;
    return on24 ? 1 : 2;
}

int mtk_wsc_process(int which) {
    int result = follow_session(which);
    console_printf(true, "wsc result %d\n", result);
    // Holds the longest int, eleven characters with its sign, and the NUL.
    char text[12];
    std::snprintf(text, sizeof text, "%d", result);
    nvram_bcm_set("wps_proc_status", text);
    return result == kSuccess ? 0 : -1;
}

int mtk_wsc_profile_to_nvram(int band) {
    return write_back(band, true);
}

int mtk_wsc_profile_to_nvram_new(int band) {
    return write_back(band, false);
}

int mkt_get_current_wps_info(int band, int form) {
    const char* ifname = radio_ifname(band);
    int state = configured_state(ifname);
    unsigned char profile[WSC_PROFILE_SIZE] = {};
    // A nonzero form selects the other profile query; the peer's MAC is read from the same offset
    // either way.
    form != 0 ? getWscProfile_new(ifname, profile) : getWscProfile(ifname, profile);
    const unsigned char* m = profile + kPeerMacAt;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    console_printf(true, "wsc: configured state %d, peer %s\n", state, mac);
    nvram_bcm_set("wps_sta_mac", mac);
    char info[WSC_PEER_INFO_SIZE] = {};
    bool known = getWscPeerInfoOnRunning(ifname, info) == 0;
    // The temporary string lives until the call returns, so its pointer stays valid. The bound
    // covers a name that fills the buffer without a NUL, and a failed query clears the name of an
    // earlier peer.
    nvram_bcm_set("wps_sta_devname", known ? std::string(info, strnlen(info, sizeof info)).c_str() : "");
    return 0;
}

}  // extern "C"
