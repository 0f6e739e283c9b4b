/*
 * Brings the 2.4 GHz and 5 GHz radios up and down through shell commands built from the stored
 * configuration, and draws the random WPS name and key. A full start repairs the power settings
 * and writes both driver profiles, and then decides whether to go on to the MACs, interfaces,
 * LEDs, register settings and band steering. The single-band calls share one start and one stop
 * routine, fed by a constant table of that band's names. Marker files in /tmp carry state from one
 * run to the next, so the once-per-boot steps are not repeated while those files exist.
 */
#include "svcmux/wlan/wlan_radio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/apcli/apcli.h"
#include "platform/factory/factory.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/wlan/wlan_keys.h"
#include "svcmux/wlan/wlan_profile.h"
#include "svcmux/wlan/wlan_script.h"

namespace wlan {
namespace {

// Compared as a whole string with wifi_region1; on a match start_wireless treats the 5 GHz switch
// as 0, whatever is stored.
constexpr char kNoFiveGhzRegion[] = "Middle East (Algeria/Syria/Yemen)";

// One band's interfaces, LEDs and keys.
struct radio {
    // 0 for 2.4 GHz and 1 for 5 GHz, the index that the profile writer and wifi_nvram_get take.
    int band;
    const char* main_if;   // ra0
    const char* prefix;    // ra
    const char* wds;       // wds
    const char* apcli;     // apcli0
    const char* on_key;    // wifi_if_on
    const char* wds_key;   // wifi_wds
    const char* inited;    // marker of the once-per-boot bring-up
    int led;               // the band's LED
    // stop_band looks at this one to decide whether the LEDs may go off.
    const char* other_if;  // the other band's main interface
};

constexpr radio k24 = {
    0, "ra0", "ra", "wds", "apcli0", "wifi_if_on", "wifi_wds", "/tmp/apcli_wifi_if_inited", 41, "rai0"};
constexpr radio k5 = {
    1, "rai0", "rai", "wdsi", "apclii0", "wifi_if_on1", "wifi_wds1", "/tmp/apcli_wifi_if_inited1", 42, "ra0"};

void repair_power(const char* super_key, const char* percent_key) {
    if (store::cfg_first_is_1(super_key) || store::cfg_int(percent_key) == 0)
        store::cfg_set(percent_key, "100");
}

// The driver is brought up once after boot so that an AP client can use a radio that is off.
void bring_up_once(const radio& r, int on) {
    // The radio ends up down again, as its switch says; the two seconds in between let the driver
    // initialise.
    if (on == 0 && !sys::exists(r.inited)) {
        SYSTEM("/sbin/ifconfig %s up", r.main_if);
        sys::sleep(2);
        SYSTEM("/sbin/ifconfig %s down", r.main_if);
    }
    // Written even when the radio was on and nothing was done, so a radio switched off later in
    // the same boot does not get the up and down cycle either.
    SYSTEM("echo 1 > %s", r.inited);
}

void dump_eeprom(const char* title) {
    if (!store::cfg_first_is_1("wifi_debug_dump_eeprom")) return;
    LOG_FILE("%s\n", title);
    SYSTEM("/sbin/hexdump -C %s", vendor_path(vendor_file::mtdblock16).c_str());
}

// The configured MACs go into the radios' EEPROM once per boot; the driver rereads it on a reload.
void write_eeprom_macs_once() {
    // The marker lives in /tmp, so later starts skip the whole step, including the two interface
    // downs below.
    if (sys::exists("/tmp/wifi_mac_set")) return;
    dump_eeprom("Dump original EEPROM data:");
    const int a = set_ralink_wifi_mac("ra0", store::cfg("wifi_mac").c_str());
    const int b = set_ralink_wifi_mac("rai0", store::cfg("wifi_mac1").c_str());
    // Both interfaces go down even if no reload follows, because an interface in use can keep the
    // module from being removed. The caller has to raise them again afterwards.
    SYSTEM("/sbin/ifconfig ra0 down");
    SYSTEM("/sbin/ifconfig rai0 down");
    dump_eeprom("Dump new EEPROM data:");
    // Only a MAC written needs the reload: an unreadable image (-1) wrote nothing.
    if (a == 1 || b == 1) {
        SYSTEM("/sbin/rmmod mt_wifi");
        SYSTEM("/sbin/insmod /lib/modules/`uname -r`/kernel/drivers/net/wireless/mt_wifi_ap/mt_wifi.ko");
    }
    // Set whatever the two writes returned: an image that could not be read is not tried again
    // until the marker is gone.
    SYSTEM("echo 1 > /tmp/wifi_mac_set");
}

void main_up(const radio& r) {
    SYSTEM("/sbin/ifconfig %s up", r.main_if);
    SYSTEM("/sbin/brctl addif %s %s", kBridge, r.main_if);
    SYSTEM("/bin/led_app on %d", 40);
    SYSTEM("/bin/led_app on %d", r.led);
}

void guests_up(const radio& r, int on, int n) {
    if (on == 0) return;
    // Index 0 is the main interface, which main_up handles. With n = 2 the loop covers just ra1 or
    // rai1.
    for (int i = 1; i < n; ++i) {
        if (!wifi_mbss_enabled(wifi_nvram_get(r.band, "wifi_if_on", i))) continue;
        SYSTEM("/sbin/ifconfig %s%d up", r.prefix, i);
        SYSTEM("/sbin/brctl addif %s %s%d", kBridge, r.prefix, i);
    }
}

void wps_led() {
    // A band counts when its radio switch and its wifi_wep_on both start with something other than
    // '0'; an unset value counts as on. Both conditions must hold within one band: 2.4 GHz on
    // without security plus 5 GHz off with security leaves LED 45 off.
    const bool on = store::cfg_first_not_0("wifi_if_on") && store::cfg_first_not_0("wifi_wep_on");
    if (on || (store::cfg_first_not_0("wifi_if_on1") && store::cfg_first_not_0("wifi_wep_on1")))
        SYSTEM("/usr/sbin/led_app on %d", 45);
    else
        SYSTEM("/usr/sbin/led_app off %d", 45);
}

void edcca_register(const char* ifname, const char* value) {
    // The register is queried before and after the write, so the command output shows the old and
    // the new value.
    SYSTEM("/usr/sbin/iwpriv %s mac 82072218", ifname);
    SYSTEM("/usr/sbin/iwpriv %s mac 82072218=%s", ifname, value);
    SYSTEM("/usr/sbin/iwpriv %s mac 82072218", ifname);
}

void edcca() {
    // True for each region but "Europe", an unset one included. The two radios take different
    // values in the same region, so the pairs cannot be merged.
    const bool other_region = need_disable_edcca();
    edcca_register("rai0", other_region ? "E8AFC3A0" : "E8AFC240");
    edcca_register("ra0", other_region ? "E8AFC0E0" : "E8AFC3A0");
}

void band_steering() {
    if (!store::cfg_first_is_1("wifi_smart_conn")) {
        SYSTEM("/sbin/killall bndstrg");
        return;
    }
    if (store::cfg_first_is_1("wifi_smart_conn_debug")) {
        SYSTEM("/sbin/iwpriv ra0 set BndStrgCndPriority=\"1;3;5;6;7\"");
        SYSTEM("/sbin/iwpriv ra0 set BndStrgCndChk=0x1fa");
        SYSTEM("/sbin/iwpriv ra0 set BndStrgBssIdx=\"1\"");
        SYSTEM("/sbin/iwpriv rai0 set BndStrgBssIdx=\"1\"");
        SYSTEM("/sbin/iwpriv ra0 set BndStrg5GCheckTime=10");
        SYSTEM("/sbin/iwpriv rai0 set BndStrg5GCheckTime=10");
        SYSTEM("/sbin/iwpriv ra0 set BndStrg2GCheckTime=10");
        SYSTEM("/sbin/iwpriv rai0 set BndStrg2GCheckTime=10");
    }
    // A daemon left from an earlier start goes first, or a repeated start would leave two running.
    // The settings above are made before the new one starts.
    SYSTEM("/sbin/killall bndstrg");
    SYSTEM("/sbin/bndstrg &");
}

int start_band(const radio& r) {
    create_ralink_driver_conf(r.band);
    // The profile is written before this check, so a radio that is off still has a current one.
    // Only '1' counts as on here; an unset switch leaves the radio down.
    if (!store::cfg_first_is_1(r.on_key)) return 0;
    SYSTEM("/sbin/ifconfig %s up", r.main_if);
    SYSTEM("/bin/led_app on %d", 40);
    SYSTEM("/bin/led_app on %d", r.led);
    const int n = wifi_ssid_count();
    // An unset WDS switch counts as on here; the start script bridges the links only for '1'.
    const bool wds = store::cfg_first_not_0(r.wds_key);
    // WDS links count from 0 while guests count from 1: two SSIDs give ra1 and wds0 on the 2.4 GHz
    // band.
    for (int i = 1; i < n; ++i) {
        if (wifi_mbss_enabled(wifi_nvram_get(r.band, "wifi_if_on", i)))
            SYSTEM("/sbin/ifconfig %s%d up", r.prefix, i);
        if (wds) SYSTEM("/sbin/ifconfig %s%d up", r.wds, i - 1);
    }
    wifi_guest_led_update();
    start_wireless_script();
    return 0;
}

int stop_band(const radio& r) {
    // While the other radio is up, LED 40 (either radio) stays on, and the band's own with it.
    if (dv_get_updown_if(r.other_if) != 0) {
        SYSTEM("/bin/led_app off %d", 40);
        SYSTEM("/bin/led_app off %d", r.led);
    }
    SYSTEM("/sbin/ifconfig %s down", r.apcli);
    // All eight indexes go down regardless of the present SSID count, which may have been larger
    // when they were raised. Index 0 of the second line is the main interface.
    for (int i = 0; i < 8; ++i) {
        SYSTEM("/sbin/ifconfig %s%d down", r.wds, i);
        SYSTEM("/sbin/ifconfig %s%d down", r.prefix, i);
    }
    wifi_guest_led_update();
    return 0;
}

// Dropping other bytes keeps the 36 characters equally likely; a remainder by 36 would favour
// some, as 256 is not a multiple of 36.
bool random_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// `length` characters of [a-z0-9] drawn from /dev/urandom, each byte that is not one drawn again.
// About one byte in seven is taken, so 64 rounds of 32 bytes leave a 27-character draw short with a
// vanishing chance; a device that fails or keeps giving other bytes ends the draw: nullopt.
std::optional<std::string> random_text(size_t length) {
    std::string out;
    for (int round = 0; round < 64 && out.size() < length; ++round) {
        unsigned char bytes[32];
        // Each round opens the device anew and must get all 32 bytes; one short read gives up the
        // whole draw, characters already collected included.
        if (read_urandom(bytes, sizeof bytes) != 0) return std::nullopt;
        for (unsigned char c : bytes)
            if (random_char(c) && out.size() < length) out += static_cast<char>(c);
    }
    if (out.size() < length) return std::nullopt;
    return out;
}

}  // namespace
}  // namespace wlan

