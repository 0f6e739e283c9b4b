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

int for_every_group(void (*driver)(int)) {
    for (int g = 1; g <= gGroupN; ++g) driver(g);
    return 0;
}

// ---- instant-messenger blocking ------------------------------------------------------------------

void im_delete(int g) {
    if (fw::record_int("im_", g) != 1) return;
    fw::write_rules(
        {text("-t nat -D IM_NAT -i group%d -j DROP", g), text("-D IM_FILTER -i group%d -j DROP", g)});
    fw::set_record_int("im_", g, 0);
}

void im_add(int g) {
    if (!store::cfg_number_is_1("fw_import")) return;
    fw::write_rules(
        {text("-t nat -A IM_NAT -i group%d -j DROP", g), text("-A IM_FILTER -i group%d -j DROP", g)});
    fw::set_record_int("im_", g, 1);
}

// ---- keyword blocking ----------------------------------------------------------------------------

// Each keyword reaches the tool as one argument: no shell ever reads it.
void add_keyword(std::string_view keyword) {
    sys::runner().start({{kIptpatUtil, "-f", fw::kUrlKeywordFile, "-t", "uri", "add", std::string(keyword)}});
}

void keyblock_apply() {
    fw::write_rules(
        {"-F KEY_BLOCK_HTTP", "-D HTTP_DETECT -p tcp -j SKIPLOG", "-D HTTP_DETECT -p tcp -j HTTP"});
    sys::unlink(fw::kUrlKeywordFile);
    const std::string keywords = store::cfg("fw_block_keyword");
    const int block = store::cfg_int("fw_block");
    if (keywords.empty() || block == 0) return;
    fw::write_rules({"-A HTTP_DETECT -p tcp -j SKIPLOG", "-A HTTP_DETECT -p tcp -j HTTP"});
    if (block == 2) fw_rule("-A KEY_BLOCK_HTTP -m condition ! --condition schedule -j RETURN");
    fw_rule("-A KEY_BLOCK_HTTP -m conntrack --ctstate INVALID -j DROP");
    for (std::string_view keyword : store::config_list_records(keywords))
        if (!keyword.empty()) add_keyword(keyword.substr(0, kKeywordWidth));
    const bool patterns = sys::exists(fw::kUrlKeywordFile);
    auto trusted = store::cfg_first_is_1_or_t("fw_block_trust_enable")
                       ? fw::checked(form::ipv4, "trusted host", store::cfg("fw_block_trust"))
                       : std::nullopt;
    if (trusted) {
        fw_rule("-A KEY_BLOCK_HTTP -s %s -j RETURN", trusted->c_str());
        if (patterns)
            fw_rule(
                "-I KEY_BLOCK_HTTP -s %s -m http_string --file %s --trust 1 -j DLOG --log-level 4 "
                "--log-prefix \"[TRUST]\"",
                trusted->c_str(), fw::kUrlKeywordFile);
    }
    if (patterns) fw_rule("-A KEY_BLOCK_HTTP -m http_string --file %s -j BLOCK_HTTP", fw::kUrlKeywordFile);
    if (block == 2) SYSTEM("/usr/sbin/rc schedule restart");
}

// ---- local services ------------------------------------------------------------------------------

