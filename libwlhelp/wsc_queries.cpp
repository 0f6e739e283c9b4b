// Thin queries of the driver's WSC state, each one private request on the radio's interface.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/log.h"
#include "libwlhelp/wlhelp.h"
#include "libwlhelp/wsc.h"
#include "platform/wifidrv/wifi_driver.h"

namespace {

// OIDs of the 0x8BEE query.
constexpr uint16_t kOidProfile = 0x0750;
constexpr uint16_t kOidStatus = 0x0751;
constexpr uint16_t kOidApPin = 0x0752;
constexpr uint16_t kOidPeerInfo = 0x075C;
constexpr uint16_t kOidSetupLock = 0x0764;
constexpr uint16_t kOidRecomWidth = 0x0765;

// The OID travels in the request's flags while cmd stays kOidQuery, and buf is the memory the
// answer is written into, so it must hold len bytes. A null ifname is sent as an empty name. The
// result of issue is passed on as it is; the helpers below take a negative one as failure.
int oid_query(uint16_t oid, int socket, const char* ifname, void* buf, size_t len) {
    wifi_driver::request r{.ifname = ifname != nullptr ? ifname : "",
                           .cmd = wifi_driver::kOidQuery,
                           .flags = oid,
                           .data = {static_cast<uint8_t*>(buf), len},
                           .socket = socket};
    return wifi_driver::issue(r);
}

// A 32-bit answer; 0 after "ioctl error" when the driver refuses.
uint32_t word_query(uint16_t oid, const char* ifname) {
    uint32_t value = 0;
    if (oid_query(oid, -1, ifname, &value, sizeof value) < 0) {
        console_printf(true, "ioctl error\n");
        return 0;
    }
    // The four bytes are read in the machine's own order: on a little-endian one 4e 61 bc 00 gives
    // 0x00bc614e, which is 12345678.
    return value;
}

// Unlike word_query this prints nothing on failure, and a refused query gives the same 0 as a
// driver that answers 0.
int byte_query(uint16_t oid, const char* ifname) {
    unsigned char value = 0;
    return oid_query(oid, -1, ifname, &value, 1) < 0 ? 0 : value;
}

// The caller's buffer must hold len bytes. `what` is the public function's name, printed so that
// the console line tells which query failed.
int buffer_query(uint16_t oid, const char* what, const char* ifname, void* buf, size_t len) {
    if (oid_query(oid, -1, ifname, buf, len) < 0) {
        // errno is read here as an argument, before console_printf runs, so no other call may come
        // between the failed request and this line.
        console_printf(true, "ioctl error, %s:%s\n", what, std::strerror(errno));
        return -1;
    }
    return 0;
}

struct status_text {
    int code;
    const char* text;
};

// Codes jump from 39 to 257, so an entry's position is not its code: 257 sits at index 40. Codes
// above 255 also need the 32-bit query, since 265 cut to one byte would read as 9.
constexpr status_text kStatusTexts[] = {
    {0, "Not used"},
    {1, "Idle"},
    {2, "WSC Fail(Ignore this if Intel/Marvell registrar used)"},
    {3, "Start WSC Process"},
    {4, "Received EAPOL-Start"},
    {5, "Sending EAP-Req(ID)"},
    {6, "Receive EAP-Rsp(ID)"},
    {7, "Receive EAP-Req with wrong WSC SMI Vendor Id"},
    {8, "Receive EAPReq with wrong WSC Vendor Type"},
    {9, "Sending EAP-Req(WSC_START)"},
    {10, "Send M1"},
    {11, "Received M1"},
    {12, "Send M2"},
    {13, "Received M2"},
    {14, "Received M2D"},
    {15, "Send M3"},
    {16, "Received M3"},
    {17, "Send M4"},
    {18, "Received M4"},
    {19, "Send M5"},
    {20, "Received M5"},
    {21, "Send M6"},
    {22, "Received M6"},
    {23, "Send M7"},
    {24, "Received M7"},
    {25, "Send M8"},
    {26, "Received M8"},
    {27, "Processing EAP Response (ACK)"},
    {28, "Processing EAP Request (Done)"},
    {29, "Processing EAP Response (Done)"},
    {30, "Sending EAP-Fail"},
    {31, "WSC_ERROR_HASH_FAIL"},
    {32, "WSC_ERROR_HMAC_FAIL"},
    {33, "WSC_ERROR_DEV_PWD_AUTH_FAIL"},
    {34, "Configured"},
    {35, "SCAN AP"},
    {36, "EAPOL START SENT"},
    {37, "WSC_EAP_RSP_DONE_SENT"},
    {38, "WAIT PINCODE"},
    {39, "WSC_START_ASSOC"},
    {257, "PBC:TOO MANY AP"},
    {258, "PBC:NO AP"},
    {259, "EAP_FAIL_RECEIVED"},
    {260, "EAP_NONCE_MISMATCH"},
    {261, "EAP_INVALID_DATA"},
    {262, "PASSWORD_MISMATCH"},
    {263, "EAP_REQ_WRONG_SMI"},
    {264, "EAP_REQ_WRONG_VENDOR_TYPE"},
    {265, "PBC_SESSION_OVERLAP"},
};

}  // namespace

