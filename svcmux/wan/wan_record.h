// The WAN connection record: everything one WAN connection is configured as (read from the
// configuration) or was started as (read from the runtime store). Built afresh in every applet run.
#pragma once

#include <optional>
#include <string>

#include "platform/store/store.h"

// A text field: absent (nullopt) or a private copy. Callers treat an absent text as "".
using wan_text = std::optional<std::string>;

namespace wan {
inline const char* str(const wan_text& text) {
    return text ? text->c_str() : "";
}
// A stored flag is on when its first character is '1', 'T' or 't'.
inline bool flag_on(const wan_text& text) {
    return store::first_is_1_or_t(str(text));
}
}  // namespace wan

// Connection-type codes, from the mode word.
enum : int {
    WAN_CON_NONE = 0,
    WAN_CON_PPTPC = 0x01,
    WAN_CON_PPPOE = 0x02,
    WAN_CON_L2TP = 0x03,
    WAN_CON_PPPOA = 0x04,
    WAN_CON_IPOA = 0x08,
    WAN_CON_DHCPC = 0x10,
    WAN_CON_BRIDGE = 0x20,
    WAN_CON_IP = 0x80,
};

struct L2_DSL_Params {
    wan_text adsl_mode;
    wan_text atm_qos;
    wan_text atm_pcr;
    wan_text atm_scr;
    wan_text atm_mbs;
    wan_text dslLinkType;
    int vpi = 0;
    int vci = 0;
    wan_text encap;
    wan_text mac_nv;
    int vlan_enable = 0;
    int vlan_id = 0;
    int vlan_pri = 0;
};

struct L2_ETH_Params {
    wan_text mac_nv;
    int vlan_enable = 0;
    int vlan_id = 0;
    int vlan_pri = 0;
};

// Only the variant that matches the access type is filled; the other stays 0 and absent.
struct L2Params {
    L2_DSL_Params dsl;
    L2_ETH_Params eth;
};

struct ipParams {
    wan_text account_name;
    wan_text domain_name;
    wan_text enable;
    wan_text addrType;
    wan_text ip;
    wan_text mask;
    wan_text gw;
    wan_text mac;
    wan_text mtu;
};

struct pppParams {
    wan_text Enable;
    wan_text IdleDisconnectTime;
    wan_text Username;
    wan_text Password;
    wan_text X_DV_FixedIPAddress;
    wan_text MaxMRUSize;
    wan_text TransportType;
    wan_text PPPoEServiceName;
    wan_text ConnectionTrigger;
    wan_text PPPLCPEcho;
    wan_text PPPLCPEchoRetry;
    wan_text mac;
};

// PPTP and L2TP share one layout.
struct pptpParams {
    wan_text Enable;
    wan_text Username;
    wan_text Password;
    wan_text Fixip;
    wan_text Netmask;
    wan_text Gw_ip;
    wan_text Server_ip;
    wan_text IdleDisconnectTime;
    wan_text ConnectionTrigger;
    wan_text mtu;
};

// Only the variant that matches the connection type is filled.
struct L3Params {
    ipParams ip;
    pppParams ppp;
    pptpParams pptp;
};

struct DNS_Params {
    wan_text FixDnsEnable;
    wan_text FixDns1;
    wan_text FixDns2;
};

struct wanParams {
    int idWan = 0;
    int conType = WAN_CON_NONE;
    wan_text wan_mode;
    int wan_enable = 0;
    int wan_event = 0;
    wan_text wanAcType;
    wan_text link_enable;
    L2Params L2;
    L3Params L3;
    DNS_Params DNS;
};

// Fills the record of WAN `idWan` (set by the caller) from the configuration (nv 0) or from the
// runtime store (any other nv). -1, record untouched, when idWan is 0 or negative.
int read_wanParams(wanParams& wpar, int nv);

int read_L2Params(wanParams& wpar, L2Params& l2, int nv);
int read_L2_DSL_Params(wanParams& wpar, L2_DSL_Params& dsl, int nv);
int read_L2_ETH_Params(wanParams& wpar, L2_ETH_Params& eth, int nv);
int read_L3Params(wanParams& wpar, L3Params& l3, int nv);
int read_L3_ipParams(wanParams& wpar, ipParams& ip, int nv);
int read_L3_pppParams(wanParams& wpar, pppParams& ppp, int nv);
int read_L3_pptpParams(wanParams& wpar, pptpParams& pptp, int nv);
int read_L3_l2tpParams(wanParams& wpar, pptpParams& l2tp, int nv);
int read_DNS_Params(wanParams& wpar, DNS_Params& dns, int nv);

// The connection-type code of a mode word (exact, case-sensitive); 0 for any other word.
int wan_mode_to_contype(const std::string& wan_mode);

// The AP-client band of an AP-client WAN: 2 -> 1 (2.4 GHz), 3 -> 2 (5 GHz), 100 -> 3 (both), else 0.
int wanid2apcliband(int wanid);
