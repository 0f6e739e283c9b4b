// Instant-messenger and keyword blocking, the router's local services, the OpenVPN server's accept
// rules and VPN pass-through.
#include "svcmux/firewall/fw_block.h"

#include <string>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_record.h"
#include "svcmux/netutil.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// The web-mail provider's messenger gateway, whose name the IM filter looks for in web traffic (a
// build setting of the product; it reaches the rule unquoted, so it stays a plain host name).
constexpr const char* kImGatewayHost = "gateway.messenger.hotmail.com";

constexpr const char* kIptpatUtil = "/usr/sbin/iptpat_util";
constexpr size_t kKeywordWidth = 127;

// Returns 0 so that an action handler can pass the result straight on.
int for_every_group(void (*driver)(int)) {
    for (int g = 1; g <= gGroupN; ++g) driver(g);
    return 0;
}

// ---- instant-messenger blocking ------------------------------------------------------------------

void im_delete(int g) {
    // The record tells whether the rules exist; without it the script would try to delete rules
    // that were never added. iptables finds a rule by its text, so these lines must match those of
    // im_add in all but -D for -A.
    if (fw::record_int("im_", g) != 1) return;
    fw::write_rules(
        {text("-t nat -D IM_NAT -i group%d -j DROP", g), text("-D IM_FILTER -i group%d -j DROP", g)});
    fw::set_record_int("im_", g, 0);
}

void im_add(int g) {
    if (!store::cfg_number_is_1("fw_import")) return;
    fw::write_rules(
        {text("-t nat -A IM_NAT -i group%d -j DROP", g), text("-A IM_FILTER -i group%d -j DROP", g)});
    // Without this mark the next im_delete would leave the rules in place and a second pair would
    // be added.
    fw::set_record_int("im_", g, 1);
}

// ---- keyword blocking ----------------------------------------------------------------------------

// Each keyword reaches the tool as one argument: no shell ever reads it.
void add_keyword(std::string_view keyword) {
    sys::runner().start({{kIptpatUtil, "-f", fw::kUrlKeywordFile, "-t", "uri", "add", std::string(keyword)}});
}

// Rebuilds keyword blocking from nothing. The keyword file is removed and refilled at once, while
// the rules are only added to the script, which runs later. When blocking is off, the function
// ends after the cleanup.
void keyblock_apply() {
    const fw::keyblock_settings settings = fw::read_keyblock_settings();
    // The two deletes match the lines of keyblock_hook_rules, which have no port. The port 80
    // lines added by fw_init_key_block differ in text and therefore stay.
    fw::write_rules(
        {"-F KEY_BLOCK_HTTP", "-D HTTP_DETECT -p tcp -j SKIPLOG", "-D HTTP_DETECT -p tcp -j HTTP"});
    // Keywords are only ever added to this file, so one dropped from the settings would live on
    // without the removal.
    sys::unlink(fw::kUrlKeywordFile);
    if (!settings.on) return;
    fw::write_rules(fw::keyblock_hook_rules(settings));
    for (const std::string& keyword : settings.keywords) add_keyword(keyword);
    // Whether the file exists is asked only now, after the keywords were handed to the tool: rules
    // that name the file are written only when it is there.
    fw::write_rules(fw::keyblock_match_rules(settings, sys::exists(fw::kUrlKeywordFile)));
    // In mode 2 the rules depend on the condition named schedule, so the schedule service is
    // restarted with them.
    if (settings.block == 2) SYSTEM("/usr/sbin/rc schedule restart");
}

// ---- local services ------------------------------------------------------------------------------

