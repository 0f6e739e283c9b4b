/*
 * Starts the IPv6 mode that a background tool detects, and builds the IPv6 bridge, which is one of
 * the possible outcomes. The tool is followed through two files: a marker that says it is still
 * probing and a verdict that names the mode. start_auto6 removes a stale marker and forks; the
 * child polls in detect until a verdict starts a mode or the configured mode is no longer
 * automatic. Both processes then return through start_auto6 into the caller's code. The bridge is
 * set up by writing interface names to a kernel module's file.
 */
#include "svcmux/ipv6/auto6.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/ipv6/dhcp6c.h"
#include "svcmux/ipv6/lan6.h"
#include "svcmux/ipv6/radvd.h"
#include "svcmux/ipv6/tunnel6.h"

namespace auto6 {
namespace {

constexpr const char* kVerdict = "/tmp/ipv6_wizard.out";
constexpr const char* kDetecting = "/tmp/ipv6_detecting";
// How the tool runs again at the end of a pass: not at all, afresh, or asked to confirm 6to4.
enum class tool_run { none, fresh, confirm };

void run_tool(tool_run run, const std::string& v4_type) {
    // An earlier run is ended first and given a second to go, so that two probes do not overlap.
    // The trailing & below lets the loop go on polling while the tool works.
    SYSTEM("/usr/sbin/killall ipv6_wizard");
    sys::sleep(1);
    if (run == tool_run::confirm)
        SYSTEM("/usr/sbin/ipv6_wizard -m %s -f 1 &", v4_type.c_str());
    else
        SYSTEM("/usr/sbin/ipv6_wizard -m %s &", v4_type.c_str());
}

// detect puts the word into a shell command unquoted, so whatever is added here must be fit for
// that.
bool detection_supported(const std::string& v4_type) {
    return v4_type == "pppoe" || v4_type == "ip" || v4_type == "dhcpc";
}

// A marker the tool left behind when it died while probing would keep the child waiting for ever.
void clear_stale_marker() {
    if (!sys::exists(kDetecting)) return;
    std::string listing;
    // The marker goes only when a listing was obtained and shows no tool. If ps fails, the tool
    // may still be probing, so the marker stays.
    if (myPipe("ps", listing) == 0 && listing.find("ipv6_wizard") == std::string::npos)
        sys::unlink(kDetecting);
}

// Used by the bridge, 6to4 and 6rd starts, where a name stored by an earlier mode would otherwise
// remain. The DHCP start does not use it.
void no_wan_ifname() {
    nvram_bcm_set("ipv6_wan_ifname", "");
}

int start_bridge(const ip6_config& config) {
    LOG_FILE("detect IP6_BRIDGE\n");
    start_br6(config);
    stop_radvd();
    no_wan_ifname();
    return 0;
}

int start_tunnel_6to4(const ip6_config& config) {
    LOG_FILE("detect IP6_6TO4\n");
    start_6to4(config);
    __start_lan6(config);
    no_wan_ifname();
    return 0;
}

// The tool stores the 6rd parameters when it finds 6rd: they are read afresh.
int start_tunnel_6rd() {
    LOG_FILE("detected IP6_6RD\n");
    ip6_config fresh;
    if (ip6_config_parser(&fresh) != 0) {
        LOG_FILE("config parser failed.\n");
        return -1;
    }
    start_6rd(fresh);
    __start_lan6(fresh);
    no_wan_ifname();
    ip6_config_free(&fresh);
    return 0;
}

// After the loop: a dial-on-demand PPPoE link goes always-on once 6to4 was the last verdict, else
// IPv6 restarts in the mode now configured.
int after_mode_change(int last_verdict, const std::string& v4_type) {
    // An idle time that begins with '0' counts as always-on already. With "300" the time becomes
    // "0" and the WAN restarts; with "0" only IPv6 does.
    if (last_verdict == IP6_6TO4 && store::cfg_first_is_1("wan_dod") && v4_type == "pppoe" &&
        !store::cfg("pppoe_idle").starts_with('0')) {
        LOG_FILE("change to always on,need to restart wan\n");
        store::cfg_set("pppoe_idle", "0");
        SYSTEM("/sbin/rc wan restart");
        return 0;
    }
    LOG_FILE("detect real mode, restart ipv6\n");
    SYSTEM("/sbin/rc ipv6 restart");
    return 0;
}

void bridge(const std::string& ifname) {
    vendor_proc_write(vendor_file::ipv6_br, "addif=" + ifname);
}

// The WAN device and, under the board's VLAN and DSL devices, their base device too.
void bridge_wan(const ip6_config& config) {
    const std::optional<std::string> wan = check_ifname(config.wan_l2_ifname);
    if (!wan) {
        LOG_FILE("WAN interface <%s> refused\n", visible(config.wan_l2_ifname).c_str());
        return;
    }
    bridge(*wan);
    // "ptm0.1" adds "ptm0" as well, while "eth3" or "eth0.2" is added alone.
    for (const std::string base : {"eth0", "atm0", "ptm0"})
        if (*wan == base + ".1") bridge(base);
}

}  // namespace

// v4_type is one of the three supported words, so it reaches the tool's command line as it stands.
int detect(const ip6_config& config, const std::string& v4_type) {
    // Otherwise the first pass would act on the verdict of an earlier detection before the tool
    // had run.
    sys::unlink(kVerdict);
    // Counts 6to4 verdicts down over the whole loop. The first leaves 1 and asks the tool to
    // confirm, the second leaves 0 and starts the tunnel; another verdict in between does not
    // reset it.
    int confirmations = 2;
    int verdict = -1;
    for (;;) {
        tool_run wizard = tool_run::none;
        if (sys::exists(kDetecting)) {
            LOG_FILE("wait detecting\n");
        } else if (!sys::exists(kVerdict)) {
            LOG_FILE("start ipv6_wizard...\n");
            wizard = tool_run::fresh;
        } else {
            verdict = ip6_get_auto_mode();
            LOG_FILE("get detected mode, %d\n", verdict);
            // Checked before acting, so a verdict that arrives after the user chose another mode
            // starts nothing. It is still handed to after_mode_change. This break leaves the loop,
            // those in the switch do not.
            if (store::cfg("ip6_mode") != "auto") break;
            switch (verdict) {
                case IP6_BRIDGE:
                    return start_bridge(config);
                case IP6_6TO4:
                    if (--confirmations == 0) return start_tunnel_6to4(config);
                    LOG_FILE("detected 6to4, try again %d  ...\n", confirmations);
                    sys::sleep(10);
                    wizard = tool_run::confirm;
                    break;
                case IP6_DHCP:
                    LOG_FILE("detect IP6_DHCP\n");
                    __start_dhcp6c(config);
                    return 0;
                case IP6_6RD:
                    return start_tunnel_6rd();
                default:
                    LOG_FILE("detect nothing, default disconnect start ipv6_wizard once again ...\n");
                    sys::sleep(2);
                    wizard = tool_run::fresh;
            }
        }
        if (wizard != tool_run::none) run_tool(wizard, v4_type);
        sys::sleep(5);
    }
    return after_mode_change(verdict, v4_type);
}

}  // namespace auto6