namespace wlhelp {

std::string volatile_get(const char* key) {
    // A missing key and one stored empty both come back as "". The temporary string lives until
    // the whole expression ends, so its pointer stays valid during the call.
    return store::taken(nvram_get_func(key, std::string(store::kVolatile).c_str())).value_or("");
}

}  // namespace wlhelp

extern "C" {

int ap_oid_query_info(unsigned long oid, int socket_id, const char* ifname, void* ptr,
                      unsigned long ptr_length) {
    // Only the low 16 bits of the OID are kept, so 0x10751 would ask for 0x0751.
    return oid_query(static_cast<uint16_t>(oid), socket_id, ifname, ptr, ptr_length);
}

int getWscStatus(const char* ifname) {
    // A failed query returns 0, which getWscStatusStr shows as "Not used".
    return static_cast<int>(word_query(kOidStatus, ifname));
}

unsigned int getAPPIN(const char* ifname) {
    return word_query(kOidApPin, ifname);
}

int getSetupLock(const char* ifname) {
    return byte_query(kOidSetupLock, ifname);
}

int getRecomWidth(const char* ifname) {
    return byte_query(kOidRecomWidth, ifname);
}

int getWscProfile(const char* ifname, void* profile) {
    // No length is taken from the caller, so profile must have room for WSC_PROFILE_SIZE bytes.
    return buffer_query(kOidProfile, "getWscProfile", ifname, profile, WSC_PROFILE_SIZE);
}

int getWscProfile_new(const char* ifname, void* profile) {
    return getWscProfile(ifname, profile);
}

int getWscPeerInfoOnRunning(const char* ifname, void* info) {
    return buffer_query(kOidPeerInfo, "getWscPeerInfoOnRunning", ifname, info, WSC_PEER_INFO_SIZE);
}

int getCurrentWscProfile(const char* ifname, void* buf, int len) {
    // This also keeps a negative len from turning into a huge size_t in the calls below.
    if (buf == nullptr || len <= 0) return 0;
    static constexpr char kCommand[] = "get_wsc_profile";
    std::memset(buf, 0, static_cast<size_t>(len));
    // The text is 16 bytes with its terminator; the smaller size wins, so a shorter buffer gets a
    // cut command instead of a write past its end. The request still spans all len bytes, zeros
    // after the text.
    std::memcpy(buf, kCommand, std::min(sizeof kCommand, static_cast<size_t>(len)));
    wifi_driver::request r{.ifname = ifname != nullptr ? ifname : "",
                           .cmd = wifi_driver::kSetCommand,
                           .data = {static_cast<uint8_t*>(buf), static_cast<size_t>(len)}};
    wifi_driver::issue(r);
    return 0;
}

// The returned text is a string literal, valid for the whole run and not to be freed.
const char* getWscStatusStr(int status) {
    for (const status_text& s : kStatusTexts)
        if (s.code == status) return s.text;
    return "Unknown";
}

int get_wsc_status(void) {
    std::string value = wlhelp::volatile_get("wps_proc_status");
    // Only the first character counts: "12" gives 1, and ':' follows '9' in ASCII, so it gives 10.
    // A letter such as 'a' gives 49, which the range check below turns into 0.
    int digit = value.empty() ? 0 : value[0] - '0';
    return digit >= 0 && digit <= 10 ? digit : 0;
}

}  // extern "C"