void local_service_delete() {
    // Deletes by the records and not by the current settings: after a change of LAN address the
    // old rules still carry the old address, and only the record knows it.
    if (fw::record_int("rip_", 1) == 1) {
        fw::write_rules({"-D LOCAL_RIP -p udp --dport 520 -j ACCEPT",
                         "-t nat -D LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT"});
        fw::set_record_int("rip_", 1, 0);
    }
    // The recorded text is checked again before it goes into a script line; if it is not an IPv4
    // address, no delete is written.
    if (auto telnet = fw::checked(form::ipv4, "telnet_", fw::record_of("telnet_", 1))) {
        fw_rule("-D LOCAL_TELNET -d %s -p tcp --dport 23 -j ACCEPT", telnet->c_str());
        fw::set_record("telnet_", 1, "");
    }
    if (auto wizard = fw::checked(form::ipv4, "setupwizard_", fw::record_of("setupwizard_", 1))) {
        fw_rule("-t nat -D LOCAL_SERVICE_NAT -d %s -p tcp --dport 5000 -j DNAT --to %s:80", wizard->c_str(),
                wizard->c_str());
        fw::set_record("setupwizard_", 1, "");
    }
}

void local_service_add() {
    const fw::local_settings settings = fw::read_local_settings();
    fw::write_rules(fw::local_service_rules(settings));
    if (settings.rip) fw::set_record_int("rip_", 1, 1);
    // Without a valid LAN address no address rules were written, so there is nothing to record for
    // them.
    if (!settings.lan) return;
    // The address itself is the record, because local_service_delete has to repeat it in its
    // rules.
    fw::set_record("telnet_", 1, *settings.lan);
    fw::set_record("setupwizard_", 1, *settings.lan);
}

// ---- OpenVPN -------------------------------------------------------------------------------------

void openvpn_apply() {
    const fw::openvpn_settings settings = fw::read_openvpn_settings();
    fw::write_rules(fw::openvpn_rules(settings));
}

}  // namespace

// Lays out the detection once: matching traffic is sent to IM_NAT or IM_FILTER, and these drop it
// only for groups that im_add put there. With no such group the traffic comes back and goes on.
// For group 1 the drop line reads "-i group1 -j DROP".
void fw_init_im() {
    // iptables takes a single port and a range such as 40000:40099 in the same place, so one
    // format serves both.
    for (const char* ports : {"1863", "5190", "5050", "1864", "4443", "4466", "40000:40099"})
        fw_rule("-t nat -A IM_DETECT_NAT -p tcp --dport %s -j IM_NAT", ports);
    fw_rule("-t nat -A IM_DETECT_NAT -p udp --dport 40000:41000 -j IM_NAT");
    fw_rule(" -A HTTP -m string --algo bm --icase --string %s -j IM_FILTER", kImGatewayHost);
    // The quotes are escaped for C only; they reach the script and are taken off by the shell
    // there.
    fw_rule(" -A HTTP -m string --algo bm --icase --string \"YMSG\" -j IM_FILTER");
}

void fw_im_group(int g) {
    // Deleting first makes the call repeatable: a second run leaves one pair of rules, and a
    // setting switched off leaves none.
    im_delete(g);
    im_add(g);
}

int fw_cmd_im(int count, char* words[]) {
    const int g = count >= 1 ? store::to_int(words[0]) : 0;
    if (g < 1) return for_every_group(fw_im_group);
    fw_im_group(g);
    return 0;
}

void fw_init_key_block() {
    fw::write_rules(
        {"-A HTTP_DETECT -p tcp --dport 80 -j SKIPLOG", "-A HTTP_DETECT -p tcp --dport 80 -j HTTP"});
    // For each group, traffic going out to it returns at once, and only traffic coming in from it
    // is sent on to the keyword rules.
    for (int g = 1; g <= gGroupN; ++g)
        fw::write_rules(
            {text("-A HTTP -o group%d -j RETURN", g), text("-A HTTP -i group%d -j KEY_BLOCK_HTTP", g)});
    // This is where keyblock_match_rules sends a request that holds a keyword.
    fw_rule("-A BLOCK_HTTP -j REJECT --reject-with http-block");
    // Comes last, so that its own hook lines follow the static ones in HTTP_DETECT.
    keyblock_apply();
}

