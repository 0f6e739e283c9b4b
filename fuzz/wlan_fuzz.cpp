// What the radios' driver, the EEPROM image, the DHCP server's lease file and the station-listing
// command hand the Wi-Fi helpers: the station table fills only the caller's records and slots, with
// MAC texts; a WPS registrar's profile is stored only without control characters and reaches no
// command; the EEPROM is rewritten only with a wanted MAC text, word by word; the association list
// holds MAC texts and dotted addresses.
#include <fuzzer/FuzzedDataProvider.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/quote.h"
#include "fuzz/fuzz_device.h"
#include "libwlhelp/udhcpd_lease.h"
#include "libwlhelp/wlhelp.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "platform/wifidrv/wifi_driver.h"
#include "platform/wifidrv/wifi_driver_testing.h"

namespace {

using wifi_driver::testing::bytes;

constexpr uint16_t kOidProfile = 0x0750;
constexpr uint16_t kOidPeerInfo = 0x075C;

// The length is drawn from the input before the bytes, so an answer may be empty or cut short.
// ConsumeBytes returns fewer bytes than asked once the input runs out.
bytes consume_bytes(FuzzedDataProvider& in, size_t most) {
    return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, most));
}

// Passes when check_mac accepts the text and the form it returns differs from the text in letter
// case at most.
bool upper_mac(const char* text) {
    std::optional<std::string> mac = check_mac(text);
    return mac && strcasecmp(mac->c_str(), text) == 0;
}

void check_station_table(FuzzedDataProvider& in) {
    wifi_driver::testing::fake_driver driver;
    // The cap can leave input for the second radio. The uncapped read must come last, since it
    // empties the provider.
    driver.answer("ra0", wifi_driver::kMacTable, 0, {consume_bytes(in, 12000)});
    driver.answer("rai0", wifi_driver::kMacTable, 0, {in.ConsumeRemainingBytes<uint8_t>()});

    // The guard lies directly behind the records, so a write just past the last one changes its
    // fill.
    struct {
        wlan_sta_info records[WL_STA_RECORDS_MIN];
        unsigned char guard[64];
    } out;
    // The fill covers the records too: an untouched record's band is neither 0, 1 nor -1, so a
    // list without its end mark aborts below.
    std::memset(&out, 0x5A, sizeof out);
    get_assoc_wlan_mac_iface(out.records);
    size_t end = 0;
    while (end < WL_STA_RECORDS_MIN && out.records[end].band != -1) {
        if ((out.records[end].band != 0 && out.records[end].band != 1) || !upper_mac(out.records[end].mac))
            std::abort();
        ++end;
    }
    // The end mark needs a record of its own, which leaves room for at most WL_STA_RECORDS_MIN - 1
    // stations.
    if (end == WL_STA_RECORDS_MIN) std::abort();
    for (unsigned char b : out.guard)
        if (b != 0x5A) std::abort();

    // A slot holds the 17 characters of a MAC text and its NUL, so slot 2 starts at byte 36.
    constexpr int kSlot = 18;
    std::vector<char> slots(kSlot * WL_STA_RECORDS_MIN + 64, '\0');
    get_all_assoc_mac(slots.data(), kSlot);
    // An empty slot ends the list. The NUL is looked for first because upper_mac reads the slot as
    // a C string.
    for (size_t at = 0; at < kSlot * WL_STA_RECORDS_MIN && slots[at] != '\0'; at += kSlot)
        if (std::memchr(&slots[at], '\0', kSlot) == nullptr || !upper_mac(&slots[at])) std::abort();
    for (size_t at = kSlot * WL_STA_RECORDS_MIN; at < slots.size(); ++at)
        if (slots[at] != '\0') std::abort();
}

// A restart command must match whole, so extra text after it fails. A status command may vary only
// in what follows the prefix, which must pass check_int with the bounds 0 and 65535.
bool fixed_wps_command(const std::string& command) {
    for (const char* fixed : {"/sbin/rc wlan 24g restart", "/sbin/rc wlan 5g restart"})
        if (command == fixed) return true;
    for (const char* prefix : {"iwpriv ra0 set WscConfStatus=", "iwpriv rai0 set WscConfStatus="}) {
        std::string_view rest(command);
        if (rest.starts_with(prefix) && check_int(rest.substr(std::strlen(prefix)), 0, 65535)) return true;
    }
    return false;
}

// The store before a write-back: one key, so that what the write-back stored is all the rest.
void reset_store() {
    store::cfg_set("wifi_ssid", "before");
    // The loop walks its own snapshot, so unsetting keys does not disturb it. A failed snapshot
    // counts as empty and removes nothing.
    for (const auto& [key, value] : store::snapshot(store::working_copy()).value_or(store::entry_map{}))
        if (key != "wifi_ssid") nvram_unset(key.c_str());
}

