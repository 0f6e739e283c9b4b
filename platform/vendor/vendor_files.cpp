/*
 * Maps each vendor_file value to the path a caller should open. A constant table holds the board
 * paths, and one process-wide cache holds the paths in effect once the lines of the override file
 * are laid over them. vendor_path() fetches from that cache, which current_paths() fills on the
 * first lookup, after the root has moved and after reread_vendor_files(). vendor_board_path()
 * reads the table alone, so an override never changes its answer. The reverse lookup searches the
 * table by board path and then takes the same way as vendor_path().
 */
#include "platform/vendor/vendor_files.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/vendor/vendor_files_testing.h"

namespace {

struct vendor_entry {
    vendor_file file;
    std::string_view name;
    std::string_view board_path;
};

// Rows stand in the order of the enum, because lookups index by the enumerator's value. An empty
// board path marks an entry with no file on a board: vendor_path() returns "" for it unless an
// override line names it.
constexpr std::array kVendorFiles = {
    vendor_entry{vendor_file::upgrade_file, "upgrade_file", "/proc/upgrade_file"},
    vendor_entry{vendor_file::mtdblock0, "mtdblock0", "/dev/mtdblock0"},
    vendor_entry{vendor_file::mtd22, "mtd22", "/dev/mtd22"},
    vendor_entry{vendor_file::mtdblock16, "mtdblock16", "/dev/mtdblock16"},
    vendor_entry{vendor_file::wifi_driver, "wifi_driver", ""},
    vendor_entry{vendor_file::dv_private_data, "dv_private_data", "/dev/dv_private_data"},
    vendor_entry{vendor_file::mtd19, "mtd19", "/dev/mtd19"},
    vendor_entry{vendor_file::mtdblock19, "mtdblock19", "/dev/mtdblock19"},
    vendor_entry{vendor_file::mtdblock26, "mtdblock26", "/dev/mtdblock26"},
    vendor_entry{vendor_file::firewall_block, "firewall_block", "/proc/net/firewall_block"},
    vendor_entry{vendor_file::spi_enable, "spi_enable", "/proc/net/spi_enable"},
    vendor_entry{vendor_file::echo_chargen_config, "echo_chargen_config", "/proc/net/echo_chargen_config"},
    vendor_entry{vendor_file::clamp_total_session_for_one_src, "clamp_total_session_for_one_src",
                 "/proc/net/clamp_total_session_for_one_src"},
    vendor_entry{vendor_file::psd_udp_tcp_vanilla_port_scan, "psd_udp_tcp_vanilla_port_scan",
                 "/proc/net/psd_udp_tcp_vanilla_port_scan"},
    vendor_entry{vendor_file::arp_protect_enable, "arp_protect_enable", "/proc/arp_protect_enable"},
    vendor_entry{vendor_file::condition_schedule, "condition_schedule", "/proc/net/ipt_condition/schedule"},
    vendor_entry{vendor_file::cnapt_serv, "cnapt_serv", "/proc/cnapt_serv"},
    vendor_entry{vendor_file::cnapt_render, "cnapt_render", ""},
    vendor_entry{vendor_file::ppp_idle, "ppp_idle", "/proc/1/net/idle"},
    vendor_entry{vendor_file::trigger_rs, "trigger_rs", "/proc/net/trigger_rs"},
    vendor_entry{vendor_file::port0_link, "port0_link", ""},
    vendor_entry{vendor_file::port1_link, "port1_link", ""},
    vendor_entry{vendor_file::port2_link, "port2_link", ""},
    vendor_entry{vendor_file::port3_link, "port3_link", ""},
    vendor_entry{vendor_file::esw_cnt, "esw_cnt", "/proc/mt7621/esw_cnt"},
    vendor_entry{vendor_file::dv_led_status, "dv_led_status", "/proc/dv_led/status"},
    vendor_entry{vendor_file::printer_status, "printer_status", "/proc/printer_status"},
    vendor_entry{vendor_file::accessctl_block, "accessctl_block", "/proc/accessctl_block"},
    vendor_entry{vendor_file::mtdblock25, "mtdblock25", "/dev/mtdblock25"},
    vendor_entry{vendor_file::base_mac_addr, "base_mac_addr", "/proc/nvram/BaseMacAddr"},
    vendor_entry{vendor_file::sipalg_enable, "sipalg_enable", "/proc/sipalg_enable"},
    vendor_entry{vendor_file::sw_ar8327, "sw_ar8327", "/proc/sw_ar8327"},
    vendor_entry{vendor_file::bt_igmp_forward, "bt_igmp_forward", "/proc/net/bt_igmp_forward"},
    vendor_entry{vendor_file::usb_storage, "usb_storage", "/proc/scsi/usb-storage"},
    vendor_entry{vendor_file::usb_devices, "usb_devices", "/proc/bus/usb/devices"},
    vendor_entry{vendor_file::netusb_module, "netusb_module", "/sys/module/NetUSB"},
    vendor_entry{vendor_file::if_br_ctl, "if_br_ctl", "/proc/net/if_br_ctl"},
    vendor_entry{vendor_file::qos, "qos", "/proc/qos"},
    vendor_entry{vendor_file::tm_limit_enable, "tm_limit_enable", "/proc/tm/tm_limit_enable"},
    vendor_entry{vendor_file::tm_limit_value, "tm_limit_value", "/proc/tm/tm_limit_value"},
    vendor_entry{vendor_file::tm_limit_dir, "tm_limit_dir", "/proc/tm/tm_limit_dir"},
    vendor_entry{vendor_file::priority_channel, "priority_channel", ""},
    vendor_entry{vendor_file::actual_up_rate, "actual_up_rate", ""},
    vendor_entry{vendor_file::dv_led_wifi_mode, "dv_led_wifi_mode", "/proc/dv_led/wifi_mode"},
    vendor_entry{vendor_file::dv_led_wps_running, "dv_led_wps_running", "/proc/dv_led/wps_running"},
    vendor_entry{vendor_file::wifi_statistics, "wifi_statistics", "/proc/wifi_statistics"},
    vendor_entry{vendor_file::wifi_isolation, "wifi_isolation", "/proc/wifi_isolation"},
    vendor_entry{vendor_file::ipv6_br, "ipv6_br", "/proc/net/ipv6_br"},
    vendor_entry{vendor_file::mtdblock28, "mtdblock28", "/dev/mtdblock28"},
    vendor_entry{vendor_file::mtd28, "mtd28", "/dev/mtd28"},
    vendor_entry{vendor_file::ubi_ctrl_dev, "ubi_ctrl_dev", "/sys/class/misc/ubi_ctrl/dev"},
    vendor_entry{vendor_file::proc_devices, "proc_devices", "/proc/devices"},
    vendor_entry{vendor_file::language_flash, "language_flash", ""},
};

// Stops the build when a row is out of place: row i must hold the enumerator of value i, so
// swapping the rows of mtd22 (2) and mtdblock16 (3) fails here. The loop runs over the rows only,
// so an enumerator added at the end of the enum needs its row added by hand.
static_assert([] {
    for (size_t i = 0; i < kVendorFiles.size(); ++i)
        if (static_cast<size_t>(kVendorFiles[i].file) != i) return false;
    return true;
}());

// The paths in effect, indexed like kVendorFiles. They count only while loaded is set and root
// equals the current root.
struct vendor_paths {
    bool loaded = false;
    std::string root;  // the root the paths were read under
    std::array<std::string, kVendorFiles.size()> paths;
};

// Lays one "name=path" line over the paths. The split is at the first '=', so "mtd22=/a=b" gives
// mtd22 the path "/a=b". Nothing is trimmed: a space before the '=' belongs to the name, which
// then matches no entry. Called in file order, so the last line for a name wins.
void apply_override_line(std::string_view line, vendor_paths& out) {
    size_t eq = line.find('=');
    std::string_view name = line.substr(0, eq);
    // Without an '=' eq is npos, and npos + 1 wraps to 0: the whole line would pass as the path.
    // The empty view sends such a line to the refusal below.
    std::string_view path = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
    if (path.empty() || path.front() != '/') {
        // The view points into the file's text and has no terminator of its own, hence the
        // explicit length.
        LOG_FILE("ignored line of /etc/vendor_files: %.*s\n", static_cast<int>(line.size()), line.data());
        return;
    }
    // Names this build does not know belong to a newer table: skipped quietly.
    for (const vendor_entry& e : kVendorFiles)
        if (e.name == name) out.paths[static_cast<size_t>(e.file)] = path;
}

vendor_paths cache;

// Returns the cache, filled again first when it is unloaded or was read under another root. The
// reference stays bound to the one cache object, whose strings the next refill overwrites.
const vendor_paths& current_paths() {
    if (cache.loaded && cache.root == sys::root()) return cache;
    cache.loaded = true;
    cache.root = sys::root();
    // Starts over from the board paths, so that an override read under the previous root does not
    // survive where the new file has no line for the entry.
    for (const vendor_entry& e : kVendorFiles) cache.paths[static_cast<size_t>(e.file)] = e.board_path;
    // A file that cannot be read counts as empty and leaves the board paths in force.
    std::string text = sys::read_file("/etc/vendor_files").value_or("");
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // The last line may lack its newline. Here too npos + 1 would wrap to 0, leaving rest
        // unchanged and the loop without an end.
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        // A '#' starts a comment only as the first character of the line.
        if (!line.empty() && line.front() != '#') apply_override_line(line, cache);
    }
    return cache;
}

}  // namespace

// Returns a copy, which a later refill of the cache does not change.
std::string vendor_path(vendor_file file) {
    return current_paths().paths[static_cast<size_t>(file)];
}

// Only drops the flag; the next vendor_path() call does the reading.
void reread_vendor_files() {
    cache.loaded = false;
}

std::string_view vendor_board_path(vendor_file file) {
    return kVendorFiles[static_cast<size_t>(file)].board_path;
}

// The test for an empty board path matters when "" is passed: it would otherwise match
// wifi_driver, the first row without one, and return that entry's override.
std::string vendor_path_of_board_path(std::string_view board_path) {
    for (const vendor_entry& e : kVendorFiles)
        if (!e.board_path.empty() && e.board_path == board_path) return vendor_path(e.file);
    return std::string(board_path);
}