using wlan::kBridge;

int sync_wireless_nvram() {
    wlan::repair_power("wifi_super_wifi_enable", "wifi_powerpercent");
    wlan::repair_power("wifi_super_wifi_enable1", "wifi_powerpercent1");
    // Logged after the repair, so the percentages shown are the ones now stored.
    LOG_FILE("super wifi %s/%s, power percent %s/%s\n", visible(store::cfg("wifi_super_wifi_enable")).c_str(),
             visible(store::cfg("wifi_super_wifi_enable1")).c_str(),
             visible(store::cfg("wifi_powerpercent")).c_str(),
             visible(store::cfg("wifi_powerpercent1")).c_str());
    return 0;
}

int need_disable_edcca() {
    const std::string region = store::cfg("wifi_region");
    LOG_FILE("wifiregion_in_gui:%s\n", visible(region).c_str());
    return region == "Europe" ? 0 : 1;
}

int start_wireless() {
    using namespace wlan;
    const int on24 = store::cfg_int("wifi_if_on");
    const int on5 = store::cfg("wifi_region1") == kNoFiveGhzRegion ? 0 : store::cfg_int("wifi_if_on1");
    const int n = wifi_ssid_count();
    sync_wireless_nvram();
    create_ralink_driver_conf(0);
    create_ralink_driver_conf(1);
    bring_up_once(k24, on24);
    bring_up_once(k5, on5);
    // Anything but '1' for the button, unset included, keeps both radios down. The profiles and
    // the once-per-boot bring-up are already done by now, which the AP client relies on.
    if (!store::cfg_first_is_1("wifi_btn_on") || (on24 == 0 && on5 == 0)) {
        SYSTEM("/bin/led_app off %d\n", 44);
        LOG_FILE("WiFi is disabled (2.4G: %d, 5G: %d), exit.\n", on24, on5);
        return 0;
    }
    LOG_FILE("5G support level: %s\n", modelinfo_get_5g_support_level() ? "11n" : "11ac");
    if (modelinfo_get_guest_led_replace_usb_led())
        SYSTEM("/bin/led_app setval guest_led_replace 1\n");
    else
        SYSTEM("/bin/led_app setval guest_led_replace 0\n");
    prepare_single_sku_simple();
    // Must come before main_up: it takes both interfaces down and may reload the driver.
    write_eeprom_macs_once();
    if (on24 != 0) main_up(k24);
    if (on5 != 0) main_up(k5);
    GenerateUUID();
    guests_up(k24, on24, n);
    guests_up(k5, on5, n);
    wifi_guest_led_update();
    start_wireless_script();
    SYSTEM("/bin/cp /proc/uptime /tmp/wlan_uptime");
    if (!store::cfg_first_not_0("wifi_if_on") && !store::cfg_first_not_0("wifi_if_on1"))
        SYSTEM("/bin/led_app off %d", 44);
    else
        SYSTEM("/bin/led_app on %d", 44);
    wps_led();
    // Register and driver settings act on the module loaded now, so they have to follow a possible
    // reload.
    edcca();
    band_steering();
    return 0;
}

