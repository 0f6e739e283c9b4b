/*
 * Turns stored wireless settings into a shell script, into direct commands and into a choice of
 * power tables. wireless_script_text collects the script in one string that its helpers append to,
 * so the order of its calls is the order in which the shell works; create_wireless_script writes
 * that string and start_wireless_script runs it. stop_wifi_ifaces and prepare_single_sku_simple
 * use no script and issue their commands one by one. The table part finds a region's row in kSku
 * and builds source paths from it, for the copy, the missing-file report and the digest list
 * alike.
 */
#include "svcmux/wlan/wlan_script.h"

#include <cstdarg>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/factory/factory.h"
#include "platform/store/store.h"
#include "svcmux/wlan/wlan_keys.h"

namespace wlan {
namespace {

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A formatted line has to fit in 511 characters: vsnprintf cuts the rest, the closing newline
// included, and the next line would then run on from it.
void add(std::string& out, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    out += line;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The WPS UUID as stored: 8-4-4-4-12 hexadecimal digits.
std::optional<std::string> check_uuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits with four dashes make 36 characters. What passes
        // holds hex digits and dashes alone, so the shell reads it as one plain word.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return std::nullopt;
    }
    return std::string(text);
}

void wds_lines(std::string& out, const char* on_key, const char* wds_key, const char* prefix, int n) {
    if (!store::cfg_first_is_1(on_key) || !store::cfg_first_is_1(wds_key)) return;
    for (int i = 0; i < n; ++i) {
        add(out, "brctl addif %s %s%d\n", kBridge, prefix, i);
        add(out, "ifconfig %s%d up\n", prefix, i);
    }
}

void wps_pin_lines(std::string& out) {
    // Both radios are reset whatever the WPS mode. wps_mode_lines turns the chosen ones on again,
    // so its lines have to come later in the script.
    out += "iwpriv ra0 set WscConfMode=0 1>/dev/null 2>&1\n";
    out += "iwpriv rai0 set WscConfMode=0 1>/dev/null 2>&1\n";
    out += "iwpriv ra0 set WscSetupLock=0 1>/dev/null 2>&1\n";
    out += "iwpriv rai0 set WscSetupLock=0 1>/dev/null 2>&1\n";
    if (!store::cfg_first_is_1("wps_pin_enable")) return;
    // The limit goes through an int and %d, so no stored text reaches the shell. Without lockdown
    // the stored count is ignored and 200 is written.
    const int attacks =
        store::cfg_first_is_1("wps_pin_auto_lockdown") ? store::cfg_int("wps_pin_max_failed_cnt") : 200;
    add(out, "iwpriv ra0 set WscMaxPinAttack=%d 1>/dev/null 2>&1\n", attacks);
    add(out, "iwpriv rai0 set WscMaxPinAttack=%d 1>/dev/null 2>&1\n", attacks);
}

void wps_mode_lines(std::string& out, const char* ifname) {
    add(out, "iwpriv %s set WscConfMode=%d\n", ifname, store::cfg_first_is_1("wps_pin_enable") ? 7 : 6);
    if (!store::cfg_first_not_0("wps_config_state")) add(out, "iwpriv %s set WscConfStatus=1\n", ifname);
}

// The values pasted into the daemon's command line are checked: a failing one drops the line.
void upnp_line(std::string& out, int wps_mode) {
    const std::optional<std::string> wan = check_ifname(store::cfg("wan_ifname"));
    const std::optional<std::string> lan = check_ipv4(store::cfg("lan_ipaddr"));
    const std::optional<std::string> uuid = check_uuid(store::cfg("wifi_wsc_uuid_asc"));
    if (!wan || !lan || !uuid) {
        LOG_FILE("miniupnpd_wsc not started: %s is not of its form\n", !wan   ? "wan_ifname"
                                                                       : !lan ? "lan_ipaddr"
                                                                              : "wifi_wsc_uuid_asc");
        return;
    }
    // Mode 3 takes this branch too: with WPS on both radios a single daemon is started, on ra0.
    // The rai0 form is for mode 2 alone.
    if (wps_mode == 1 || wps_mode == 3)
        add(out, "%s -m 1 -I ra0 -P /var/run/miniupnpd.ra0 -i %s -a %s -n 7777 -u %s\n", "miniupnpd_wsc",
            wan->c_str(), lan->c_str(), uuid->c_str());
    else if (wps_mode == 2)
        add(out, "%s -m 1 -I rai0 -P /var/run/miniupnpd.rai0 -i %s -a %s -n 8888 -u %s\n", "miniupnpd_wsc",
            wan->c_str(), lan->c_str(), uuid->c_str());
}

void band_steering_lines(std::string& out) {
    if (!store::cfg_first_is_1("wifi_smart_conn") || store::cfg_first_is_1("wifi_smart_conn_debug")) return;
    // The parentheses and the final & put the wait and the settings into a background subshell, so
    // the script does not stop for seven seconds.
    out +=
        "(sleep 7;\n"
        "/sbin/iwpriv ra0 set BndStrgCndPriority=\"1;3;5;6;7\"; \n"
        "/sbin/iwpriv ra0 set BndStrgCndChk=0x1fa; \n"
        "/sbin/iwpriv ra0 set BndStrgBssIdx=\"1\"; \n"
        "/sbin/iwpriv rai0 set BndStrgBssIdx=\"1\"; \n"
        "/sbin/iwpriv ra0 set BndStrg2GCheckTime=10; \n"
        "/sbin/iwpriv rai0 set BndStrg2GCheckTime=10; \n"
        "/sbin/iwpriv ra0 set BndStrg5GCheckTime=10; \n"
        "/sbin/iwpriv rai0 set BndStrg5GCheckTime=10)& \n";
}

}  // namespace

