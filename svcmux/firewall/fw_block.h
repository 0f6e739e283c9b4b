// The blocking and local-access families: instant-messenger blocking (IM_DETECT_NAT, IM_NAT, IM_FILTER,
// record im_), URL keyword blocking (HTTP_DETECT, HTTP, KEY_BLOCK_HTTP, BLOCK_HTTP and the pattern file
// /tmp/url_keyword), IP/MAC binding (IPMAC_FILTER, IPMAC_LAN and the ARP protection switch), the
// router's local services (LOCAL, LOCAL_RIP, LOCAL_TELNET, LOCAL_SERVICE_NAT, records rip_, telnet_,
// setupwizard_), MAC blocking (MAC_BLOCK), the OpenVPN server's accept rules (OPEN_VPN, FWD_OPEN_VPN)
// and VPN pass-through (FWD_VPN). The families without a record rebuild their chains whole each time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svcmux/firewall/fw_script.h"

// Static parts, written by init in the engine's order.
void fw_init_key_block();
void fw_init_im();
void fw_init_local();

// Group drivers; all but the IM one act for group 1 only.
void fw_im_group(int g);
void fw_keyblock_group(int g);
void fw_ipmac_group(int g);
void fw_local_service_group(int g);
void fw_macblock_group(int g);
void fw_openvpn_group(int g);
// Run in every per-WAN pass.
void fw_vpnpass_main();

// Actions "im" (an optional group number: absent or below 1, every group), "keyblock" and "openvpn". 0.
int fw_cmd_im(int count, char* words[]);
int fw_cmd_keyblock(int count, char* words[]);
int fw_cmd_openvpn(int count, char* words[]);

namespace fw {

inline constexpr const char* kUrlKeywordFile = "/tmp/url_keyword";

// One reserved pair of dhcp_reserved that IP/MAC binding may bind: its position in the list (counted
// from 0, skipped records included), its address and MAC address, both checked.
struct bound_pair {
    int index;
    std::string address;
    std::string mac;
};
// The pairs of a stored list. A record of fewer than three fields, an address or MAC longer than its
// field, or one not of its form is skipped with a console line: never cut down into another value.
std::vector<bound_pair> bound_pairs(std::string_view list);

// The MAC addresses of a ';'-separated list (cut at 1503 characters), empty items skipped and each
// checked: a bad one is skipped with a console line.
std::vector<std::string> mac_list(std::string_view list);

// URL keyword blocking (fw_block: 0 off, 1 always, 2 outside the schedule).
struct keyblock_settings {
    bool on = false;  // keywords listed and fw_block not 0
    int block = 0;
    std::vector<std::string> keywords;   // the non-empty ones, each cut to its width
    std::optional<std::string> trusted;  // fw_block_trust when fw_block_trust_enable
};
keyblock_settings read_keyblock_settings();
// The hooks and the first rules of KEY_BLOCK_HTTP, written before the keyword tool fills the file.
rules keyblock_hook_rules(const keyblock_settings& settings);
// The trusted host's and the patterns' rules; patterns: the tool left the pattern file.
rules keyblock_match_rules(const keyblock_settings& settings, bool patterns);

// The router's local services: RIP when it listens on the LAN, telnet and the setup wizard on the LAN
// address.
struct local_settings {
    bool rip;
    std::optional<std::string> lan;
};
local_settings read_local_settings();
rules local_service_rules(const local_settings& settings);

struct openvpn_server {
    std::string protocol;
    std::string port;
};
struct openvpn_settings {
    bool on;
    std::vector<openvpn_server> servers;  // tun, then tap: those whose protocol and port are checked
};
openvpn_settings read_openvpn_settings();
// OPEN_VPN and FWD_OPEN_VPN flushed and rebuilt.
rules openvpn_rules(const openvpn_settings& settings);

struct vpnpass_settings {
    bool ipsec_off;
    bool pptp_off;
    bool l2tp_off;
};
vpnpass_settings read_vpnpass_settings();
// FWD_VPN flushed and rebuilt.
rules vpnpass_rules(const vpnpass_settings& settings);

// The MAC_BLOCK rules after its flush: off, allow-list or block-list mode.
enum class mac_block_mode { off, allow, block };
rules mac_block_rules(mac_block_mode mode, const std::vector<std::string>& macs);
// macblock_enable, block_state and the list of the mode.
struct mac_block_settings {
    mac_block_mode mode;
    std::vector<std::string> macs;
};
mac_block_settings read_mac_block_settings();

}  // namespace fw
