/*
 * Turns a WAN record into a running PPP client and takes it down again. A start checks every
 * configured value into a pppd_line, renders that as one command, writes the side files, records
 * the command in the runtime store and launches the per-WAN start_ppp_N in the background. A stop
 * removes those files, kills the daemons by their per-WAN names and then runs wan_down. wan_reset
 * chains a stop, a fresh read of the configuration and, depending on the trigger, a new start. The
 * runtime section "wan" carries the state between runs, and g_auto_start tells an automatic start
 * from a requested one.
 */
#include "svcmux/wan/wan_ppp.h"

#include <algorithm>
#include <cstdio>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/ppp_options.h"
#include "svcmux/wan/wan.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_l2.h"
#include "svcmux/wan/wan_l3.h"
#include "svcmux/wan/wan_lists.h"

using wan::str;

namespace {

// One path for all WANs, unlike the password files: a PPPoE start replaces or removes it, and a
// PPP stop removes it.
constexpr const char* kServiceFile = "/etc/option.pppoe";

std::string per_wan(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

}  // namespace

namespace {

using ppp::checked_mtu;
using ppp::name_refused;
using ppp::password_refused;

// The fallback is for empty text alone: a configured "0" stays 0.
int number_or(const wan_text& text, int fallback) {
    return str(text)[0] == '\0' ? fallback : store::to_int(str(text));
}

// Bit 0 is set by the "auto" and "restart" actions before they start WANs; "start" leaves it
// alone.
bool auto_start() {
    return (g_auto_start & 1) != 0;
}

// The plugin part: PPPoA's VC and encapsulation, or the PPPoE interface and service name.
std::optional<std::string> plugin_part(const wanParams& wpar, const pppParams& ppp) {
    const int n = wpar.idWan;
    if (str(ppp.TransportType) == std::string("pppoa")) {
        const L2_DSL_Params& dsl = wpar.L2.dsl;
        // The first letter decides: VPI 8, VCI 35 and an encapsulation beginning with L give
        // "plugin pppoa 8.35 llc-encaps"; any other text, even empty, gives vc-encaps.
        const bool llc = str(dsl.encap)[0] == 'L';
        return "plugin pppoa " + std::to_string(dsl.vpi) + "." + std::to_string(dsl.vci) + " " +
               (llc ? "llc-encaps" : "vc-encaps");
    }
    std::string part = "plugin /lib/rp-pppoe.so " + wan::recorded_l2if(n).value_or("");
    const std::string service = str(ppp.PPPoEServiceName);
    if (!service.empty()) part += " rp_pppoe_service " + convert_names_sh(service);
    // Measured after escaping, so a name full of escaped characters reaches the limit sooner than
    // its own length suggests.
    if (part.size() <= wan::kMaxPppPlugin) return part;
    LOG_FUNC("wan%d: PPPoE service name \"%s\" too long, not started\n", n, visible(service).c_str());
    return std::nullopt;
}

// Every value of the line in its checked form; nothing, said on the console, when one is refused.
std::optional<wan::pppd_line> checked_line(const wanParams& wpar, const pppParams& ppp) {
    // Nothing is written or started here, so a refusal leaves the files, links and store keys of
    // the WAN untouched by this step.
    const int n = wpar.idWan;
    const std::string user = str(ppp.Username);
    if (user.empty()) {
        LOG_FUNC("wan%d: no PPP user name, not started\n", n);
        return std::nullopt;
    }
    // The names are checked as configured; the escaped forms are made further down, once they have
    // passed.
    if (name_refused(n, "user name", user) || name_refused(n, "service name", str(ppp.PPPoEServiceName)) ||
        password_refused(n, str(ppp.Password)))
        return std::nullopt;
    const std::optional<int> mtu = checked_mtu(n, str(ppp.MaxMRUSize));
    if (!mtu) return std::nullopt;
    wan::pppd_line line;
    line.n = n;
    line.mtu = *mtu;
    if (const std::string fixed = str(ppp.X_DV_FixedIPAddress); !fixed.empty()) {
        const std::optional<std::string> address = check_ipv4(fixed);
        if (!address) {
            LOG_FUNC("wan%d: PPP fixed address \"%s\" refused\n", n, visible(fixed).c_str());
            return std::nullopt;
        }
        line.fixed_ip = *address;
    }
    const std::optional<std::string> plugin = plugin_part(wpar, ppp);
    if (!plugin) return std::nullopt;
    line.plugin = *plugin;
    line.user = convert_names_sh(user);
    // The line carries just the path of the password file; write_pppd_files fills that file later,
    // and an empty path means there is no password to write.
    if (str(ppp.Password)[0] != '\0') line.secrets = wan::ppp_secrets_path(n);
    // Both settings are needed: an IPv6 mode starting with 'p' and the one-session switch.
    line.shared_ipv6 = store::cfg("ip6_mode")[0] == 'p' && store::cfg_number_not_0("ipv6ipv4ppp_one_session");
    line.debug = sys::exists("/tmp/debug");
    const int idle_minutes = store::to_int(str(ppp.IdleDisconnectTime));
    // Configured in minutes, passed in seconds: 5 becomes "idle 300". Zero leaves idle_seconds at
    // 0, which drops the idle option and demand with it.
    if (idle_minutes != 0) {
        line.idle_seconds = idle_minutes * 60;
        // Dialling on demand needs an automatic start as well; a start without that bit connects
        // at once even when the trigger is OnDemand.
        line.demand = str(ppp.ConnectionTrigger) == std::string("OnDemand") && auto_start();
    }
    // With the defaults pppd gives up on a silent peer after 3 unanswered echo requests sent 10
    // seconds apart, about half a minute.
    line.echo_failure = number_or(ppp.PPPLCPEchoRetry, 3);
    line.echo_interval = number_or(ppp.PPPLCPEcho, 10);
    return line;
}

// The files pppd is named to besides its line: the service name, the password, the kernel's switch.
// false when the service name or the password could not be written: pppd is never started on the
// ones left from before.
bool write_pppd_files(const wanParams& wpar, const pppParams& ppp, const wan::pppd_line& line) {
    // PPPoA has no service name, so its start leaves the PPPoE file and the idle switch alone.
    if (str(ppp.TransportType) != std::string("pppoa")) {
        const std::string service = str(ppp.PPPoEServiceName);
        // Without a name the old file has to go, or the name of an earlier configuration would
        // stay in it.
        if (service.empty()) {
            sys::unlink(kServiceFile);
        } else if (!sys::replace_file(kServiceFile, "rp_pppoe_service " + service + "\n")) {
            LOG_FUNC("wan%d: cannot write the PPPoE service file\n", wpar.idWan);
            return false;
        }
        sys::write_file(vendor_path(vendor_file::ppp_idle), "1\n");
    }
    if (line.secrets.empty()) return true;
    sys::mkdir_p("/etc/ppp");
    // Mode 0600 keeps the password readable by the owner alone.
    if (sys::replace_file(line.secrets, ppp::password_option(str(ppp.Password)), 0600)) return true;
    LOG_FUNC("wan%d: cannot write the PPP password file\n", wpar.idWan);
    return false;
}

// Accepts PPPoA or PPPoE over DSL and PPPoE over Ethernet. The optional fields are tested for
// presence before they are dereferenced, and a flag that is set but not on is refused like a
// missing one.
bool valid_start(const wanParams& wpar, const pppParams& ppp) {
    if (!ppp.Enable || ppp.Enable->empty() || !ppp.TransportType || ppp.TransportType->empty() ||
        !wan::flag_on(ppp.Enable) || str(wpar.wanAcType)[0] == '\0') {
        LOG_FUNC("invalid parameters: Enable=<%s> TranportType=<%s> wanAcType=<%s>\n",
                 visible(str(ppp.Enable)).c_str(), visible(str(ppp.TransportType)).c_str(),
                 visible(str(wpar.wanAcType)).c_str());
        return false;
    }
    const std::string access = str(wpar.wanAcType);
    const std::string transport = str(ppp.TransportType);
    if (access == "DSL") return transport == "pppoa" || transport == "pppoe";
    return access == "Ethernet" && transport == "pppoe";
}

// An existing entry is kept whatever it points to. The link's name becomes the process name that
// the killall commands look for, so a daemon has to be started through its link.
void ensure_link(const std::string& target, const std::string& link) {
    if (sys::exists(link)) return;
    sys::mkdir_p("/var/w");
    SYSTEM("/bin/ln -sf %s %s", target.c_str(), link.c_str());
}

// Shared by both stops; kill_dhcp decides whether the WAN's udhcpc_N ends too. The order matters:
// the supervisor goes first, then pppd, and the WAN is marked down once they have had time to
// exit.
void stop_ppp_daemons(wanParams& wpar, bool kill_dhcp) {
    const int n = wpar.idWan;
    LOG_FUNC("entering wan%d  \n", n);
    for (const char* prefix : {"/tmp/w/ip-down-act_", "/tmp/w/lcp_", "/tmp/w/ppp_fail_"})
        sys::unlink(per_wan(prefix, n));
    sys::unlink(kServiceFile);
    sys::unlink(wan::ppp_secrets_path(n));
    // The tunnel clients' files hold their passwords: openl2tpd ends with every PPP stop, the PPTP
    // option file with its WAN's.
    sys::unlink("/etc/openl2tpd.conf");
    if (wpar.conType == WAN_CON_PPTPC) sys::unlink("/etc/option.pptp");
    // start_ppp_N restarts pppd, so it has to be gone before pppd_N is killed, or it could bring
    // up a new one.
    SYSTEM("/usr/bin/killall start_ppp_%d 2>/dev/null", n);
    if (kill_dhcp) SYSTEM("/usr/bin/killall udhcpc_%d", n);
    SYSTEM("/usr/bin/killall pppd_%d 2>/dev/null", n);
    // One stop serves every PPP link, L2TP's included.
    SYSTEM("/usr/bin/killall openl2tpd 2>/dev/null");
    sys::unlink("/var/run/openl2tpd.pid");
    // The plain signal gives pppd a second to close its session; what is still running then gets
    // -9.
    sys::sleep(1);
    SYSTEM("/usr/bin/killall -9 pppd_%d 2>/dev/null", n);
    sys::sleep(1);
    wan_down(wpar);
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d deinit", n);
    store::rt_set("wan", "wanif_", n, "");
}

// IPv6 over the same PPPoE session must be ready before pppd starts.
void prepare_shared_ipv6() {
    // IPv6 is restarted when both modes are "pppoe" and the one-session switch is on; otherwise
    // this just logs the modes.
    const std::string v4_mode = store::cfg("wan_mode");
    const std::string v6_mode = store::cfg("ip6_mode");
    LOG_FUNC("ipv6 restart, v4 mode %s v6 mode %s\n", v4_mode.c_str(), v6_mode.c_str());
    if (v4_mode != "pppoe" || v6_mode != "pppoe" || !store::cfg_number_not_0("ipv6ipv4ppp_one_session"))
        return;
    LOG_FUNC("v4 and v6 will be in same ppp session, get system ipv6 ready before start_ppp\n");
    SYSTEM("/usr/sbin/svcmux/rc_ipv6 restart");
}

}  // namespace

namespace wan {

std::string ppp_secrets_path(int n) {
    return per_wan("/etc/ppp/wan_secrets_", n);
}

void start_intranet_dhcp(int n, const std::string& ifname, const char* script, int wait_seconds) {
    const std::string client = per_wan("/var/w/udhcpc_", n);
    ensure_link("/usr/sbin/udhcpc", client);
    // The client runs in the background and its result is not seen here: the function returns
    // after the fixed wait, whether or not a lease has arrived.
    SYSTEM("%s -i %s -s %s -w %d -o %s%d&", client.c_str(), ifname.c_str(), script, n, "/tmp/w/info_", n);
    sys::sleep(wait_seconds);
}

// "unit N" makes pppd name the interface pppN, the same name start_ppp records for the WAN.
// Options that are off become empty strings, which leave extra blanks that do no harm between
// arguments.
std::optional<std::string> pppd_command(const pppd_line& line) {
    const std::string n = std::to_string(line.n);
    const std::string secrets = line.secrets.empty() ? "" : "file " + line.secrets;
    const std::string idle =
        line.idle_seconds == 0 ? ""
                               : "idle " + std::to_string(line.idle_seconds) + (line.demand ? " demand" : "");
    const std::string mtu = std::to_string(line.mtu);
    std::string cmd =
        "/var/w/pppd_" + n + " unit " + n + " ipparam " + n + " info_file /tmp/w/info_" + n +
        " lcp_file /tmp/lcp" + n + " pppd_fail /tmp/pppd.fail" + n + " demand_file /tmp/w/demand_" + n + " " +
        line.plugin + " user " + line.user + " " + secrets + "  mru " + mtu + " mtu " + mtu + " " +
        (line.shared_ipv6 ? "+ipv6" : "") + " " + (line.debug ? "logfile /tmp/ppp_log debug" : "") + " " +
        (line.fixed_ip.empty() ? "" : line.fixed_ip + ":") +
        " nodetach nodefaultroute usepeerdns maxfail 0  " + idle + " lcp-echo-failure " +
        std::to_string(line.echo_failure) + " lcp-echo-interval " + std::to_string(line.echo_interval);
    // 511 characters plus the terminating null fill the 512-byte buffer exactly. A longer line is
    // refused rather than cut, since a cut could drop options from its end.
    if (cmd.size() <= kMaxPppdLine) return cmd;
    return std::nullopt;
}

}  // namespace wan

int start_ppp(wanParams& wpar) {
    const int n = wpar.idWan;
    const pppParams& ppp = wpar.L3.ppp;
    LOG_FUNC("entering wan%d, g_auto_start %d\n", n, g_auto_start);
    // Cleared even when the start is refused below, so results of an earlier session don't linger.
    sys::unlink(per_wan("/tmp/w/demand_", n));
    sys::unlink(per_wan("/tmp/w/info_", n));
    if (!valid_start(wpar, ppp)) return -1;
    // A WAN with the Manual trigger waits for a request, so an automatic start ends here with -1.
    if (auto_start() && str(ppp.ConnectionTrigger) == std::string("Manual")) {
        LOG_FUNC("Manual timeout: idletime=<%s> \n", visible(str(ppp.IdleDisconnectTime)).c_str());
        return -1;
    }
    // The checks and the length test come before the MAC change, the links and the files, so a
    // refused value changes none of them.
    const std::optional<wan::pppd_line> line = checked_line(wpar, ppp);
    if (!line) return -1;
    const std::optional<std::string> cmd = wan::pppd_command(*line);
    if (!cmd) {
        LOG_FUNC("wan%d: the pppd command would be longer than %zu characters, not started\n", n,
                 wan::kMaxPppdLine);
        return -1;
    }
    // Needs both a recorded layer-2 interface and a configured MAC; otherwise the interface keeps
    // its present address.
    if (const std::optional<std::string> l2if = wan::recorded_l2if(n); l2if && str(ppp.mac)[0] != '\0')
        wan::clone_mac(n, *l2if, str(ppp.mac), false);
    create_ppp_links(wpar);
    if (!write_pppd_files(wpar, ppp, *line)) {
        LOG_FUNC("wan%d: pppd not started\n", n);
        return -1;
    }
    // Stored before the launch below, because start_ppp_N takes its command from this key.
    store::rt_set("wan", "pppd_cmd_", n, *cmd);
    wan::record_wan_ifname(n, per_wan("ppp", n));
    store::rt_set("wan", "booted_", n, "1");
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    // Runs in the background, so the 0 returned means launched, not connected.
    SYSTEM("/var/w/start_ppp_%d %d &", n, n);
    return 0;
}

void create_ppp_links(const wanParams& wpar) {
    const int n = wpar.idWan;
    ensure_link("/usr/sbin/pppd", per_wan("/var/w/pppd_", n));
    ensure_link("/usr/sbin/start_ppp", per_wan("/var/w/start_ppp_", n));
}

// Returns 0 on each path, refusals included: a faulty intranet side doesn't keep the PPP
// connection from starting.
int start_pppoe_intranet(wanParams& wpar) {
    const int n = wpar.idWan;
    if (region_isRU() == 0 || wpar.conType != WAN_CON_PPPOE || str(wpar.wanAcType) != std::string("Ethernet"))
        return 0;
    const std::string configured =
        store::cfg(vlan_hidden_Intranet() != 0 ? "wan_l2_ifname" : "intranet_ifname");
    const std::optional<std::string> ifname = check_ifname(configured);
    if (!ifname) {
        LOG_FUNC("wan%d: intranet interface \"%s\" refused\n", n, visible(configured).c_str());
        return 0;
    }
    const std::string fixed = store::cfg("pppoe_fix_ip");
    if (fixed.empty()) {
        // A client left from an earlier start is ended first, so that two don't run under the same
        // name.
        SYSTEM("/usr/bin/killall udhcpc_%d", n);
        wan::start_intranet_dhcp(n, *ifname, "/etc/udhcpc.pppoe.script", 3);
        return 0;
    }
    // Address and mask must both pass before ifconfig is run; one bad value leaves the interface
    // as it was.
    const std::optional<std::string> address = check_ipv4(fixed);
    const std::optional<std::string> mask = check_netmask(store::cfg("pppoe_subnet_mask"));
    if (!address || !mask) {
        LOG_FUNC("wan%d: intranet address \"%s\" or mask \"%s\" refused\n", n, visible(fixed).c_str(),
                 visible(store::cfg("pppoe_subnet_mask")).c_str());
        return 0;
    }
    SYSTEM("/sbin/ifconfig %s %s netmask %s", ifname->c_str(), address->c_str(), mask->c_str());
    SYSTEM("/sbin/route del default");
    return 0;
}

// The intranet side and IPv6 come first, and start_ppp's result alone is returned.
int start_ppp_connection(wanParams& wpar) {
    start_pppoe_intranet(wpar);
    prepare_shared_ipv6();
    return start_ppp(wpar);
}

int stop_ppp(wanParams& wpar) {
    stop_ppp_daemons(wpar, true);
    return 0;
}

int stop_ppp_soft(wanParams& wpar) {
    stop_ppp_daemons(wpar, false);
    return 0;
}

// Expects the WAN as recorded at its start, since that is what has to be stopped; the record is
// then replaced by the configured one. The caller's wpar therefore holds the new settings
// afterwards.
int wan_reset(wanParams& wpar) {
    const int n = wpar.idWan;
    g_auto_reset = 1;
    if (wpar.conType != WAN_CON_PPPOE && wpar.conType != WAN_CON_PPPOA) return -1;
    // Read before the stop, so that it describes the connection as it was; a Manual WAN is
    // redialled on the strength of it.
    const int up = store::rt_int("wan", "uptime_", n);
    stop_ppp(wpar);
    wancon_ins_del(n, 'P');
    wancon_ins_del(n, 'T');
    // An empty mode marks the WAN as stopped, and "up" and "demand_up" events are ignored while it
    // stays so.
    store::rt_set("wan", "wan_mode_", n, "");
    store::rt_set_int("wan", "wan_enable_", n, 0);
    // Cleared first so that no field of the old record survives into the new one.
    wpar = wanParams{};
    wpar.idWan = n;
    if (read_wanParams(wpar, 0) != 0) {
        LOG_FUNC("read_wanParams failed\n");
        return -1;
    }
    // A WAN disabled since its start stays down, out of the lists, and counts as success.
    if (wpar.wan_enable == 0) {
        store::rt_set_int("wan", "wan_enable_", n, 0);
        LOG_FUNC("wan %d is disabled \n", n);
        return 0;
    }
    store::rt_set_int("wan", "wan_enable_", n, 1);
    if (start_L2(wpar) < 0) return -1;
    // Set again before pppd starts, or the "up" event of the new session would be ignored.
    store::rt_set("wan", "wan_mode_", n, str(wpar.wan_mode));
    const std::string trigger = str(wpar.L3.ppp.ConnectionTrigger);
    // AlwaysOn redials, Manual redials if uptime was above 0, and any other trigger, OnDemand
    // included, is left stopped. The WAN rejoins the lists after a successful launch; a refused
    // start still ends in 0.
    if ((trigger == "AlwaysOn" || (trigger == "Manual" && up > 0)) && start_ppp(wpar) == 0) {
        wancon_ins_add(n, 'P');
        wancon_ins_add(n, 'T');
    }
    return 0;
}