std::string wireless_script_text(int wps_mode) {
    const int n = wifi_ssid_count();
    std::string out = "#!/bin/sh\n#wireless config script\n\n";
    wds_lines(out, "wifi_if_on", "wifi_wds", "wds", n);
    wds_lines(out, "wifi_if_on1", "wifi_wds1", "wdsi", n);
    wifi_script_8021x(out, 0);
    wifi_script_8021x(out, 1);
    wps_pin_lines(out);
    // The SSDP multicast group, through which UPnP devices are discovered, is sent to the bridge.
    // The output is discarded, so a route that is already there causes no message.
    if (wps_mode != 0) add(out, "route add -host 239.255.255.250 dev %s 1>/dev/null 2>&1\n", kBridge);
    if (wps_mode == 1 || wps_mode == 3) wps_mode_lines(out, "ra0");
    if (wps_mode == 2 || wps_mode == 3) wps_mode_lines(out, "rai0");
    if (wps_mode != 0) upnp_line(out, wps_mode);
    // Each join waits in its own background subshell, so the script ends before the interfaces are
    // in the bridge. With n = 2 these are ra0, rai0, ra1 and rai1.
    for (int i = 0; i < n; ++i) {
        add(out, "(sleep 10; brctl addif %s ra%d) &\n", kBridge, i);
        add(out, "(sleep 10; brctl addif %s rai%d) &\n", kBridge, i);
    }
    band_steering_lines(out);
    return out;
}

}  // namespace wlan

int wifi_script_8021x(std::string& out, int band) {
    if (!has_8021x(band)) return -1;
    const bool debug = store::cfg_first_is_1("wifi_radius_debug");
    // Either text kills the running daemon before it starts one, so running the script again does
    // not leave two of them.
    if (band == 1)
        out += debug ? "/usr/bin/killall rtinicapd \n/usr/sbin/rtinicapd -d 4\n"
                     : "/usr/bin/killall rtinicapd \n/usr/sbin/rtinicapd\n";
    else
        out += debug ? "/usr/bin/killall rt2860apd \n/usr/sbin/rt2860apd -d 4\n"
                     : "/usr/bin/killall rt2860apd \n/usr/sbin/rt2860apd\n";
    return 0;
}