int start_wifi_service() {
    // Not being ready is no error: the call still returns 0 and leaves the hand-over undone.
    if (!apcli_connect_if_rc_ready()) {
        LOG_FILE("rc not ready, not enqueue the apcli_start\n");
        return 0;
    }
    if (!store::cfg_first_is_1("lan_bridge_enable")) return 0;
    stop_apcli_link_monitors();
    // Any value other than "2G", an unset one included, selects 3.
    if (store::cfg("apcli_remoteap_band") == "2G")
        SYSTEM("/bin/rc wan apcli_start 2");
    else
        SYSTEM("/bin/rc wan apcli_start 3");
    return 0;
}

int start_wifi() {
    // The result is ignored, and the hand-over is tried even if the radios stayed off, since the
    // AP client can use a radio that is switched off.
    start_wireless();
    return start_wifi_service();
}

int stop_wifi() {
    const int on24 = store::cfg_int("wifi_if_on");
    stop_apcli_link_monitors();
    stop_wifi_ifaces();
    // Signal 9 leaves a process no chance to tidy up, hence the removal of the wps_monitor pid
    // file below.
    SYSTEM("/usr/bin/killall -9 nas");
    SYSTEM("/usr/bin/killall -9 eapd");
    SYSTEM("/usr/bin/killall -9 wps_monitor");
    SYSTEM("/usr/bin/killall -9 wps_ap");
    SYSTEM("/usr/bin/killall -9 wps_det");
    SYSTEM("/usr/sbin/led_app off  45 ");
    vendor_proc_write(vendor_file::dv_led_wifi_mode, "0");
    vendor_proc_write(vendor_file::dv_led_wps_running, "0");
    SYSTEM("/usr/bin/rm -rf /tmp/wps_monitor.pid");
    SYSTEM("/usr/bin/rm -rf /tmp/bcmupnp.pid");
    SYSTEM("/usr/bin/killall -9 wps_det");
    if (on24 == 0) {
        vendor_proc_write(vendor_file::wifi_statistics, "dev_iface=ra0");
        sys::usleep(500);
    }
    return 0;
}