int start_auto6(const ip6_config& config) {
    const std::string v4_type = store::cfg("wan_mode");
    if (!auto6::detection_supported(v4_type)) {
        LOG_FILE("ipv4 wan mode '%s' does not support ipv6 auto detect.\n", visible(v4_type).c_str());
        return 0;
    }
    auto6::clear_stale_marker();
    const pid_t child = sys::runner().fork_process();
    // This test has to come first: a negative id would pass the next one and send the caller
    // itself into the detection loop.
    if (child < 0) {
        LOG_FILE("cannot start the detection process: %s\n", std::strerror(errno));
        return 0;
    }
    if (child > 0) return child;
    return auto6::detect(config, v4_type);
}

int stop_auto6() {
    LOG_FILE("entering stop_auto6  \n");
    SYSTEM("/usr/bin/killall ipv6_wizard 2>/dev/null");
    // The killed tool cannot remove its marker, and the next detection would wait on it.
    sys::unlink(auto6::kDetecting);
    return 0;
}

int start_br6(const ip6_config& config) {
    // The file is there once the module is loaded, so a second start does not load it again.
    if (!sys::exists(vendor_path(vendor_file::ipv6_br))) {
        SYSTEM("/sbin/insmod /lib/modules/ipv6_br.ko");
        sys::sleep(1);
    }
    auto6::bridge_wan(config);
    for (int port = 1; port <= 4; ++port) auto6::bridge("eth" + std::to_string(port));
    for (int n = 1; n <= 4; ++n) {
        // Wi-Fi keys count from 1 and devices from 0: number 2 of the first group is ra1, number 4
        // of the second is rai3.
        if (store::cfg_number_is_1_n("wifi_if_on", n)) auto6::bridge("ra" + std::to_string(n - 1));
        if (store::cfg_number_is_1_n("wifi_if_on1", n)) auto6::bridge("rai" + std::to_string(n - 1));
    }
    // Written after the last interface, when the list is complete.
    vendor_proc_write(vendor_file::ipv6_br, "1");
    SYSTEM("/sbin/fc config --ipv6 0");
    return 0;
}

int stop_br6() {
    // Unloading the module ends the bridge as a whole; the interfaces are not taken out singly.
    // The flow cache setting that start_br6 changed is then put back.
    SYSTEM("/sbin/rmmod ipv6_br.ko");
    SYSTEM("/sbin/fc config --ipv6 1");
    return 0;
}
