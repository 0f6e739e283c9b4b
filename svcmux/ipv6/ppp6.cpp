/*
 * Starts and stops the PPPoE session that carries IPv6 and acts when its link comes up. start_ppp6
 * waits after a recorded failure, renews the link to pppd and lets set_pppd6_cmd choose between a
 * separate pppd and the IPv4 session. The separate way checks the settings first, then writes the
 * password file and runs the command line last, so a refusal leaves no new file. Refusals are
 * logged and still give 0.
 */
#include "svcmux/ipv6/ppp6.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/ipv6/radvd.h"
#include "svcmux/ppp_options.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_record.h"

namespace ppp6 {
namespace {

// pppd is run through this link, so killall and the process list can tell it from the IPv4 pppd by
// name.
constexpr const char* kLink = "/tmp/pppd_ip6";
// The service option is built in 300 bytes on the board: "rp_pppoe_service " and 282 characters.
constexpr size_t kMaxService = 282;
// The PPP unit of the IPv6 session, for the refusal lines of the shared PPP checks.
constexpr int kUnit = 6;

bool no_ppp_over(const std::string& v4_type) {
    return v4_type == "pppoa" || v4_type == "ipoa";
}

std::optional<pppd_settings> checked_settings(const ip6_config& config) {
    const std::optional<std::string> l2 = check_ifname(config.wan_l2_ifname);
    if (!l2) {
        LOG_FILE("WAN interface <%s> refused\n", visible(config.wan_l2_ifname).c_str());
        return std::nullopt;
    }
    if (config.pppoe_service.size() > kMaxService) {
        LOG_FILE("pppoe service <%s> longer than %zu characters, refused\n",
                 visible(config.pppoe_service).c_str(), kMaxService);
        return std::nullopt;
    }
    if (ppp::password_refused(kUnit, config.pppoe_passwd)) return std::nullopt;
    const std::optional<int> mru = ppp::checked_mtu(kUnit, store::cfg("wan_mtu"));
    if (!mru) return std::nullopt;
    // Only whether a password exists goes on, so pppd6_command has no password it could put on the
    // command line.
    return pppd_settings{*l2, config.pppoe_username, config.pppoe_service, !config.pppoe_passwd.empty(),
                         *mru};
}

// The separate session: the password file first, then pppd under its own name.
void start_separate_session(const ip6_config& config) {
    const std::optional<pppd_settings> settings = checked_settings(config);
    if (!settings) return;
    if (settings->password) {
        sys::mkdir_p("/etc/ppp");
        // A failed write ends the start, as pppd would otherwise be pointed at a missing or
        // outdated file.
        if (!sys::replace_file(kSecrets, ppp::password_option(config.pppoe_passwd), 0600)) {
            LOG_FILE("cannot write the PPP password file\n");
            return;
        }
    } else {
        // Without a password the command has no file option, and one left by an earlier session
        // must not stay behind.
        sys::unlink(kSecrets);
    }
    // The finished line is an argument and not the format, so a '%' in a user name is not taken
    // for a conversion.
    SYSTEM("%s", pppd6_command(*settings).c_str());
}

// IPv6 rides in the IPv4 session: each PPP WAN's session is handed to the WAN manager's start.
void start_shared_session() {
    for (int n = 1; n <= 3; ++n) {
        // A fresh record each round keeps values of one WAN from reaching the next.
        wanParams wpar;
        wpar.idWan = n;
        if (read_wanParams(wpar, 1) != 0) continue;
        if (wpar.conType == WAN_CON_PPPOE || wpar.conType == WAN_CON_PPPOA) start_ppp(wpar);
    }
}

// The link always names the platform's pppd: a leftover of another target is replaced.
void link_pppd() {
    sys::unlink(kLink);
    sys::symlink("/usr/sbin/pppd", kLink);
}

int link_up(const ip6_config& config) {
    if (config.ipv6_ppp_stateless == 0) {
        // Run in the background, so the hook does not wait for the client to restart.
        SYSTEM("/usr/sbin/rc dhcp6c restart &");
        return 0;
    }
    LOG_FILE("start stateless over ppp\n");
    // Set first, so the interface already accepts prefix information from router advertisements
    // when ip6_autod starts.
    SYSTEM("/bin/echo 1 > /proc/sys/net/ipv6/conf/%s/accept_ra_pinfo", config.wan_ppp_ifname);
    SYSTEM("/usr/sbin/ip6_autod %s", config.wan_ppp_ifname);
    start_radvd(config);
    return 0;
}

}  // namespace

// An option left out becomes an empty text and leaves two blanks in a row, which the shell reads
// as one. User and service are quoted, so each stays a single word.
std::string pppd6_command(const pppd_settings& s) {
    static constexpr const char* kFormat =
        "/tmp/pppd_ip6 plugin /lib/rp-pppoe.so %s -ip +ipv6 unit 6 persist user %s %s mru %d nodetach "
        "maxfail 0 "
        "%s lcp-echo-failure 6 lcp-echo-interval 10 &";
    const std::string user = shell_quote(s.user);
    const std::string file = s.password ? std::string("file ") + kSecrets : "";
    const std::string service = s.service.empty() ? "" : "rp_pppoe_service " + shell_quote(s.service);
    // Called twice: with no buffer it only counts the characters, then it writes them.
    const auto format = [&](char* out, size_t size) {
        return std::snprintf(out, size, kFormat, s.l2_ifname.c_str(), user.c_str(), file.c_str(), s.mru,
                             service.c_str());
    };
    // Whole, however long: the runner refuses a command it would have to cut.
    std::string line(static_cast<size_t>(format(nullptr, 0)), '\0');
    // The extra byte is for the terminator, which lands on the one the string already keeps behind
    // its last character.
    format(line.data(), line.size() + 1);
    return line;
}

}  // namespace ppp6

int start_ppp6(const ip6_config& config) {
    const std::string v4_type = store::cfg("wan_mode");
    if (ppp6::no_ppp_over(v4_type)) {
        LOG_FILE("ipv4 wan %s, return\n", visible(v4_type).c_str());
        return 0;
    }
    if (sys::exists("/tmp/pppd.fail")) {
        LOG_FILE("wait 30 secs to retry ppp connection\n");
        // Removed before the sleep, so one failure costs one wait; the caller is blocked for those
        // 30 seconds.
        sys::unlink("/tmp/pppd.fail");
        sys::sleep(30);
    }
    // Must come before set_pppd6_cmd, whose command runs through this link.
    ppp6::link_pppd();
    set_pppd6_cmd(config);
    return 0;
}

void set_pppd6_cmd(const ip6_config& config) {
    if (config.pppoe_username.empty()) {
        LOG_FILE("pppoe_username null\n");
        return;
    }
    SYSTEM("/bin/cp -af /usr/etc/ppp/ipv6* /etc/ppp/");
    // Sharing needs both the flag and IPv4 over PPPoE: a flag of 1 with wan_mode "dhcpc" still
    // gives a separate session.
    if (config.ipv6ipv4ppp_one_session == 0 || store::cfg("wan_mode") != "pppoe")
        ppp6::start_separate_session(config);
    else
        ppp6::start_shared_session();
}

int stop_ppp6() {
    SYSTEM("/bin/killall pppd_ip6");
    // pppd gets time to end by itself; the hard kill follows only if it is still listed after the
    // last look.
    if (!wait_gone("pppd_ip6", 8)) SYSTEM("/bin/killall -9 pppd_ip6");
    sys::unlink(ppp6::kLink);
    sys::unlink(ppp6::kSecrets);
    return 0;
}

int start_ipv6pppup() {
    return with_ip6_config(ppp6::link_up);
}
