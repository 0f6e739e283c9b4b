/*
 * Pins down how an instance number and a band number turn a base name into a store key, and what
 * the indexed writers return when the key is null or the store refuses the write. The key table
 * drives write(), which picks the function to call, and stored(), which reads the result back.
 * Each table row and each test builds its own device, so a key left by one case cannot satisfy or
 * spoil another.
 */
#include "libwlhelp/wlhelp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/nvram.h"
#include "platform/testing/device.h"

namespace {

// A missing key gives nullopt and an empty value gives an empty string, so the two stay
// distinguishable. The text is copied before the buffer is freed.
std::optional<std::string> stored(const std::string& key) {
    char* value = nvram_get(key.c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

enum class Writer { instance, band, dual_band };

struct KeyCase {
    const char* name;
    Writer writer;
    std::string key;
    // Reaches the store for Writer::band; write() ignores it for the other two.
    int band;
    int n;
    std::vector<std::string> written;
    std::vector<std::string> untouched;
};

int write(const KeyCase& c, const char* value) {
    switch (c.writer) {
        case Writer::instance:
            return nvram_set_n(c.key.c_str(), c.n, value);
        case Writer::band:
            return nvram_set_idx_n(c.key.c_str(), c.band, c.n, value);
        case Writer::dual_band:
            return nvram_set_dual_band(c.key.c_str(), c.n, value);
    }
    return -2;
}

const std::string k30(30, 'k');  // a 30-character name
const std::string k31(31, 'q');
// The tail differs from the first 31 characters, so a cut name and a whole one are different keys.
const std::string k40 = std::string(31, 'z') + "123456789";

}  // namespace

TEST(IndexedWrites, KeyNaming) {
    // The band digit goes on first, then the instance: band 1 with instance 2 gives wifi_ssid12. A
    // band below 1 or an instance below 2 adds nothing. Each append cuts to 31 characters, so a
    // 30-character name on band 1 is full before the instance 2 arrives and loses it, while a name
    // that gets no digit keeps its full length.
    const KeyCase cases[] = {
        {"instance_1_is_bare", Writer::instance, "wan_mode", 0, 1, {"wan_mode"}, {"wan_mode1"}},
        {"instance_0_is_bare", Writer::instance, "wan_mode", 0, 0, {"wan_mode"}, {"wan_mode0"}},
        {"negative_is_bare", Writer::instance, "wan_mode", 0, -1, {"wan_mode"}, {"wan_mode-1"}},
        {"instance_2", Writer::instance, "wan_mode", 0, 2, {"wan_mode2"}, {"wan_mode"}},
        {"instance_12", Writer::instance, "wan_ifname", 0, 12, {"wan_ifname12"}, {"wan_ifname"}},
        {"band_1_instance_0", Writer::band, "wifi_ssid", 1, 0, {"wifi_ssid1"}, {"wifi_ssid", "wifi_ssid10"}},
        {"band_1_instance_1", Writer::band, "wifi_mac", 1, 1, {"wifi_mac1"}, {"wifi_mac"}},
        {"band_1_instance_2", Writer::band, "wifi_ssid", 1, 2, {"wifi_ssid12"}, {"wifi_ssid2", "wifi_ssid1"}},
        {"band_0_instance_2", Writer::band, "wifi_mac", 0, 2, {"wifi_mac2"}, {"wifi_mac02"}},
        {"negative_band_is_band_0", Writer::band, "wifi_mac", -1, 1, {"wifi_mac"}, {"wifi_mac-1"}},
        {"dual_band_digits_run_on", Writer::dual_band, "wifi_key1", 1, 1, {"wifi_key1", "wifi_key11"}, {}},
        {"dual_band_ssid_2",
         Writer::dual_band,
         "wifi_ssid",
         0,
         2,
         {"wifi_ssid2", "wifi_ssid12"},
         {"wifi_ssid"}},
        {"cut_to_31_after_instance", Writer::instance, k30, 0, 12, {k30 + "1"}, {k30 + "12", k30}},
        {"31_characters_lose_the_instance", Writer::instance, k31, 0, 5, {k31}, {}},
        {"band_step_cuts_before_instance", Writer::band, k30, 1, 2, {k30 + "1"}, {k30 + "12", k30 + "2"}},
        {"long_bare_name_is_kept", Writer::instance, k40, 0, 1, {k40}, {k40.substr(0, 31)}},
        {"long_bare_name_of_band_0_is_kept", Writer::band, k40, 0, 0, {k40}, {k40.substr(0, 31)}},
        {"long_name_loses_the_band_digit", Writer::band, k40, 1, 1, {k40.substr(0, 31)}, {k40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::testing::device dev;
        // The space, equals sign, control byte and newline must all come back unchanged.
        EXPECT_EQ(write(c, "v a=l\x01ue\n"), 0);
        for (const auto& key : c.written) EXPECT_EQ(stored(key), "v a=l\x01ue\n") << key;
        for (const auto& key : c.untouched) EXPECT_EQ(stored(key), std::nullopt) << key;
    }
}

TEST(IndexedWrites, WritersReplaceWhatIsThere) {
    platform::testing::device dev;
    ASSERT_EQ(nvram_set("wan_ifname2", "eth3"), 0);
    EXPECT_EQ(nvram_set_n("wan_ifname", 2, "ppp2"), 0);
    EXPECT_EQ(stored("wan_ifname2"), "ppp2");
}

TEST(IndexedWrites, ANullKeyIsRefused) {
    platform::testing::device dev;
    const std::string before = dev.file("/tmp/nvram");
    // Instances 0 and 1 append no digit, yet a null key must be refused there too.
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(nvram_set_n(nullptr, n, "v"), -1);
        EXPECT_EQ(nvram_set_idx_n(nullptr, 0, n, "v"), -1);
        EXPECT_EQ(nvram_set_idx_n(nullptr, 1, n, "v"), -1);
        EXPECT_EQ(nvram_set_dual_band(nullptr, n, "v"), -1);
    }
    EXPECT_EQ(dev.file("/tmp/nvram"), before);
}

TEST(IndexedWrites, AFailedWriteIsPassedOnExceptByTheDualBandWriter) {
    platform::testing::device dev;
    // A directory where the working copy should be: the store cannot replace it.
    sys::unlink("/tmp/nvram");
    ASSERT_EQ(sys::mkdir("/tmp/nvram/"), 0);
    EXPECT_EQ(nvram_set_n("wan_mode", 2, "dhcpc"), -1);
    EXPECT_EQ(nvram_set_idx_n("wifi_ssid", 1, 1, "home"), -1);
    // The result 0 here does not mean that anything was stored; a null key is still reported with
    // -1.
    EXPECT_EQ(nvram_set_dual_band("wifi_ssid", 1, "home"), 0);
}
