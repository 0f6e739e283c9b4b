// The factory data is read afresh at each call: the calls come from short applets, a few times each,
// and a factory tool may have changed the data in between.
#include "platform/factory/factory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/store/store_internal.h"
#include "platform/vendor/vendor_files.h"

// Searches stop at the null name before comparing its code, so a stored code of 0 matches no row.
extern "C" const region_info region_relateds[] = {
    {{0, 0, 0, 0x01}, "English", "NA", "-5", "NA"},  {{0, 0, 0, 0x02}, "English", "WW", "GMTa", "WW"},
    {{0, 0, 0, 0x03}, "German", "EU", "+1", "GR"},   {{0, 0, 0, 0x04}, "Chinese", "PR", "+8", "PR"},
    {{0, 0, 0, 0x05}, "Russian", "RU", "+3", "RU"},  {{0, 0, 0, 0x06}, "English", "EU", "GMTb", "EU"},
    {{0, 0, 0, 0x07}, "English", "AU", "+10", "AU"}, {{0, 0, 0, 0}, nullptr, nullptr, nullptr, nullptr},
};

namespace {

// A region code as the data holds it: hexadecimal, with or without "0x", at most eight digits.
std::optional<unsigned> parse_code(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    // Eight digits fill 32 bits, so the shifts below lose nothing. An absent item arrives as ""
    // and ends here, as does a bare "0x".
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned code = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits: "0x12" gives 1, then 1 << 4 | 2 = 18.
        // Leading zeros do not matter, so "0x0005" and "5" are the same code.
        code = code << 4 | static_cast<unsigned>(digit);
    }
    return code;
}

