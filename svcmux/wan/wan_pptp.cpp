/*
 * Starts a PPTP tunnel in two stages. start_pptp_main and start_pptp_intranet bring up the
 * intranet side and hand start_pptpd over as the step that follows; start_pptpd then stops the old
 * link, writes the option file through create_pptp_config and launches the starter. The configured
 * values are checked before the new option file is written, and a refusal ends the start with -1
 * before a pppd line is stored. The option file has one fixed path, whatever the WAN number.
 */
#include "svcmux/wan/wan_pptp.h"

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/wan/wan_con.h"
#include "svcmux/wan/wan_ppp.h"
#include "svcmux/wan/wan_tunnel.h"

using wan::str;

namespace {

constexpr const char* kPptpOptions = "/etc/option.pptp";

}  // namespace

namespace wan {

// Values are checked first and the text is built afterwards, so a refusal never yields half a
// file. The server is inserted as given, without quotes, so the caller must pass the result of its
// own checks.
std::optional<std::string> pptp_options(const wanParams& wpar, const std::string& server) {
    const int n = wpar.idWan;
    const pptpParams& p = wpar.L3.pptp;
    const std::string user = str(p.Username);
    const std::string password = str(p.Password);
    if (ppp::name_refused(n, "user name", user) || ppp::password_refused(n, password)) return std::nullopt;
    const std::optional<int> mtu = ppp::checked_mtu(n, str(p.mtu));
    if (!mtu) return std::nullopt;
    const std::string number = std::to_string(n);
    std::string text = "user " + quoted_option_value(user) + "\npassword " + quoted_option_value(password) +
                       "\nconnect true\nplugin \"pptp.so\"\npptp_server " + server + "\nmaxfail 0\n";
    // The peer's DNS servers are left out only when fixed DNS is on and there is no fixed intranet
    // address.
    if (!store::first_is_1(str(wpar.DNS.FixDnsEnable)) || str(p.Fixip)[0] != '\0') text += "usepeerdns\n";
    // Minutes become seconds: 10 gives "idle 600", and 0 gives no line. " demand" is added for the
    // OnDemand trigger alone, so a manual connection keeps its idle limit but does not wait for
    // traffic.
    if (const int idle = store::to_int(str(p.IdleDisconnectTime)); idle != 0)
        text += "idle " + std::to_string(idle * 60) +
                (str(p.ConnectionTrigger) == std::string("OnDemand") ? " demand" : "") + "\n";
    text += "mru " + std::to_string(*mtu) + "\nmtu " + std::to_string(*mtu) + "\nunit " + number +
            "\ndefaultroute\nipparam " + number + "\ninfo_file /tmp/w/info_" + number +
            "\ndemand_file /tmp/w/demand_" + number +
            "\nip-up-script /etc/ppp/ip-up\nip-down-script /etc/ppp/ip-down\n"
            "ipcp-accept-remote ipcp-accept-local noipdefault\nnovj\nlcp-echo-interval 10\nlcp-echo-failure "
            "3\nnoccp";
    return text;
}

}  // namespace wan

int create_pptp_config(wanParams& wpar) {
    const std::optional<std::string> server =
        wan::checked_server(wpar.idWan, "PPTP", str(wpar.L3.pptp.Server_ip));
    if (!server) return -1;
    LOG_DEBUG("pptp_server: %s\n", server->c_str());
    // The checked server is passed on for its address, and that result is what goes into the
    // option file.
    const std::optional<std::string> address = wan::server_address(wpar, "PPTP", *server);
    if (!address) return -1;
    LOG_DEBUG("pptp_server: %s\n", address->c_str());
    LOG_DEBUG("===pptp_config===4\n");
    const std::optional<std::string> text = wan::pptp_options(wpar, *address);
    if (!text) return -1;
    // The file holds the password in plain text, so it gets mode 0600. A failed write counts as a
    // refusal for the caller.
    return sys::replace_file(kPptpOptions, *text, 0600) ? 0 : -1;
}

int start_pptpd(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("===enter start_pptp[d]===\n");
    LOG_FUNC("===enter start_pptp[d]       debug===\n");
    // The soft stop leaves the DHCP client running; on a DHCP intranet this function is reached
    // from that client's script.
    stop_ppp_soft(wpar);
    // Old status files go before the options are checked, so they are gone after a refusal too.
    sys::unlink("/tmp/w/demand_" + std::to_string(n));
    sys::unlink("/tmp/w/info_" + std::to_string(n));
    if (create_pptp_config(wpar) != 0) {
        LOG_FUNC("wan%d: no PPTP options, not started\n", n);
        return -1;
    }
    create_ppp_links(wpar);
    // Stored before the starter is launched further down. The line names only the option file, so
    // no password appears in it.
    store::rt_set("wan", "pppd_cmd_", n, "/var/w/pppd_" + std::to_string(n) + " file " + kPptpOptions);
    wan::record_wan_ifname(n, "ppp" + std::to_string(n));
    store::rt_set("wan", "booted_", n, "1");
    SYSTEM("/usr/sbin/svcmux/rc_firewall wan %d init", n);
    sys::write_file(vendor_path(vendor_file::ppp_idle), "1\n");
    SYSTEM("/var/w/start_ppp_%d %d &", n, n);
    // The marker works once: it is removed, and a background command signals pppd five seconds
    // later, which leaves the starter launched just above time to bring it up.
    if (sys::exists("/tmp/brs_trigger_wan_idle")) {
        sys::unlink("/tmp/brs_trigger_wan_idle");
        SYSTEM("/usr/sbin/sleep 5 && /usr/sbin/killall -SIGUSR1 pppd_%d &", n);
    }
    return 0;
}

int start_pptp_intranet(wanParams& wpar) {
    // The last field is the second stage. With a fixed address it runs within the same call; with
    // DHCP it waits until the client's script asks for it.
    static constexpr wan::tunnel_kind kPptp = {"PPTP", "pptpc_", "/etc/udhcpc.pptpc.script", true,
                                               start_pptpd};
    return wan::start_tunnel_intranet(wpar, kPptp);
}

int start_pptp_main(wanParams& wpar) {
    LOG_FUNC("===enter start_pptp_main===\n");
    return start_pptp_intranet(wpar);
}