void fw_keyblock_group(int g) {
    // The keyword rules serve all groups together, so they are rebuilt in the pass of group 1
    // alone and not once per group.
    if (g == 1) keyblock_apply();
}

int fw_cmd_keyblock(int, char*[]) {
    keyblock_apply();
    return 0;
}

void fw_init_local() {
    // The jumps to LOCAL_RIP and LOCAL_TELNET stay fixed; local_service_add and
    // local_service_delete change only what those chains hold.
    fw::write_rules({"-A LOCAL -p icmp -j RESPONSE_PING", "-A LOCAL -j LOCAL_RIP", "-A LOCAL -j LOCAL_TELNET",
                     "-A LOCAL -p udp --sport 67 --dport 68 -j ACCEPT"});
}

void fw_local_service_group(int g) {
    // The rules use the LAN address of group 1, so other groups have nothing to add.
    if (g != 1) return;
    local_service_delete();
    local_service_add();
}

void fw_openvpn_group(int g) {
    if (g == 1) openvpn_apply();
}

int fw_cmd_openvpn(int, char*[]) {
    openvpn_apply();
    return 0;
}

void fw_vpnpass_main() {
    fw::write_rules(fw::vpnpass_rules(fw::read_vpnpass_settings()));
}

namespace fw {

keyblock_settings read_keyblock_settings() {
    keyblock_settings settings;
    const std::string keywords = store::cfg("fw_block_keyword");
    settings.block = store::cfg_int("fw_block");
    // Both are needed: mode 2 with an empty keyword list still counts as off.
    settings.on = !keywords.empty() && settings.block != 0;
    if (!settings.on) return settings;
    // Empty entries are skipped and long ones are cut, not refused: a keyword of 130 bytes is kept
    // as its first 127.
    for (std::string_view keyword : store::config_list_records(keywords))
        if (!keyword.empty()) settings.keywords.emplace_back(keyword.substr(0, kKeywordWidth));
    // The trusted host stays unset when it is switched off or is not an IPv4 address, and the
    // rules then have no exception.
    if (store::cfg_first_is_1_or_t("fw_block_trust_enable"))
        settings.trusted = checked(form::ipv4, "trusted host", store::cfg("fw_block_trust"));
    return settings;
}

rules keyblock_hook_rules(const keyblock_settings& settings) {
    rules out = {"-A HTTP_DETECT -p tcp -j SKIPLOG", "-A HTTP_DETECT -p tcp -j HTTP"};
    // Has to stand before the other lines of the chain: while the schedule condition is not set,
    // packets leave here and nothing below can block them.
    if (settings.block == 2) out.push_back("-A KEY_BLOCK_HTTP -m condition ! --condition schedule -j RETURN");
    out.push_back("-A KEY_BLOCK_HTTP -m conntrack --ctstate INVALID -j DROP");
    return out;
}

// With mode 2, a trusted host and patterns, the chain ends up as: log for the trusted host, return
// outside the schedule, drop invalid, return for the trusted host, block on a keyword. The return
// must precede the block, or the trusted host would be blocked too.
rules keyblock_match_rules(const keyblock_settings& settings, bool patterns) {
    rules out;
    if (settings.trusted) {
        out.push_back(text("-A KEY_BLOCK_HTTP -s %s -j RETURN", settings.trusted->c_str()));
        // The log line uses -I and so lands at the top, ahead of the trusted host's own return;
        // appended after that return it would never be reached.
        if (patterns)
            out.push_back(
                text("-I KEY_BLOCK_HTTP -s %s -m http_string --file %s --trust 1 -j DLOG --log-level 4 "
                     "--log-prefix \"[TRUST]\"",
                     settings.trusted->c_str(), kUrlKeywordFile));
    }
    if (patterns)
        out.push_back(text("-A KEY_BLOCK_HTTP -m http_string --file %s -j BLOCK_HTTP", kUrlKeywordFile));
    return out;
}

local_settings read_local_settings() {
    // Reading index 0 of an empty string gives a NUL character, which is neither i nor b, so RIP
    // then stays closed.
    const char direction = store::cfg("rt_rip_direction")[0];
    const bool rip = store::cfg_first_not_0("rt_rip_version") && (direction == 'i' || direction == 'b');
    return {rip, checked(form::ipv4, "LAN address", get_lan_ipaddr(1))};
}

rules local_service_rules(const local_settings& settings) {
    rules out;
    // RIP does not depend on the LAN address, so its rules are written even when that address is
    // not valid.
    if (settings.rip)
        out = {"-A LOCAL_RIP -p udp --dport 520 -j ACCEPT",
               "-t nat -I LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT"};
    if (!settings.lan) return out;
    const char* lan = settings.lan->c_str();
    out.push_back(text("-A LOCAL_TELNET -d %s -p tcp --dport 23 -j ACCEPT", lan));
    // Port 5000 on the router's LAN address is turned to port 80 of the same address, which is why
    // the address appears twice.
    out.push_back(text("-t nat -A LOCAL_SERVICE_NAT -d %s -p tcp --dport 5000 -j DNAT --to %s:80", lan, lan));
    return out;
}

openvpn_settings read_openvpn_settings() {
    openvpn_settings settings{store::cfg_first_is_1("openvpn_enable"), {}};
    if (!settings.on) return settings;
    // A server whose protocol or port is not of its form gets no accept line.
    for (const std::string kind : {"tun", "tap"}) {
        // The keys are built from the kind, as in openvpn_tun_protocol and openvpn_tun_port.
        auto protocol =
            checked(form::protocol, "OpenVPN protocol", store::cfg("openvpn_" + kind + "_protocol"));
        auto port = checked(form::port, "OpenVPN port", store::cfg("openvpn_" + kind + "_port"));
        if (protocol && port) settings.servers.push_back({*protocol, *port});
    }
    return settings;
}

rules openvpn_rules(const openvpn_settings& settings) {
    // Both chains are flushed on each run, so no undo record is needed, and a server switched off
    // leaves them empty.
    rules out = {"-F OPEN_VPN", "-F FWD_OPEN_VPN"};
    if (!settings.on) return out;
    for (const auto& [protocol, port] : settings.servers)
        out.push_back(text("-A OPEN_VPN  -p %s --dport %s -j ACCEPT", protocol.c_str(), port.c_str()));
    // In iptables a trailing + matches every interface whose name starts so, such as tun0 and
    // tun1. This line does not depend on any server having a valid port.
    out.push_back("-A OPEN_VPN -i tun+ -j ACCEPT");
    out.push_back("-A FWD_OPEN_VPN -i tun+ -j ACCEPT");
    return out;
}

vpnpass_settings read_vpnpass_settings() {
    // Pass-through is off when the value holds a '0' anywhere.
    auto off = [](const char* key) { return store::cfg(key).find('0') != std::string::npos; };
    // So "1" keeps pass-through on, while "0" and also "10" turn it off; an empty value holds no 0
    // and leaves it on.
    return {off("ipsec_passthrough_enable"), off("pptp_passthrough_enable"), off("l2tp_passthrough_enable")};
}

// The chain holds only drops, so with nothing switched off the flush alone remains and the traffic
// passes through it untouched.
rules vpnpass_rules(const vpnpass_settings& settings) {
    rules out = {"-F FWD_VPN"};
    if (settings.ipsec_off) out.push_back("-A FWD_VPN -p udp --dport 500 -j DROP");
    if (settings.pptp_off) out.push_back("-A FWD_VPN -p tcp --dport 1723 -j DROP");
    if (settings.l2tp_off) out.push_back("-A FWD_VPN -p udp --dport 1701 -j DROP");
    return out;
}

}  // namespace fw