void local_service_delete() {
    if (fw::record_int("rip_", 1) == 1) {
        fw::write_rules({"-D LOCAL_RIP -p udp --dport 520 -j ACCEPT",
                         "-t nat -D LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT"});
        fw::set_record_int("rip_", 1, 0);
    }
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

bool rip_open() {
    const char direction = store::cfg("rt_rip_direction")[0];
    return store::cfg_first_not_0("rt_rip_version") && (direction == 'i' || direction == 'b');
}

void local_service_add() {
    if (rip_open()) {
        fw::write_rules({"-A LOCAL_RIP -p udp --dport 520 -j ACCEPT",
                         "-t nat -I LOCAL_SERVICE_NAT -p udp --dport 520 -j ACCEPT"});
        fw::set_record_int("rip_", 1, 1);
    }
    auto lan = fw::checked(form::ipv4, "LAN address", get_lan_ipaddr(1));
    if (!lan) return;
    fw_rule("-A LOCAL_TELNET -d %s -p tcp --dport 23 -j ACCEPT", lan->c_str());
    fw::set_record("telnet_", 1, *lan);
    fw_rule("-t nat -A LOCAL_SERVICE_NAT -d %s -p tcp --dport 5000 -j DNAT --to %s:80", lan->c_str(),
            lan->c_str());
    fw::set_record("setupwizard_", 1, *lan);
}

// ---- OpenVPN -------------------------------------------------------------------------------------

// The accept line of one server (tun or tap); nothing when its protocol or port is not of its form.
void openvpn_server_rule(const char* server) {
    const std::string kind = server;
    auto protocol =
        fw::checked(form::protocol, "OpenVPN protocol", store::cfg("openvpn_" + kind + "_protocol"));
    auto port = fw::checked(form::port, "OpenVPN port", store::cfg("openvpn_" + kind + "_port"));
    if (protocol && port)
        fw_rule("-A OPEN_VPN  -p %s --dport %s -j ACCEPT", protocol->c_str(), port->c_str());
}

void openvpn_apply() {
    fw::write_rules({"-F OPEN_VPN", "-F FWD_OPEN_VPN"});
    if (!store::cfg_first_is_1("openvpn_enable")) return;
    openvpn_server_rule("tun");
    openvpn_server_rule("tap");
    fw::write_rules({"-A OPEN_VPN -i tun+ -j ACCEPT", "-A FWD_OPEN_VPN -i tun+ -j ACCEPT"});
}

}  // namespace

void fw_init_im() {
    for (const char* ports : {"1863", "5190", "5050", "1864", "4443", "4466", "40000:40099"})
        fw_rule("-t nat -A IM_DETECT_NAT -p tcp --dport %s -j IM_NAT", ports);
    fw_rule("-t nat -A IM_DETECT_NAT -p udp --dport 40000:41000 -j IM_NAT");
    fw_rule(" -A HTTP -m string --algo bm --icase --string %s -j IM_FILTER", kImGatewayHost);
    fw_rule(" -A HTTP -m string --algo bm --icase --string \"YMSG\" -j IM_FILTER");
}

void fw_im_group(int g) {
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
    for (int g = 1; g <= gGroupN; ++g)
        fw::write_rules(
            {text("-A HTTP -o group%d -j RETURN", g), text("-A HTTP -i group%d -j KEY_BLOCK_HTTP", g)});
    fw_rule("-A BLOCK_HTTP -j REJECT --reject-with http-block");
    keyblock_apply();
}

void fw_keyblock_group(int g) {
    if (g == 1) keyblock_apply();
}

int fw_cmd_keyblock(int, char*[]) {
    keyblock_apply();
    return 0;
}

void fw_init_local() {
    fw::write_rules({"-A LOCAL -p icmp -j RESPONSE_PING", "-A LOCAL -j LOCAL_RIP", "-A LOCAL -j LOCAL_TELNET",
                     "-A LOCAL -p udp --sport 67 --dport 68 -j ACCEPT"});
}

void fw_local_service_group(int g) {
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
    fw_rule("-F FWD_VPN");
    auto off = [](const char* key) { return store::cfg(key).find('0') != std::string::npos; };
    if (off("ipsec_passthrough_enable")) fw_rule("-A FWD_VPN -p udp --dport 500 -j DROP");
    if (off("pptp_passthrough_enable")) fw_rule("-A FWD_VPN -p tcp --dport 1723 -j DROP");
    if (off("l2tp_passthrough_enable")) fw_rule("-A FWD_VPN -p udp --dport 1701 -j DROP");
}
