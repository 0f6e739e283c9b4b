// rc_init: loads the configuration at boot, or restores the factory defaults when loading fails or
// a restore was asked for, then sets what comes from the device itself.
//
// A boot that is cut short restarts with an empty /tmp: a restore cut before its commit finds the
// flash copy erased (or still whole) and restores again, and every later step sets the same values
// from the same factory data.
#include "svcmux/init/init_cfg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/applets.h"
#include "svcmux/init/init_device.h"
#include "svcmux/wifi_init.h"

namespace init {
namespace {

// Kept over a factory restore: the traffic meter's storage and the analytics agent's reboot reason.
constexpr std::array<std::string_view, 5> kKeptKeys = {"tm_storage", "tm_storage2", "tm_mtd_inited",
                                                       "VQR_rebootReason", "VQR_rebootReason_isChanged"};
constexpr std::array<std::string_view, 3> kQosLists = {"predef_qos_rules", "predef_qos_rules2",
                                                       "apply_qos_rules"};
constexpr size_t kFlashCheckSize = 2 * 1024 * 1024;

using kept_values = std::array<std::string, kKeptKeys.size()>;

void set(std::string_view key, std::string_view value) {
    store::cfg_set(key, value);
}

// The buffer starts as zeros and its full length is passed on, so a getter that writes nothing
// gives an empty string, and the text ends at the first NUL.
std::string factory_text(int (*get)(char*, int), int size = 512) {
    std::vector<char> buf(static_cast<size_t>(size), '\0');
    get(buf.data(), size);
    return std::string(buf.data());
}

std::string replaced(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// Replaces bytes in a stored list that is there; an absent key stays absent.
void filter_key(std::string_view key, char from, char to) {
    if (std::optional<std::string> value = store::cfg_get(key)) set(key, replaced(*value, from, to));
}

// The defaults write the lists with '!' between records and ';' (or ':') between fields; the store
// keeps them in the list encoding.
void init_qos_sep() {
    // Has to run before init_filter_strs: a \x01 found here is text inside a rule and becomes a
    // space, while that function then writes \x01 as the record separator. In the other order the
    // records would run together.
    for (std::string_view key : kQosLists) filter_key(key, '\x01', ' ');
}

void init_filter_strs() {
    filter_key("fw_services_def", ':', store::kFieldSeparator);
    // With \x01 between records and \x02 between fields, a;1;2!b becomes a\x021\x022\x01b.
    // fw_services_def needs just its fields changed, as its records are not divided by '!'.
    for (std::string_view key : kQosLists) {
        filter_key(key, '!', store::kRecordSeparator);
        filter_key(key, ';', store::kFieldSeparator);
    }
}

void init_default_ssid_key() {
    const std::string ssid = factory_text(dv_get_def_ssid);
    const std::string key = factory_text(dv_get_def_wpakey);
    set("wifi_ssid", ssid);
    set("wifi_ssid1", ssid + "-5G");
    set("wifi_psk_pwd", key);
    set("wifi_psk_pwd1", key);
}

bool device_is_new() {
    return factory_text(dv_get_tc_new, 4) == "2";
}

void terms_state() {
    set("tc_new_purchase", device_is_new() ? "1" : "0");
}

void product_name() {
    const std::string name = factory_text(modelinfo_get_product_name);
    for (std::string_view key :
         {"product_name", "device_name", "wan_account", "wifi_ap_name", "ZNEBRA_device_name"})
        set(key, name);
}

// Writes the same four SSID and passphrase keys as init_default_ssid_key, so it must come later in
// a restore for the factory's own values to stay.
void factory_wifi() {
    const std::string ssid = factory_text(dv_get_ssid);
    const std::string phrase = factory_text(dv_get_phrase);
    set("wifi_ssid", ssid);
    set("wifi_ssid1", ssid + "-5G");
    set("wifi_psk_pwd", phrase);
    set("wifi_psk_pwd1", phrase);
    set("wifi_wep_on", "3");
    set("wifi_wep_on1", "3");
}

void restore_defaults() {
    kept_values kept;
    // Read before the copy of the defaults below overwrites /tmp/nvram, the working copy these
    // values come from.
    for (size_t i = 0; i < kKeptKeys.size(); ++i) kept[i] = store::cfg(kKeptKeys[i]);
    SYSTEM("/bin/cp %s %s\n", "/etc/default", "/tmp/nvram");
    SYSTEM("/bin/flash_erase %s 0 100\n", std::string(vendor_board_path(vendor_file::mtd22)).c_str());
    init_qos_sep();
    init_filter_strs();
    init_default_ssid_key();
    init_region();
    if (region_isNA()) set("wiz_country", "NA");
    for (size_t i = 0; i < 3; ++i) set(kKeptKeys[i], kept[i]);
    terms_state();
    set("tc_from_old", "0");
    for (size_t i = 3; i < kKeptKeys.size(); ++i) set(kKeptKeys[i], kept[i]);
    product_name();
    set("wifi_dot11_mode1", modelinfo_get_5g_support_level() == 0 ? "9" : "8");
    factory_wifi();
    // Until here the new values exist in the working copy alone, since the flash copy was erased
    // above.
    nvram_commit();
}

bool restore_wanted() {
    // nvram_load is the first thing to touch the store: it makes the working copy.
    if (nvram_load() != 0) return true;
    // Reached after a successful load, so the flag comes from the flash copy. The restored
    // defaults must carry something other than 1 here, or each boot would restore again.
    return store::cfg_first_is_1("restore_default");
}

void region_unknown() {
    set("wifi_if_on", "0");
    set("wifi_if_on1", "0");
    set("wifi_region", "");
    set("wifi_region1", "");
    set("flash_default_region", "");
    set("time_zone", "GMT+0");
    set("fw_time_zone", "GMTb");
    set("wiz_language", "English");
    set("wiz_language2", "English");
    set("lang_user_select", "1");
}

void services_after_upgrade() {
    // The string belongs to the caller and is freed when def goes out of scope; a null result
    // gives an empty list.
    std::unique_ptr<char, decltype(&std::free)> def(nvram_get_func("fw_services_def", "/etc/default"),
                                                    &std::free);
    set("fw_services_def", replaced(def ? def.get() : "", ':', store::kFieldSeparator));
    set("upgrade_default", "0");
    // Stores the cleared upgrade_default; without it the next boot would replace the list again.
    nvram_commit();
}

void init_wps_pin() {
    // Starts empty, so a getter that writes nothing leaves an empty PIN; the length passed, 13,
    // stays under the 16 bytes here.
    char pin[16] = "";
    dv_get_pin(pin, 13);
    nvram_bcm_set("wps_device_pin", pin);
}

// The last security test looks at the first character alone, so 5 and up disable WPS, as do 1, 2
// and a broadcast of 0. A security of 3, the value factory_wifi sets, leaves WPS enabled while the
// SSID is broadcast.
bool wps_disabled(const std::string& security, const std::string& broadcast) {
    return security == "1" || security == "2" || (!security.empty() && security[0] >= '5') ||
           broadcast == "0";
}

void init_wps_mode() {
    set("wps_mode",
        wps_disabled(store::cfg("wifi_wep_on"), store::cfg("wifi_broadcast_ssid")) ? "disabled" : "enabled");
    set("wps_mode1", wps_disabled(store::cfg("wifi_wep_on1"), store::cfg("wifi_broadcast_ssid1"))
                         ? "disabled"
                         : "enabled");
}

void access_services() {
    if (store::cfg_first_is_1("log_block")) {
        SYSTEM("/usr/bin/killall access_logd");
        sys::sleep(1);
        SYSTEM("/usr/sbin/rc access_log start");
    }
    SYSTEM("/usr/sbin/rc access_dev start");
    set("find_new_version", "0");
    modelinfo_set_autoupg_fileinfo();
    SYSTEM("/usr/bin/insmod /lib/modules/ufsd.ko");
    modelinfo_set_autoupg_fileinfo();
}

// The console's tag of this applet's own lines.
#define LOG_RC_INIT(fmt, ...) \
    console_printf(true, "[init/init_cfg::rc_init():%d] " fmt, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

void terms_from_old_firmware() {
    // The presence of the key counts, not its value: restore_defaults and each path below write
    // it, so its absence marks a store this code hasn't dealt with yet. A stored 1 thus turns to 0
    // at the next boot.
    if (store::cfg_get("tc_from_old")) {
        LOG_RC_INIT("not enable tc from old since this not from old fw\n");
        set("tc_from_old", "0");
        return;
    }
    if (device_is_new()) {
        LOG_RC_INIT("not enable tc from old since device new\n");
        set("tc_from_old", "0");
    } else {
        LOG_RC_INIT("enable tc from old\n");
        set("tc_from_old", "1");
    }
    // Makes the key present for the next boot, which then takes the early return above.
    nvram_commit();
}

int rc_init() {
    // nvram_load makes the working copy, so one that is already there came from something that ran
    // earlier. After a wait of five minutes the applet returns with the file untouched and the
    // whole setup skipped.
    if (sys::exists(store::kWorkingCopy)) {
        SYSTEM(
            "/bin/echo \"/tmp/nvram file exist, something wrong! anyone called nvram_get before nvram_load "
            "in rc "
            "init? alert sleep 300 !!!!!!\" > /dev/console");
        sys::sleep(300);
        return 0;
    }
    if (restore_wanted()) {
        restore_defaults();
    } else {
        terms_state();
    }
    if (is_deviceregion_valid()) {
        LOG_RC_INIT("region valid\n");
    } else {
        LOG_RC_INIT("region is NOT recognized, will disable wifi!\n");
        // Comes after the restore and before wifi_init, so the empty region and switched-off
        // radios replace whatever was loaded.
        region_unknown();
    }
    if (store::cfg_first_is_1("upgrade_default")) services_after_upgrade();
    init_wifi_macs();
    init_mbss_macs(0);
    init_mbss_macs(1);
    init_wps_pin();
    init_wps_mode();
    wifi_init();
    set("wifi_present", "1");
    set("get_actual_up_rate", "");
    set("find_new_version", "0");
    if (store::cfg("wifi_btn_on").empty()) {
        set("wifi_btn_on", "1");
        nvram_commit();
    }
    SYSTEM("echo \"nameserver 8.8.8.8\" > /etc/resolv.conf");
    access_services();
    migrate_traffic_meter();
    set("media_server_enable", "1");
    terms_from_old_firmware();
    if (store::cfg_first_is_1("mail_dos")) {
        set("mail_dos", "0");
        set("mail_portscan", "0");
    }
    return 0;
}

}  // namespace

bool mtdblock_all_ff(const std::string& path) {
    // The 0xff fill stands for the bytes fread doesn't deliver: a two-byte file of ff ff compares
    // as blank.
    std::vector<unsigned char> buf(kFlashCheckSize, 0xff);
    bool all_ff = false;
    if (FILE* f = sys::fopen(path, "rb")) {
        std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        all_ff = std::all_of(buf.begin(), buf.end(), [](unsigned char b) { return b == 0xff; });
    }
    LOG_FILE("%s %s all ff\n", path.c_str(), all_ff ? "" : "not");
    return all_ff;
}

void migrate_traffic_meter() {
    if (store::cfg_first_is_1("tm_sync_done")) {
        LOG_RC_INIT("tm sync done\n");
        return;
    }
    const std::string old_block = vendor_path(vendor_file::mtdblock19);
    const std::string new_block = vendor_path(vendor_file::mtdblock26);
    // Copies just when the new partition is blank and the old one isn't; if the new one holds
    // data, the old one isn't even read. A repeat without the mark therefore finds the new one
    // filled and copies nothing.
    if (mtdblock_all_ff(new_block) && !mtdblock_all_ff(old_block)) {
        LOG_RC_INIT("need sync\n");
        // No count is given, so dd reads to the end of the old partition, in blocks of 128 KiB
        // (131072 bytes). The erase must follow the copy, as it removes the source.
        SYSTEM("/bin/dd if=%s of=%s bs=%d", old_block.c_str(), new_block.c_str(), 131072);
        SYSTEM("/bin/flash_erase %s 0 16\n", vendor_path(vendor_file::mtd19).c_str());
    } else {
        LOG_RC_INIT("no need sync\n");
    }
    set("tm_sync_done", "1");
}

}  // namespace init

int init_main(int, char*[]) {
    return init::rc_init();
}
