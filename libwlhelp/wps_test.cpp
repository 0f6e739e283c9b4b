/*
 * Drives the WPS code against a simulated device and a fake radio driver, and checks the stored
 * keys, the commands run, the console text and the time slept. Tests first register the driver's
 * answers per interface, then call the public function, then read the persistent or volatile
 * store. The write-back, session loop and mode tests are tables with one row per case, while
 * effects that depend on order, such as commit and restart, have tests of their own. Sleeping is
 * measured on the device's clock, which lets the loop rows state exact times.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libwlhelp/wlhelp.h"
#include "libwlhelp/wsc.h"
#include "platform/testing/device.h"
#include "platform/wifidrv/wifi_driver_testing.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using wifi_driver::testing::bytes;
using wifi_driver::testing::fake_driver;
using wifi_driver::testing::put_u16;

namespace {

constexpr uint16_t kOidProfile = 0x0750, kOidStatus = 0x0751, kOidPeerInfo = 0x075C;

// What a registrar is to hand over, in readable form; profile_of() lays it out as the driver's
// bytes.
struct credential {
    std::string ssid;
    uint16_t auth;
    uint16_t enc;
    std::string key;
    uint8_t key_index = 1;
    // Set apart from the key so that a row can claim a length that does not match the bytes, such
    // as 300 for 64 or 6 for 11.
    int key_len = -1;  // -1: the key's own length
};

// The offsets are written out as numbers instead of shared with the reader, so a shifted offset
// there makes these tests fail. An SSID may have up to 32 bytes and a key up to 64; longer ones
// would run into the neighbouring fields.
bytes profile_of(const credential& c) {
    bytes b(WSC_PROFILE_SIZE);
    for (size_t i = 0; i < c.ssid.size(); ++i) b[12 + i] = static_cast<uint8_t>(c.ssid[i]);
    put_u16(b, 44, c.auth);
    put_u16(b, 46, c.enc);
    for (size_t i = 0; i < c.key.size(); ++i) b[48 + i] = static_cast<uint8_t>(c.key[i]);
    put_u16(b, 112, static_cast<uint16_t>(c.key_len >= 0 ? c.key_len : static_cast<int>(c.key.size())));
    // Mixes letters, a zero byte and a leading zero, so the expected text 02:AB:CD:EF:00:42 proves
    // both the upper case and the padding.
    const uint8_t peer[] = {0x02, 0xab, 0xcd, 0xef, 0x00, 0x42};
    for (size_t i = 0; i < 6; ++i) b[114 + i] = peer[i];
    b[120] = c.key_index;
    return b;
}

// The state goes into the first two bytes, which is the part write_back() reads; the rest stays
// zero.
bytes conf_state(uint16_t state) {
    bytes b(WSC_CONF_STATE_SIZE);
    put_u16(b, 0, state);
    return b;
}

bytes status(uint32_t code) {
    bytes b;
    wifi_driver::testing::put_u32(b, 0, code);
    return b;
}

// Wraps each code as an answer of its own, so that successive status queries can see a session
// advance.
std::vector<bytes> statuses(std::vector<uint32_t> codes) {
    std::vector<bytes> out;
    for (uint32_t c : codes) out.push_back(status(c));
    return out;
}

class Wps : public ::testing::Test {
  protected:
    // Registers what a write-back and the peer report ask of one radio: the configured state, the
    // profile and the peer's name. The default state 2 is the one stored as configured. The name
    // is sent without a NUL.
    void radio_received(const char* ifname, const credential& c, uint16_t state = 2) {
        driver.answer(ifname, wifi_driver::kSetCommand, 0, {conf_state(state)});
        driver.answer(ifname, wifi_driver::kOidQuery, kOidProfile, {profile_of(c)});
        std::string name = "Laptop";
        driver.answer(ifname, wifi_driver::kOidQuery, kOidPeerInfo, {bytes(name.begin(), name.end())});
    }
    std::string vol(const char* key) { return wlhelp::volatile_get(key); }

    platform::testing::device dev;
    fake_driver driver;
};

// ---- write-back ----

enum class PinWriter { swap_prefix, suffix_only };

// The map in written need not be complete: a row lists the keys it is about. Keys that must not
// exist go into untouched, and an empty console text matches any output.
struct WriteBackCase {
    const char* what;
    PinWriter writer;
    int band;
    credential received;
    std::map<std::string, std::string> written;
    std::vector<std::string> untouched = {};
    const char* console = "";
};

// Fills the key field completely, so no NUL follows the last character.
const std::string k64(64, 'p');
// The characters all differ, so a cut at the wrong place shows in the comparison, which a run of
// one letter would reveal by length alone.
const std::string kLetters31 = "abcdefghijklmnopqrstuvwxyz01234";

// Keys ending in an extra 1 belong to band 1, so wifi_key21 is key 2 of that band. The SSID rows
// sit at the length limits: 32 characters on band 1 keep 27 before "-2.4G", 31 on band 0 keep 29
// before "-5G", and exactly 29 lose nothing. The WEP rows cover raw keys of 5 and 13 bytes, stored
// as hex, and 26 digits, stored as they stand.
const WriteBackCase kWriteBacks[] = {
    {"wpa2_psk_aes",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0020, 0x0008, "secret-pass"},
     {{"wifi_ssid", "home"},
      {"wifi_ssid1", "home-5G"},
      {"wifi_wep_on", "3"},
      {"wifi_wep_on1", "3"},
      {"wifi_psk_pwd", "secret-pass"},
      {"wifi_psk_pwd1", "secret-pass"},
      {"wifi_def_key", "2"},
      {"wifi_def_key1", "2"}},
     {"wifi_key_len"}},
    {"wpa_psk_tkip_is_kept_as_mixed",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0002, 0x0004, "secret-pass"},
     {{"wifi_wep_on", "4"}, {"wifi_wep_on1", "4"}}},
    {"wpa_psk_aes_stays_2",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0002, 0x0008, "secret-pass"},
     {{"wifi_wep_on", "2"}}},
    {"wpa_wpa2_psk",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0022, 0x000C, "secret-pass"},
     {{"wifi_wep_on1", "4"}}},
    {"wpa_enterprise",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0008, 0x0004, "secret-pass"},
     {{"wifi_wep_on", "5"}}},
    {"wpa2_enterprise",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0010, 0x0008, "secret-pass"},
     {{"wifi_wep_on", "6"}}},
    {"open",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0001, 0x0001, ""},
     {{"wifi_wep_on", "0"}, {"wifi_wep_on1", "0"}, {"wifi_def_key", "1"}},
     {"wifi_psk_pwd"}},
    {"wep_5_bytes_index_2_as_hex",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0001, 0x0002,
      "ab\x01"
      "de",
      2},
     {{"wifi_wep_on", "1"},
      {"wifi_key2", "6162016465"},
      {"wifi_key21", "6162016465"},
      {"wifi_key_len", "64"},
      {"wifi_def_key", "2"}},
     {"wifi_key1"}},
    {"wep_13_bytes",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0004, 0x0002, "0123456789abc", 1},
     {{"wifi_key1", "30313233343536373839616263"}, {"wifi_key_len", "128"}, {"wifi_def_key", "1"}}},
    {"wep_26_hex_digits_as_they_stand",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0001, 0x0002, std::string(26, 'A'), 4},
     {{"wifi_key4", std::string(26, 'A')}, {"wifi_key41", std::string(26, 'A')}, {"wifi_key_len", "128"}}},
    {"wep_index_5_writes_no_key",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0001, 0x0002, "abcde", 5},
     {{"wifi_wep_on", "1"}, {"wifi_key_len", "64"}},
     {"wifi_def_key", "wifi_key1", "wifi_key5"}},
    {"unknown_encryption",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0020, 0x0040, "x"},
     {{"wifi_wep_on", "0"}, {"wifi_def_key", "1"}},
     {"wifi_psk_pwd"},
     "wps_det: Warning: can't get valid encryptype\n."},
    {"unknown_authentication",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0040, 0x0008, "secret-pass"},
     {{"wifi_psk_pwd", "secret-pass"}},
     {"wifi_wep_on"},
     "wsc_det: Warning: can't get valid authmode\n."},
    {"key_of_64_characters_has_no_nul",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0020, 0x0008, k64},
     {{"wifi_psk_pwd", k64}}},
    {"key_length_past_the_field",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0020, 0x0008, k64, 1, 300},
     {{"wifi_psk_pwd", k64}}},
    {"key_length_shorter_than_the_text",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0020, 0x0008, "secret-pass", 1, 6},
     {{"wifi_psk_pwd", "secret"}}},
    {"ssid_of_32_characters",
     PinWriter::swap_prefix,
     1,
     {std::string(32, 's'), 0x0020, 0x0008, "secret-pass"},
     {{"wifi_ssid1", std::string(32, 's')}, {"wifi_ssid", std::string(27, 's') + "-2.4G"}}},
    {"ssid_of_31_characters_on_24g",
     PinWriter::swap_prefix,
     0,
     {kLetters31, 0x0020, 0x0008, "secret-pass"},
     {{"wifi_ssid", kLetters31}, {"wifi_ssid1", kLetters31.substr(0, 29) + "-5G"}}},
    {"ssid_of_29_characters_keeps_them",
     PinWriter::suffix_only,
     0,
     {kLetters31.substr(0, 29), 0x0020, 0x0008, "pw345678"},
     {{"wifi_ssid1", kLetters31.substr(0, 29) + "-5G"}}},
    {"default_prefix_swapped_on_24g",
     PinWriter::swap_prefix,
     0,
     {"QRVL-2.4G_home", 0x0020, 0x0008, "pw345678"},
     {{"wifi_ssid", "QRVL-2.4G_home"}, {"wifi_ssid1", "QRVL-5G_home"}}},
    {"default_prefix_swapped_on_5g",
     PinWriter::swap_prefix,
     1,
     {"QRVL-5G_home", 0x0020, 0x0008, "pw345678"},
     {{"wifi_ssid1", "QRVL-5G_home"}, {"wifi_ssid", "QRVL-2.4G_home"}}},
    {"suffix_only_on_5g",
     PinWriter::suffix_only,
     1,
     {"QRVL-5G_home", 0x0020, 0x0008, "pw345678"},
     {{"wifi_ssid1", "QRVL-5G_home"}, {"wifi_ssid", "QRVL-5G_home-2.4G"}}},
    {"suffix_only_on_24g",
     PinWriter::suffix_only,
     0,
     {"QRVL-2.4G_home", 0x0020, 0x0008, "pw345678"},
     {{"wifi_ssid1", "QRVL-2.4G_home-5G"}}},
    {"hex_wep_key_with_control_bytes_is_safe",
     PinWriter::swap_prefix,
     0,
     {"home", 0x0001, 0x0002, "\n\r\t\x01\x7f", 3},
     {{"wifi_key3", "0A0D09017F"}}},
};

// Wps already derives from Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in Test a second time.
class WriteBack : public Wps, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(WriteBack, StoresTheCredentialsForBothBands) {
    const WriteBackCase& c = GetParam();
    const char* ifname = c.band == 1 ? "rai0" : "ra0";
    radio_received(ifname, c.received);
    // Drops earlier output, so the text checked at the end comes from the write-back itself.
    dev.console.take();
    // Both entry points share their implementation and differ in how the other band's SSID is
    // formed.
    int result = c.writer == PinWriter::swap_prefix ? mtk_wsc_profile_to_nvram(c.band)
                                                    : mtk_wsc_profile_to_nvram_new(c.band);
    EXPECT_EQ(result, 0);
    for (const auto& [key, value] : c.written) EXPECT_EQ(dev.cfg(key), value) << key;
    // Asks whether the key exists at all, since an empty value would also be a write.
    for (const std::string& key : c.untouched) EXPECT_FALSE(dev.has_cfg(key)) << key;
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteBack, ::testing::ValuesIn(kWriteBacks), sys::testing::case_name());

TEST_F(Wps, WriteBackCommitsAndRestartsTheOtherBand) {
    // Band 1 receives the credentials, so the restart expected below is that of 24g.
    radio_received("rai0", {"home", 0x0020, 0x0008, "secret-pass"}, 2);
    EXPECT_EQ(mtk_wsc_profile_to_nvram(1), 0);
    EXPECT_EQ(dev.cfg("wps_config_state"), "1");
    EXPECT_EQ(dev.cfg("wps_config_state1"), "1");
    EXPECT_EQ(dev.cfg("wps_state_change"), "1");
    // Looks at the flash contents, which shows that the values were committed and not just set in
    // the working copy.
    EXPECT_THAT(dev.file("/dev/mtd22"), HasSubstr("wifi_ssid1=home\n"));
    // Compares the whole list in order: the restart comes first, then the state is put back on
    // both radios.
    EXPECT_THAT(dev.runner.commands,
                ElementsAre("/sbin/rc wlan 24g restart", "iwpriv ra0 set WscConfStatus=2",
                            "iwpriv rai0 set WscConfStatus=2"));
}

TEST_F(Wps, WriteBackOfAnUnconfiguredDriverState) {
    // State 1 is stored as "0" in the configuration, yet the driver gets the original number 1
    // back.
    radio_received("ra0", {"home", 0x0020, 0x0008, "secret-pass"}, 1);
    EXPECT_EQ(mtk_wsc_profile_to_nvram_new(0), 0);
    EXPECT_EQ(dev.cfg("wps_config_state"), "0");
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/rc wlan 5g restart", "iwpriv ra0 set WscConfStatus=1",
                                                 "iwpriv rai0 set WscConfStatus=1"));
}

struct PeerInputCase {
    const char* what;
    credential received;
};

// Each row puts one control character into text that would be stored unchanged. The embedded NUL
// needs the explicit length 11, as the string would otherwise end after "secret". The WEP key has
// 26 bytes, so it counts as text and is checked, unlike a raw key of 5 or 13 bytes.
const PeerInputCase kPeerInputs[] = {
    {"newline_in_ssid", {"home\nAuthMode=OPEN", 0x0020, 0x0008, "secret-pass"}},
    {"carriage_return_in_passphrase", {"home", 0x0020, 0x0008, "secret\rpass"}},
    {"nul_inside_passphrase", {"home", 0x0020, 0x0008, std::string("secret\0pass", 11)}},
    {"delete_in_wep_text_key", {"home", 0x0001, 0x0002, std::string(25, 'a') + "\x7f", 1}},
};

class PeerInput : public Wps, public ::testing::WithParamInterface<PeerInputCase> {};

TEST_P(PeerInput, ControlCharactersFromTheRegistrarWriteNothing) {
    radio_received("ra0", GetParam().received);
    dev.console.take();
    EXPECT_EQ(mtk_wsc_profile_to_nvram(0), 1);
    // The list runs from the first key a write-back sets to one of the last, so a refusal that
    // came halfway through would show.
    for (const char* key :
         {"wifi_ssid", "wifi_ssid1", "wifi_psk_pwd", "wifi_key1", "wifi_wep_on", "wps_state_change"})
        EXPECT_FALSE(dev.has_cfg(key)) << key;
    // A refusal must leave the radios running as they are, with no restart and no state change.
    EXPECT_TRUE(dev.runner.commands.empty());
    EXPECT_THAT(dev.console.take(), HasSubstr("control character; nothing is written"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PeerInput, ::testing::ValuesIn(kPeerInputs), sys::testing::case_name());

TEST_F(Wps, SessionPeerInTheVolatileStore) {
    radio_received("rai0", {"home", 0x0020, 0x0008, "secret-pass"});
    EXPECT_EQ(mkt_get_current_wps_info(1, 1), 0);
    EXPECT_EQ(vol("wps_sta_mac"), "02:AB:CD:EF:00:42");
    EXPECT_EQ(vol("wps_sta_devname"), "Laptop");
    // Ten bytes longer than the buffer and without a NUL: the name must be cut to the buffer size,
    // with nothing read behind it.
    driver.answer("ra0", wifi_driver::kOidQuery, kOidPeerInfo, {bytes(WSC_PEER_INFO_SIZE + 10, 'n')});
    mkt_get_current_wps_info(0, 0);
    EXPECT_EQ(vol("wps_sta_devname"), std::string(WSC_PEER_INFO_SIZE, 'n'));
    // The long name is still in the store at this point, so the empty result proves that a failed
    // query clears it.
    driver.fail("ra0", wifi_driver::kOidQuery, kOidPeerInfo);
    mkt_get_current_wps_info(0, 0);
    EXPECT_EQ(vol("wps_sta_devname"), "");
}

// ---- the WSC loop ----

struct LoopCase {
    const char* what;
    int which;
    // One status per round of 500 ms, in the order the loop reads them; an empty list registers no
    // answer.
    std::vector<uint32_t> ra0;
    std::vector<uint32_t> rai0;
    bool configured;
    bool pbc_run;
    int result;
    // The whole time in the loop, including rounds before the start status. Each round sleeps
    // before its statuses are acted on, so even an immediate end costs 500.
    unsigned long long slept_ms;
};

// Joins head, the repeated code and tail into one list. With {3}, 1, 238 and {34} that makes 240
// entries, which puts the 34 in the last round before the limit.
std::vector<uint32_t> then(std::vector<uint32_t> head, uint32_t repeated, size_t times,
                           std::vector<uint32_t> tail) {
    head.insert(head.end(), times, repeated);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The list 1, 3, 12, 34 ends in its fourth round, after 2000 ms. Ten rounds before the start
// status add 5000 ms to the limit and give 125000. With 237 repeats the success arrives in round
// 239, at 119500 ms; one more repeat and the timeout comes first. In the overlap row for both
// radios, the 12 on ra0 keeps the loop going until the timeout.
const LoopCase kLoops[] = {
    {"success_on_rai0", 1, {}, {1, 3, 12, 34}, false, false, 2, 2000},
    {"success_on_a_configured_router", 1, {}, {1, 3, 12, 34}, true, false, 2, 2000},
    {"pin_rejected", 0, {3, 33}, {}, false, false, 1, 1000},
    {"wsc_fail_ends_too", 0, {3, 2}, {}, false, false, 1, 1000},
    {"pin_failure_while_push_button_runs", 0, {3, 33}, {}, false, true, 3, 120000},
    {"overlap_alone", 0, {265}, {}, false, false, 8, 500},
    {"overlap_while_the_other_sends_m2", 2, {12}, {265}, false, false, 3, 120000},
    {"never_started", 0, {1}, {}, false, false, 3, 120000},
    {"timeout_counted_from_the_start_status", 0, then({}, 1, 10, {3, 1}), {}, false, false, 3, 125000},
    {"success_in_the_last_round_is_a_timeout", 0, then({3}, 1, 238, {34}), {}, false, false, 3, 120000},
    {"success_in_the_round_before", 0, then({3}, 1, 237, {34}), {}, false, false, 2, 119500},
    {"a_failing_status_query_counts_as_0", 1, {}, {}, false, false, 3, 120000},
};

class WscLoop : public Wps, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(WscLoop, EndsWithItsResult) {
    const LoopCase& c = GetParam();
    if (c.configured) dev.set_cfg("wps_config_state", "1");
    // This flag is read from the volatile store, unlike the configured state above, which is a
    // configuration key.
    if (c.pbc_run) nvram_bcm_set("wps_pbc_run", "1");
    // Without an answer the status query fails, which the loop must treat like a status that asks
    // for nothing.
    if (!c.ra0.empty()) driver.answer("ra0", wifi_driver::kOidQuery, kOidStatus, statuses(c.ra0));
    if (!c.rai0.empty()) driver.answer("rai0", wifi_driver::kOidQuery, kOidStatus, statuses(c.rai0));
    // Profiles are registered for both radios because a successful row reads the one whose band
    // reported it.
    radio_received("ra0", {"QRVL-2.4G_home", 0x0020, 0x0008, "secret-pass"});
    radio_received("rai0", {"QRVL-5G_home", 0x0020, 0x0008, "secret-pass"});
    // Taken after the setup, so the difference below holds just the time spent in the loop.
    unsigned long long slept = dev.clock.slept_us;
    // Callers see success as 0 and all other results as -1; the exact result is found in
    // wps_proc_status.
    EXPECT_EQ(mtk_wsc_process(c.which), c.result == 2 ? 0 : -1);
    EXPECT_EQ(vol("wps_proc_status"), std::to_string(c.result));
    EXPECT_EQ((dev.clock.slept_us - slept) / 1000, c.slept_ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, WscLoop, ::testing::ValuesIn(kLoops), sys::testing::case_name());

TEST_F(Wps, UnconfiguredSuccessOn5GWritesTheSuffixFormBack) {
    driver.answer("rai0", wifi_driver::kOidQuery, kOidStatus, statuses({1, 3, 12, 34}));
    radio_received("rai0", {"QRVL-5G_home", 0x0020, 0x0008, "secret-pass"});
    EXPECT_EQ(mtk_wsc_process(1), 0);
    EXPECT_EQ(dev.cfg("wifi_ssid1"), "QRVL-5G_home");
    // On band 1 the loop uses the suffix form, so the default prefix stays: a swap would have
    // given QRVL-2.4G_home.
    EXPECT_EQ(dev.cfg("wifi_ssid"), "QRVL-5G_home-2.4G");
    // The peer is recorded after the write-back, so both steps must have run.
    EXPECT_EQ(vol("wps_sta_mac"), "02:AB:CD:EF:00:42");
    EXPECT_THAT(dev.runner.commands, Contains("/sbin/rc wlan 24g restart"));
    EXPECT_THAT(dev.console.take(), HasSubstr("Start to monitor WSC Status...\n"));
}

TEST_F(Wps, ConfiguredSuccessChangesOnlyTheVolatileKeys) {
    // Makes the loop skip the write-back, although the registrar's SSID differs from the router's
    // settings.
    dev.set_cfg("wps_config_state", "1");
    driver.answer("ra0", wifi_driver::kOidQuery, kOidStatus, statuses({3, 34}));
    radio_received("ra0", {"other", 0x0020, 0x0008, "secret-pass"});
    EXPECT_EQ(mtk_wsc_process(0), 0);
    EXPECT_FALSE(dev.has_cfg("wifi_ssid"));
    // No restart and no state change, since those commands belong to the write-back.
    EXPECT_TRUE(dev.runner.commands.empty());
    // The peer report does not depend on the configured state.
    EXPECT_EQ(vol("wps_sta_devname"), "Laptop");
}

TEST_F(Wps, BothRadiosTheBandOfTheOneConfigured) {
    driver.answer("ra0", wifi_driver::kOidQuery, kOidStatus, statuses({3, 34}));
    // rai0 is the primary here but stays at 12, so the band must come from the radio that reported
    // 34. It also shows that success is tested before the 12 makes the loop continue.
    driver.answer("rai0", wifi_driver::kOidQuery, kOidStatus, statuses({3, 12}));
    radio_received("ra0", {"QRVL-2.4G_home", 0x0020, 0x0008, "secret-pass"});
    EXPECT_EQ(mtk_wsc_process(2), 0);
    EXPECT_EQ(dev.cfg("wifi_ssid1"), "QRVL-5G_home");  // band 0 swaps the prefix
    EXPECT_THAT(dev.runner.commands, Contains("/sbin/rc wlan 5g restart"));
}

TEST_F(Wps, PinFailureIsReportedOnStandardError) {
    driver.answer("ra0", wifi_driver::kOidQuery, kOidStatus, statuses({33}));
    // A child process lets the test capture standard error. The push button flag is unset, so the
    // status 33 ends the session in the first round.
    sys::testing::program_run run = sys::testing::run_in_child([] { return mtk_wsc_process(0); });
    EXPECT_EQ(run.err, "Error occured. Is the PIN correct?\n");
}

// ---- UUID and mode ----

TEST_F(Wps, UuidFromTheMacOfRa0) {
    dev.interfaces.set("ra0", {std::nullopt, std::nullopt, "00:1a:2b:3c:4d:5e", true});
    EXPECT_EQ(GenerateUUID(), 0);
    std::string text = dev.cfg("wifi_wsc_uuid_asc");
    // The fourth group starts with 8, 9, a or b because of the variant bits and is otherwise
    // random; the last group is the MAC without its colons.
    EXPECT_THAT(text, MatchesRegex("38833092-3092-1883-[89ab][0-9a-f]{3}-001a2b3c4d5e"));
    std::string hex = text;
    // The hex form must be the same UUID without dashes, so it is derived from the text, random
    // part included.
    std::erase(hex, '-');
    EXPECT_EQ(dev.cfg("wifi_wsc_uuid_hex"), hex);
    ASSERT_EQ(driver.requests.size(), 4u);
    // Each radio gets the text form first and the binary form second.
    const char* order[] = {"ra0", "ra0", "rai0", "rai0"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(driver.requests[i].ifname, order[i]);
        EXPECT_EQ(driver.requests[i].flags, 0x8753);
        // 36 is the text without its NUL, 16 the binary form.
        EXPECT_EQ(driver.requests[i].sent.size(), i % 2 == 0 ? 36u : 16u);
    }
    EXPECT_EQ(std::string(driver.requests[2].sent.begin(), driver.requests[2].sent.end()), text);
    const bytes& binary = driver.requests[3].sent;
    EXPECT_THAT(bytes(binary.begin(), binary.begin() + 8),
                ElementsAre(0x38, 0x83, 0x30, 0x92, 0x30, 0x92, 0x18, 0x83));
    EXPECT_THAT(bytes(binary.begin() + 10, binary.end()), ElementsAre(0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e));
    char clock_seq[5];
    // Bytes 8 and 9 are random, so they are compared with the text, where the fourth group starts
    // at 8 + 1 + 4 + 1 + 4 + 1 = 19.
    std::snprintf(clock_seq, sizeof clock_seq, "%02x%02x", binary[8], binary[9]);
    EXPECT_EQ(text.substr(19, 4), clock_seq);
}

// An empty string means that the key is not set at all, which differs from a stored "0".
struct ModeCase {
    const char* what;
    const char* btn;
    const char* if_on;
    const char* if_on1;
    const char* mode;
    const char* mode1;
    int wps_mode;
};

// A missing radio switch counts as off, giving 1 or 2 for the radio that remains. One mode
// starting with d is enough for 0, even if the other starts with e.
const ModeCase kModes[] = {
    {"both_radios", "1", "1", "1", "", "", 3},       {"button_off", "0", "1", "1", "", "", 0},
    {"radios_off", "1", "0", "0", "", "", 0},        {"disabled_on_5g", "1", "1", "1", "", "d", 0},
    {"disabled_on_24g", "1", "1", "1", "d", "e", 0}, {"24g_only", "1", "1", "0", "", "", 1},
    {"5g_only", "1", "0", "1", "", "", 2},           {"5g_switch_missing", "1", "1", "", "", "", 1},
    {"24g_switch_missing", "1", "", "1", "", "", 2},
};

// Needs no driver, as the mode follows from the configuration alone; the device is built in the
// test body.
class WpsMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WpsMode, FromTheButtonAndRadioSwitches) {
    const ModeCase& c = GetParam();
    platform::testing::device dev;
    for (auto [key, value] :
         {std::pair{"wifi_btn_on", c.btn}, std::pair{"wifi_if_on", c.if_on},
          std::pair{"wifi_if_on1", c.if_on1}, std::pair{"wps_mode", c.mode}, std::pair{"wps_mode1", c.mode1}})
        if (*value != '\0') dev.set_cfg(key, value);
    EXPECT_EQ(get_dv_wps_mode(), c.wps_mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, WpsMode, ::testing::ValuesIn(kModes), sys::testing::case_name());

}  // namespace