int start_24g() {
    return wlan::start_band(wlan::k24);
}

int stop_24g() {
    return wlan::stop_band(wlan::k24);
}

int start_5g() {
    return wlan::start_band(wlan::k5);
}

int stop_5g() {
    return wlan::stop_band(wlan::k5);
}

int read_urandom(unsigned char* buf, size_t n) {
    std::FILE* f = sys::fopen("/dev/urandom", "rb");
    if (f == nullptr) {
        std::puts("Could not open /dev/urandom");
        return 1;
    }
    const size_t got = std::fread(buf, 1, n, f);
    std::fclose(f);
    // A short read is a failure too, and buf may then be partly filled.
    return got == n ? 0 : 1;
}

int wps_random_ssid() {
    std::srand(static_cast<unsigned>(sys::now()));
    // 1 to 27 characters; with the five of "QRVL_" the name has at most 32, the longest an SSID
    // may be.
    const size_t length = static_cast<size_t>(std::rand() % 27) + 1;
    const std::optional<std::string> suffix = wlan::random_text(length);
    // The joined string is a temporary that lives until the call ends, so its pointer holds for
    // the call.
    nvram_bcm_set("wps_randomssid", suffix ? ("QRVL_" + *suffix).c_str() : "");
    nvram_bcm_set("wps_random_ssid_prefix", "QRVL_");
    return 0;
}

int wps_random_key() {
    unsigned char bytes[2] = {};
    std::optional<std::string> key;
    if (read_urandom(bytes, sizeof bytes) == 0) {
        uint16_t r = 0;
        std::memcpy(&r, bytes, sizeof r);
        // Even for r = 65535 the sum is 1661065266, which fits a 32-bit int, so the remainder is 0
        // to 7 and never negative. r = 0 leaves 5 and a key of 13 characters; r = 1 leaves 0 and a
        // key of 8.
        key = wlan::random_text(8 + static_cast<size_t>((13579 * r + 771165501) % 8));
    }
    nvram_bcm_set("wps_randomkey", key ? key->c_str() : "");
    return 0;
}

int wps_random_value() {
    wps_random_ssid();
    return wps_random_key();
}

int stop_apcli_link_monitors() {
    apcli_stop_apcli_link_monitor(1);
    apcli_stop_apcli_link_monitor(2);
    return 0;
}

int save_wifi() {
    return 0;
}
