/*
 * Starts and stops the router's IPv6 side as a whole. A start ends the processes the pid file
 * names, records itself there, reads the configuration into one ip6_config, sets the kernel's
 * switches and the router solicitation trigger, and hands over to the branch of the configured WAN
 * mode. The mode and the WAN interface name go into the volatile store, where a later stop finds
 * the mode again. The pid file and those two keys are the state a start and a stop share, so both
 * read the old values before overwriting or deleting them.
 */
#include "svcmux/ipv6/ipv6_ctl.h"

#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/ipv6/auto6.h"
#include "svcmux/ipv6/dhcp6c.h"
#include "svcmux/ipv6/ip6_config.h"
#include "svcmux/ipv6/lan6.h"
#include "svcmux/ipv6/ppp6.h"
#include "svcmux/ipv6/radvd.h"
#include "svcmux/ipv6/static6.h"
#include "svcmux/ipv6/tunnel6.h"

namespace ipv6 {
namespace {

// Holds the controller's id on the first line; auto mode appends the detection's id as a second
// one.
constexpr const char* kPidFile = "/var/run/ipv6.pid";

// Ends the controller and the detection process an earlier start recorded. Each id is signalled only
// while it still runs this applet: the recorder has usually exited and its id may be another's now.
void end_recorded_processes() {
    const std::vector<std::string> words = text::words(sys::read_file(kPidFile).value_or(""));
    for (size_t line = 0; line < 2; ++line) {
        // A missing word and a text that is no number both become -1. That value has to be
        // skipped, because kill() takes -1 as every process it may signal. Our own id is skipped
        // as well, since the name check below would accept it.
        const pid_t pid = line < words.size() ? store::to_int(words[line], -1) : -1;
        if (pid == -1 || pid == ::getpid()) continue;
        if (!process_runs(pid, "rc_ipv6")) {
            LOG_FILE("pid %d is not rc_ipv6's now, left alone\n", static_cast<int>(pid));
            continue;
        }
        sys::runner().signal(pid, SIGTERM);
    }
}

// The WAN interface of the kernel's switches, checked; a refused name leaves out what names it.
std::optional<std::string> wan_l2(const ip6_config& config) {
    std::optional<std::string> checked = check_ifname(config.wan_l2_ifname);
    if (!checked) LOG_FILE("WAN interface <%s> refused\n", visible(config.wan_l2_ifname).c_str());
    return checked;
}

// One PPP session can serve both protocols only when both sides use PPPoE; otherwise the stored
// flag is put back to 0. The configuration was parsed before this call, so the current run keeps
// the values it already read.
void shared_session_check(const ip6_config& config) {
    if (!store::cfg_first_is_1("ipv6ipv4ppp_one_session")) return;
    const std::string v4_mode = store::cfg("wan_mode");
    if (v4_mode == "pppoe" && config.wan_mode == IP6_PPPOE) return;
    store::cfg_set("ipv6ipv4ppp_one_session", "0");
    LOG_FILE("IPV6IPV4PPP_ONE_SESSION NOK to run (ipv4 wan %s, ipv6 wan %d), force back to 0\n",
             visible(v4_mode).c_str(), config.wan_mode);
}

void kernel_switches(const ip6_config& config, const std::optional<std::string>& wan) {
    if (config.wan_mode != IP6_DISABLED) {
        SYSTEM("/bin/ifconfig %s multicast", config.lan_ifname.c_str());
        // The WAN is switched off first and comes back with the write to "all" below, so its IPv6
        // goes down and up again. In the opposite order it would stay off.
        if (wan) SYSTEM("/bin/echo 1 > /proc/sys/net/ipv6/conf/%s/disable_ipv6", wan->c_str());
        SYSTEM("/bin/echo 0 > /proc/sys/net/ipv6/conf/all/disable_ipv6");
    } else {
        SYSTEM("/bin/echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6");
    }
    SYSTEM("/bin/echo 2 > /proc/sys/net/ipv6/conf/all/forwarding");
}

// With PPPoE the solicitations belong to the PPP interface, so the trigger file gets that name
// even when the WAN name was refused, and the interface below has its own solicitations and
// advertisements turned off. Every other mode, disabled included, uses the WAN interface and does
// nothing without an accepted name.
void router_solicitation(const ip6_config& config, const std::optional<std::string>& wan) {
    if (config.wan_mode == IP6_PPPOE) {
        vendor_proc_write(vendor_file::trigger_rs, "trigger_rs=0");
        vendor_proc_write(vendor_file::trigger_rs, std::string("wan_if=") + config.wan_ppp_ifname);
        if (!wan) return;
        SYSTEM("/bin/echo 0 > /proc/sys/net/ipv6/conf/%s/router_solicitations", wan->c_str());
        SYSTEM("/bin/echo 0 > /proc/sys/net/ipv6/conf/%s/accept_ra", wan->c_str());
        return;
    }
    if (!wan) return;
    SYSTEM("/bin/echo 3 > /proc/sys/net/ipv6/conf/%s/router_solicitations", wan->c_str());
    // Forwarding is on by now, and with it the kernel ignores router advertisements unless
    // accept_ra is 2.
    SYSTEM("/bin/echo 2 > /proc/sys/net/ipv6/conf/%s/accept_ra", wan->c_str());
    vendor_proc_write(vendor_file::trigger_rs, "trigger_rs=1");
    vendor_proc_write(vendor_file::trigger_rs, "wan_if=" + *wan);
}

void set_wan_ifname(const std::string& name) {
    nvram_bcm_set("ipv6_wan_ifname", name.c_str());
}

// The caller has already recorded the configured WAN name. Disabled, bridge and 6to4 clear it,
// PPPoE replaces it with the PPP interface, and the other branches leave it as it is here. 6to4,
// 6rd and static start the whole LAN side; DHCP, PPPoE, auto and stateless call just radvd.
void start_mode(const ip6_config& config, const std::optional<std::string>& wan) {
    switch (config.wan_mode) {
        case IP6_DISABLED:
            LOG_FILE("ip6 is disabled.\n");
            set_wan_ifname("");
            return;
        case IP6_BRIDGE:
            start_br6(config);
            set_wan_ifname("");
            return;
        case IP6_6TO4:
            start_6to4(config);
            __start_lan6(config);
            set_wan_ifname("");
            return;
        case IP6_DHCP:
            __start_dhcp6c(config);
            start_radvd(config);
            return;
        case IP6_PPPOE:
            set_wan_ifname(config.wan_ppp_ifname);
            start_ppp6(config);
            start_radvd(config);
            return;
        case IP6_STATIC:
            start_static6(config);
            __start_lan6(config);
            return;
        case IP6_AUTO:
            start_radvd(config);
            // The id goes on the second line, where end_recorded_processes looks for it. A result
            // below 1 is no process id and is not recorded.
            if (const int pid = start_auto6(config); pid >= 1)
                sys::append_file(kPidFile, std::to_string(pid) + "\n");
            return;
        case IP6_6RD:
            start_6rd(config);
            __start_lan6(config);
            return;
        case IP6_STATELESS:
            if (wan) {
                SYSTEM("/bin/echo 1 > /proc/sys/net/ipv6/conf/%s/accept_ra_pinfo", wan->c_str());
                SYSTEM("/usr/sbin/ip6_autod %s", wan->c_str());
            }
            start_radvd(config);
            return;
        default:
            LOG_FILE("unexpect ip6 wan mode: (%d) ????\n", config.wan_mode);
            return;
    }
}

// Runs every stop whatever mode was active, so it needs no record of the mode. Auto detection is
// left to stop_ipv6, which does look at the record.
void stop_services() {
    stop_dhcp6c();
    stop_ppp6();
    stop_lan6();
    stop_6to4();
    stop_6rd();
    stop_br6();
    stop_static6();
    stop_stateless();
}

// Gives -1 when the key is absent or empty, for example at a stop without an earlier start.
int recorded_mode() {
    char* value = nvram_get_func("ipv6_wan_mode", "/tmp/nvram.bcm");
    const std::optional<std::string> text = store::taken(value);
    return text && !text->empty() ? store::to_int(*text) : -1;
}

}  // namespace
}  // namespace ipv6