int create_wireless_script(const char* path) {
    // Read once, so that the script text and the route removal below follow the same mode.
    const int wps_mode = get_dv_wps_mode();
    const std::string text = wlan::wireless_script_text(wps_mode);
    SYSTEM("/usr/bin/killall miniupnpd_wsc");
    if (wps_mode == 0) SYSTEM("route delete 239.255.255.250 1>/dev/null 2>&1");
    if (sys::replace_file(path, text)) return 0;
    std::perror("fopen");
    return -1;
}

int start_wireless_script() {
    // The old script goes first, so that a failed write does not leave an outdated one under this
    // name.
    sys::unlink(wlan::kStartScript);
    // A script that could not be written whole is never run: the radios keep what they run.
    if (create_wireless_script(wlan::kStartScript) != 0) return 0;
    SYSTEM("/sbin/chmod +x %s", wlan::kStartScript);
    SYSTEM("/bin/sh -x %s", wlan::kStartScript);
    return 0;
}

int stop_wifi_ifaces() {
    SYSTEM("/usr/bin/killall rt2860apd ");
    SYSTEM("/usr/bin/killall rtinicapd ");
    // The bound is a fixed 8 and not the SSID count, so interfaces left from a setup with more
    // SSIDs go down as well.
    for (int i = 0; i < 8; ++i) {
        SYSTEM("/sbin/ifconfig wds%d down", i);
        SYSTEM("/sbin/brctl delif %s wds%d", wlan::kBridge, i);
        SYSTEM("/sbin/ifconfig wdsi%d down", i);
        SYSTEM("/sbin/brctl delif %s wdsi%d", wlan::kBridge, i);
    }
    // Starts at 1: ra0 and rai0 are taken down last, after the apcli interfaces.
    for (int i = 1; i < 8; ++i) {
        SYSTEM("/sbin/ifconfig ra%d down", i);
        SYSTEM("/sbin/ifconfig rai%d down", i);
    }
    wifi_guest_led_update();
    SYSTEM("/sbin/ifconfig apcli0 down");
    SYSTEM("/sbin/ifconfig apclii0 down");
    SYSTEM("/sbin/ifconfig ra0 down");
    SYSTEM("/sbin/ifconfig rai0 down");
    sys::unlink("/tmp/wlan_uptime");
    for (int led : {40, 41, 42, 45}) SYSTEM("/bin/led_app off %d", led);
    return 0;
}