// The shared end of the text getters. A text too long for the buffer is cut and still returns 0;
// an absent value returns -1 but leaves a terminated "" behind. An unusable buffer is not touched.
int copy_out(const std::optional<std::string>& value, char* buf, int len) {
    if (buf == nullptr || len <= 0) return -1;
    const std::string text = value.value_or("");
    // One byte is kept back for the terminator, so a buffer of length 1 receives just "".
    size_t n = std::min(text.size(), static_cast<size_t>(len - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return value ? 0 : -1;
}

// An absent item and an empty one give the same number, so callers cannot tell them apart.
int number(std::string_view name) {
    return store::to_int(factory::item(name).value_or(""));
}

// Whether a writer opened the area (dv_set_open) and has not closed it yet.
bool g_open = false;

// Each write a locked read-modify-write of the file that replaces it whole.
int set_item(const char* name, const std::string& value) {
    // Refused before the file is touched, so a write without dv_set_open changes nothing.
    if (!g_open) return -1;
    const store::store_ref data{vendor_path(vendor_file::dv_private_data), false};
    return store::set_entry(data, true, name, value.c_str());
}

// The separator goes before each byte but the first: 00 and 11 with ":" give "00:11".
std::string hex_bytes(const unsigned char* bytes, int count, const char* separator) {
    std::string text;
    char two[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        if (i > 0) text += separator;
        text += two;
    }
    return text;
}

// Four digits are the minimum, not the limit: 0x12 becomes "0x0012", and the eight-digit factory
// marker is written in full.
std::string hex_word(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Compares characters, not pointers. A device without a valid region gives false for any name, so
// the region_is queries below all answer 0 there.
bool region_is(std::string_view name) {
    const region_info* row = dv_get_region();
    return row != nullptr && row->name == name;
}

}  // namespace

namespace factory {

// A missing file and a missing item both give nullopt, while an item stored empty gives "".
std::optional<std::string> item(std::string_view name) {
    std::optional<std::string> raw = sys::read_file(vendor_path(vendor_file::dv_private_data));
    if (!raw) return std::nullopt;
    store::entry_map entries = store::parse_store(*raw).entries;
    auto it = entries.find(name);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

unsigned region_code(const region_info& row) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int, does not
    // fit a signed shift by 24. The row {0, 0, 0, 5} gives 5, which is what "0x0005" parses to.
    return static_cast<unsigned>(row.region[0]) << 24 | static_cast<unsigned>(row.region[1]) << 16 |
           static_cast<unsigned>(row.region[2]) << 8 | row.region[3];
}

}  // namespace factory

extern "C" {

// The row returned lies in the static table, so callers may keep the pointer; a later call can
// still give another row if the stored code changed.
const region_info* dv_get_region(void) {
    std::optional<unsigned> code = parse_code(factory::item("region").value_or(""));
    if (!code) return nullptr;
    for (const region_info* row = region_relateds; row->name != nullptr; ++row)
        if (factory::region_code(*row) == *code) return row;
    return nullptr;
}

int is_deviceregion_valid(void) {
    return dv_get_region() != nullptr ? 1 : 0;
}

int get_region(char* buf, int len) {
    const region_info* row = dv_get_region();
    return copy_out(row != nullptr ? std::optional<std::string>(row->name) : std::nullopt, buf, len);
}

int region_isNA(void) {
    return region_is("NA") ? 1 : 0;
}
int region_isRU(void) {
    return region_is("RU") ? 1 : 0;
}
// The test is on the row's name, not its radio region: the German row has "EU" for the radios but
// "GR" as its name.
int region_isGR(void) {
    return region_is("GR") ? 1 : 0;
}
int region_isPR_RU(void) {
    return region_is("PR") || region_is("RU") ? 1 : 0;
}

int dv_get_mac(char* buf, int len) {
    return copy_out(factory::item("mac"), buf, len);
}
int dv_get_sn(char* buf, int len) {
    return copy_out(factory::item("sn"), buf, len);
}
int dv_get_ssid(char* buf, int len) {
    return copy_out(factory::item("ssid"), buf, len);
}
int dv_get_phrase(char* buf, int len) {
    return copy_out(factory::item("phrase"), buf, len);
}
int dv_get_def_ssid(char* buf, int len) {
    return copy_out(factory::item("def_ssid"), buf, len);
}
int dv_get_def_wpakey(char* buf, int len) {
    return copy_out(factory::item("def_wpakey"), buf, len);
}
int dv_get_pin(char* buf, int len) {
    return copy_out(factory::item("pin"), buf, len);
}
int dv_get_tc_new(char* buf, int len) {
    return copy_out(factory::item("tc_new"), buf, len);
}
int dv_get_production_date(char* buf, int len) {
    return copy_out(factory::item("production_date"), buf, len);
}

// Comes before the dv_set_ and dv_clear_ writes, which return -1 while the area is closed. Opening
// twice is no error, but a second close is.
int dv_set_open(void) {
    g_open = true;
    return 0;
}
int dv_set_close(void) {
    if (!g_open) return -1;
    g_open = false;
    return 0;
}
int dv_set_mac(const unsigned char mac[6]) {
    return mac == nullptr ? -1 : set_item("mac", hex_bytes(mac, 6, ":"));
}
// Bytes 0, 0, 0, 5 are stored as "0x00000005": eight digits after the prefix, the longest code
// parse_code accepts.
int dv_set_domain(const unsigned char region[4]) {
    return region == nullptr ? -1 : set_item("region", "0x" + hex_bytes(region, 4, ""));
}
// The first byte is the high one: 0x30 and 0x12 give 0x3012.
int dv_set_model_id(const unsigned char id[2]) {
    return id == nullptr ? -1 : set_item("model_id", hex_word(id[0] << 8 | id[1]));
}
int dv_set_tc_new(const char* value) {
    return value == nullptr ? -1 : set_item("tc_new", value);
}
int dv_set_production_date(const char* value) {
    return value == nullptr ? -1 : set_item("production_date", value);
}
int dv_set_remotedvcfgmgrmagic(unsigned int magic) {
    return set_item("remotedvcfgmgrmagic", hex_word(magic));
}
// The item is set to an empty text, which parse_code rejects, so the check below then answers 0.
int dv_clear_remotedvcfgmgmagic(void) {
    return set_item("remotedvcfgmgrmagic", "");
}
int dv_check_remotedvcfgmgrmagic(void) {
    // An absent or malformed marker is an empty optional, which equals no number, so it needs no
    // test of its own.
    return parse_code(factory::item("remotedvcfgmgrmagic").value_or("")) == DV_REMOTEDVCFGMGR_MAGIC ? 1 : 0;
}

int modelinfo_get_product_name(char* buf, int len) {
    return copy_out(factory::item("product_name"), buf, len);
}
int modelinfo_get_5g_support_level(void) {
    return number("5g_support_level");
}
int modelinfo_get_gband_use_256qam(void) {
    return number("gband_use_256qam");
}
int modelinfo_get_guest_led_replace_usb_led(void) {
    return number("guest_led_replace_usb_led");
}
int modelinfo_get_k7390series_customsized(void) {
    return number("k7390series_customsized");
}

const char* modelinfo_get_autoupg_productname(void) {
    // The library owns the text; one per process is enough for its callers.
    static std::string name;
    // The next call replaces this text, so a caller that needs it longer has to copy it.
    name = factory::item("autoupg_productname").value_or("");
    return name.c_str();
}

int modelinfo_set_autoupg_fileinfo(void) {
    // An absent item is recorded as "", so an older value does not stay behind in nvram.
    return nvram_set("autoupg_fileinfo_in_nv", factory::item("autoupg_fileinfo").value_or("").c_str());
}

}  // extern "C"

int dv_get_updown_if(const char* ifname) {
    // Zero means up here, the reverse of a plain truth value. A null name, or an interface whose
    // state is not known, counts as down and gives 1.
    return ifname != nullptr && sys::interfaces().link_up(ifname).value_or(false) ? 0 : 1;
}