int start_ipv6() {
    if (get_ap_mode_enable() != 0) {
        LOG_FILE("AP Mode no need ipv6.\n");
        return 0;
    }
    // Must come before the pid file is replaced, or the earlier ids would be lost. Both steps
    // precede the wizard check, so a start that the wizard holds back still ends the earlier
    // controller.
    ipv6::end_recorded_processes();
    sys::mkdir_p("/var/run");
    sys::replace_file(ipv6::kPidFile, std::to_string(::getpid()) + "\n");
    if (sys::exists("/var/run/wizard.pid")) {
        LOG_FILE("wizard running, NOT start ipv6\n");
        return 0;
    }
    ip6_config config;
    ip6_config_parser(&config);
    ipv6::shared_session_check(config);
    const std::optional<std::string> wan = ipv6::wan_l2(config);
    ipv6::kernel_switches(config, wan);
    ipv6::router_solicitation(config, wan);
    nvram_bcm_set("ipv6_wan_mode", std::to_string(config.wan_mode).c_str());
    // A default that start_mode may clear or replace, hence written before it.
    nvram_bcm_set("ipv6_wan_ifname", store::cfg("wan_l2_ifname").c_str());
    ipv6::start_mode(config, wan);
    ip6_config_free(&config);
    SYSTEM("/usr/sbin/rc wifi_isolation restart");
    return 0;
}

int stop_ipv6() {
    if (get_ap_mode_enable() != 0) {
        LOG_FILE("AP Mode no need ipv6.\n");
        return 0;
    }
    SYSTEM("/bin/echo 0 > /proc/sys/net/ipv6/conf/all/forwarding");
    // The ids are read from the pid file, so the processes are ended before the file is removed.
    ipv6::end_recorded_processes();
    sys::unlink(ipv6::kPidFile);
    ipv6::stop_services();
    sys::unlink("/var/ip6dns");
    sys::unlink("/var/ip6sip");
    sys::unlink("/var/ip6ntp");
    SYSTEM("/bin/rm -f %s*", "/var/ip6prefix");
    // Read before the key is deleted below. The configuration may have changed since the start, so
    // the recorded mode decides whether the detection is stopped.
    const int mode = ipv6::recorded_mode();
    LOG_FILE("stop ip6 wan mode: (%d) \n", mode);
    if (mode == IP6_AUTO) stop_auto6();
    nvram_bcm_set("ipv6_wan_mode", "*DEL*");
    nvram_bcm_set("ipv6_wan_ifname", "");
    // Each call deletes one default route, so up to six are cleared; calls beyond the last route
    // change nothing.
    for (int i = 0; i < 6; ++i) SYSTEM("/bin/ip -6 route del default");
    SYSTEM("/bin/echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6");
    return 0;
}