namespace wlan {
namespace {

struct sku_entry {
    const char* region;
    const char* dir;
};

// The first row must stay the default, since sku_row falls back to kSku[0]. Regions may share a
// folder, and the digest list has one block for each row, in this order.
constexpr sku_entry kSku[] = {
    {"default", "FCC"},
    {"Africa", "FCC"},
    {"Asia", "FCC"},
    {"Australia", "FCC"},
    {"Canada", "IC"},
    {"Canada_newicpower", "IC_new"},
    {"China", "SRRC"},
    {"Europe", "CE"},
    {"India", "IN"},
    {"Israel", "FCC"},
    {"Japan", "JP"},
    {"Korea", "FCC"},
    {"Malaysia", "FCC"},
    {"Mexico", "FCC"},
    {"Middle East (Algeria/Syria/Yemen)", "FCC"},
    {"Middle East (Iran/Lebanon/Qatar)", "FCC"},
    {"Middle East (Turkey/Egypt/Tunisia/Kuwait)", "FCC"},
    {"Middle East (Saudi Arabia)", "FCC"},
    {"Middle East (United Arab Emirates)", "FCC"},
    {"Russia", "FCC"},
    {"Rusia", "FCC"},
    {"Singapore", "FCC"},
    {"South America", "FCC"},
    {"Taiwan", "FCC"},
    {"United States", "FCC"},
};

constexpr char kSkuBase[] = "/etc/mtk/singlesku_k7350/";
constexpr char kSkuTarget[] = "/etc_ro/Wireless/RT2860AP/";
constexpr const char* kSkuFiles[] = {"7615_SingleSKU.dat", "7615_SingleSKU_BF.dat"};
constexpr char kMd5Marker[] = "/tmp/generate_wifi_powertable_md5";
constexpr char kMd5List[] = "/tmp/wifi_powertable_md5.txt";

// kSkuBase ends in a slash already, so a path has a double one, which the system reads as one:
// "IC" with new_power gives /etc/mtk/singlesku_k7350//IC_new/7615_SingleSKU.dat.
std::string sku_source(const char* dir, const char* file, bool new_power = false) {
    return std::string(kSkuBase) + "/" + dir + (new_power ? "_new" : "") + "/" + file;
}

void remove_tables() {
    for (const char* file : kSkuFiles) SYSTEM("/bin/rm -rf %s/%s ", kSkuTarget, file);
}

void report_missing_sources() {
    // Goes through every region, not just the stored one, so one missing file in a shared folder
    // is logged once for each region that uses it.
    for (const sku_entry& row : kSku)
        for (const char* file : kSkuFiles)
            if (const std::string source = sku_source(row.dir, file); !sys::exists(source))
                LOG_FILE("region %s singlesku %s MISSING!!!\n", row.region, source.c_str());
}

const sku_entry& sku_row(std::string_view region) {
    for (const sku_entry& row : kSku)
        if (region == row.region) return row;
    return kSku[0];
}

void write_digest_list() {
    if (!sys::exists(kMd5Marker)) {
        LOG_FILE("not generate power table md5\n");
        return;
    }
    // The blocks below are appended, so without this a second run would add to the old list.
    sys::unlink(kMd5List);
    for (const sku_entry& row : kSku) {
        // A block is the region in brackets, one line per table and an empty line. Each line pairs
        // the installed path with the digest of that region's source file.
        std::string block = std::string("[") + row.region + "]\n";
        for (const char* file : kSkuFiles)
            block +=
                std::string(kSkuTarget) + file + "=" + singlesku_md5sum(sku_source(row.dir, file)) + "\n";
        sys::append_file(kMd5List, block + "\n");
    }
}

}  // namespace
}  // namespace wlan

int prepare_single_sku_simple() {
    using namespace wlan;
    const std::string region = store::cfg("wifi_region");
    if (store::cfg_first_is_1("singlesku_disable")) {
        LOG_FILE("singlesku disable\n");
        remove_tables();
        return 0;
    }
    report_missing_sources();
    const sku_entry& row = sku_row(region);
    SYSTEM("/bin/mkdir -p %s", kSkuTarget);
    // Removed before the copy, so that a missing source leaves no table of another region in
    // place.
    remove_tables();
    // Only the Canada row asks for the model flag; it then reads from IC_new, the same folder the
    // Canada_newicpower row names.
    const bool new_power =
        std::string_view(row.region) == "Canada" && modelinfo_get_k7390series_customsized();
    if (new_power) LOG_FILE("use new icpower\n");
    for (const char* file : kSkuFiles) {
        const std::string source = sku_source(row.dir, file, new_power);
        if (sys::exists(source))
            SYSTEM("/bin/cp %s %s/", source.c_str(), kSkuTarget);
        else
            LOG_FILE("region %s singlesku %s MISSING!!!\n", row.region, source.c_str());
    }
    write_digest_list();
    return 0;
}

std::string singlesku_md5sum(const std::string& path) {
    static std::string digest = "error";
    if (path.empty()) return digest;
    std::string out;
    myPipe("/usr/sbin/md5sum " + path, out);
    // md5sum prints 32 hex digits and then the file name, which is cut off here.
    if (!out.empty()) digest = out.substr(0, 32);
    return digest;
}