void check_wps_profile(FuzzedDataProvider& in) {
    reset_store();
    int band = in.ConsumeIntegralInRange(0, 1);
    bool swap_prefix = in.ConsumeBool();
    const char* ifname = band == 1 ? "rai0" : "ra0";
    wifi_driver::testing::fake_driver driver;
    driver.answer(ifname, wifi_driver::kSetCommand, 0, {consume_bytes(in, WSC_CONF_STATE_SIZE)});
    driver.answer(ifname, wifi_driver::kOidQuery, kOidPeerInfo, {consume_bytes(in, WSC_PEER_INFO_SIZE)});
    driver.answer(ifname, wifi_driver::kOidQuery, kOidProfile, {in.ConsumeRemainingBytes<uint8_t>()});

    sys::testing::recording_runner rec;
    int result = swap_prefix ? mtk_wsc_profile_to_nvram(band) : mtk_wsc_profile_to_nvram_new(band);
    std::optional<store::entry_map> stored = store::snapshot(store::working_copy());
    if (!stored) std::abort();
    // Here 1 is the result that must leave no trace: only the key from reset_store remains and no
    // command ran.
    if (result == 1 && (stored->size() != 1 || !rec.commands.empty())) std::abort();
    for (const auto& [key, value] : *stored)
        if (!check_line(value)) std::abort();
    for (const std::string& command : rec.commands)
        if (!fixed_wps_command(command)) std::abort();
}

void check_eeprom(FuzzedDataProvider& in) {
    bool rai0 = in.ConsumeBool();
    std::string wanted = in.ConsumeRandomLengthString(24);
    std::string image = in.ConsumeRemainingBytesAsString();
    // For rai0 the fuzzed bytes start at offset 0x8000 of the image, for ra0 at 0.
    if (rai0) image = std::string(0x8000, '\xff') + image;
    sys::write_file(vendor_path(vendor_file::mtdblock16), image);
    const char* ifname = rai0 ? "rai0" : "ra0";

    sys::testing::recording_runner rec;
    int result = set_ralink_wifi_mac(ifname, wanted.c_str());
    // Unlike in the WPS check, 1 means the address was written. Any other result must come without
    // a single command.
    if (result != 1) {
        if (!rec.commands.empty()) std::abort();
        return;
    }
    // Only the first 17 characters must form a MAC, as the wanted text can be up to 24 long.
    std::optional<std::string> mac = check_mac(std::string_view(wanted).substr(0, 17));
    if (!mac || rec.commands.size() != 4 ||
        rec.commands[0] != "/sbin/ifconfig " + std::string(ifname) + " up")
        std::abort();
    const char* w = wanted.c_str();
    // Each word takes two MAC bytes, the second one first. For 00:11:22:33:44:55 the writes are
    // 4=1100, 6=3322 and 8=5544, with letters in the case they were given.
    for (int word = 0; word < 3; ++word) {
        const char* pair = w + 6 * word;
        std::string expected = "/sbin/iwpriv " + std::string(ifname) + " e2p " +
                               std::to_string(4 + 2 * word) + "=" + pair[3] + pair[4] + pair[0] + pair[1];
        if (rec.commands[1 + word] != expected) std::abort();
    }
}

void check_assoc_list(FuzzedDataProvider& in) {
    sys::write_file(UDHCPD_LEASE_FILE, in.ConsumeRandomLengthString(2000));
    sys::write_file("/tmp/wifi_assoclist", in.ConsumeRemainingBytesAsString());
    sys::testing::recording_runner rec;
    wlan_assoc_info info;
    if (dv_get_wlan_assoc_info(&info) != 1) std::abort();
    unsigned count = 0;
    for (const wlan_assoc_dev* d = info.head; d != nullptr; d = d->next, ++count) {
        // The NUL check must stay first, as strpbrk would otherwise read past the field.
        if (std::memchr(d->mac, '\0', sizeof d->mac) == nullptr || std::strpbrk(d->mac, " \t\n") != nullptr)
            std::abort();
        if (std::memchr(d->ip, '\0', sizeof d->ip) == nullptr || !check_ipv4(d->ip)) std::abort();
    }
    if (count != info.count) std::abort();
    dv_free_wlan_assoc_info(&info);
}

// The folders of the EEPROM image, the lease file and the listing.
struct fuzz_device : fuzz::store_device {
    fuzz_device() {
        for (const char* dir : {"/dev", "/var", "/tmp"}) sys::mkdir_p(dir);
    }
};

}  // namespace

// The selector comes from the end of the input: a last byte of 6 gives 6 % 4 = 2, the EEPROM
// check. The device is built once per process, so the store and files outlive an input, and each
// check must set up the state it relies on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_device device;
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            check_station_table(in);
            break;
        case 1:
            check_wps_profile(in);
            break;
        case 2:
            check_eeprom(in);
            break;
        default:
            check_assoc_list(in);
    }
    return 0;
}
