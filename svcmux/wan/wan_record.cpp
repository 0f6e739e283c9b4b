/*
 * Fills a wanParams record for one WAN, which the connection code then works from. read_wanParams
 * sets the mode, access type and connection code first and then calls the readers for layer 2,
 * layer 3 and DNS, which choose their keys by those fields, so the order matters. The nv argument
 * picks the source: zero reads the configuration, any other value reads the state in the runtime
 * store where a reader supports it. Several readers ignore nv or fill only part of their block for
 * it. Passwords are masked in the trace output.
 */
#include "svcmux/wan/wan_record.h"

#include <cstdlib>
#include <string_view>

#include "common/log.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"

using wan::flag_on;
using wan::str;

namespace {

// Absent texts show as "NULL" in the trace lines.
const char* shown(const wan_text& text) {
    // The pointer belongs to the text itself, so it is only good while the record is unchanged;
    // the callers use it within a single log call.
    return text ? text->c_str() : "NULL";
}
// A password never reaches the console: only whether one is set shows.
const char* shown_secret(const wan_text& text) {
    if (!text) return "NULL";
    // Three states stay distinguishable: absent, set but empty, and set. The mask has a fixed
    // length, so it does not give away how long the password is.
    return text->empty() ? "" : "********";
}

// wan_dod decides first: when it is off the connection is manual, whatever the idle time. When it
// is on, an idle time of 5 gives "OnDemand" and 0 gives "AlwaysOn".
const char* connection_trigger(int id, const wan_text& idle) {
    if (!store::cfg_number_is_1_n("wan_dod", id)) return "Manual";
    return store::to_int(str(idle)) != 0 ? "OnDemand" : "AlwaysOn";
}

// Modes without a link type of their own, such as "pptpc" and "l2tp", end up as "Unconfigured", as
// do unknown words.
const char* dsl_link_type(const std::string& wan_mode) {
    if (wan_mode == "ipoa") return "IPoA";
    if (wan_mode == "pppoe") return "PPPoE";
    if (wan_mode == "dhcpc" || wan_mode == "ip" || wan_mode == "bridge") return "EoA";
    if (wan_mode == "pppoa") return "PPPoA";
    return "Unconfigured";
}

// Carries the three tag values together, so that the DSL and Ethernet readers share one way of
// reading them.
struct vlan_fields {
    int enable;
    int id;
    int pri;  // the low three bits of the stored number
};

// The WAN's VLAN tag: as configured, or as layer 2 was started.
vlan_fields read_vlan(int id, int nv) {
    // Runtime values tell how layer 2 was really started, which can differ from the configuration
    // after a change. The mask keeps the priority within 0 to 7, so a stored 13 becomes 5.
    if (nv != 0)
        return {store::rt_int("wan", "wan_vlan_enable_", id), store::rt_int("wan", "wan_vlan_id_", id),
                store::rt_int("wan", "wan_vlan_pri_", id) & 7};
    return {store::cfg_int_n("wan_vlan_enable", id), store::cfg_int_n("wan_vlan_id", id),
            store::cfg_int_n("wan_vlan_pri", id) & 7};
}

// PPTP and L2TP read one layout from the configuration, under their own key prefix.
void read_tunnel_params(const wanParams& wpar, pptpParams& p, const std::string& prefix) {
    int id = wpar.idWan;
    // Starts from an empty block, so nothing from an earlier reading stays behind.
    p = pptpParams{};
    p.Enable = "TRUE";
    p.Username = store::cfg_n(prefix + "user", id);
    p.Password = store::cfg_n(prefix + "password", id);
    p.Fixip = store::cfg_n(prefix + "fix_ip", id);
    p.Netmask = store::cfg_n(prefix + "subnet_mask", id);
    p.Gw_ip = store::cfg_n(prefix + "gateway", id);
    p.Server_ip = store::cfg_n(prefix + "server", id);
    p.IdleDisconnectTime = store::cfg_n(prefix + "idletime", id);
    // Has to follow the idle time above, because the trigger is derived from it.
    p.ConnectionTrigger = connection_trigger(id, p.IdleDisconnectTime);
    // The MTU key is shared with the other connection types and has no tunnel prefix.
    p.mtu = store::cfg_n("wan_mtu", id);

    LOG_DEBUG("Enable=%s\n", shown(p.Enable));
    LOG_DEBUG("Username=%s\n", shown(p.Username));
    LOG_DEBUG("Password=%s\n", shown_secret(p.Password));
    LOG_DEBUG("Fixip=%s\n", shown(p.Fixip));
    LOG_DEBUG("Netmask=%s\n", shown(p.Netmask));
    LOG_DEBUG("Gw_ip=%s\n", shown(p.Gw_ip));
    LOG_DEBUG("Server_ip=%s\n", shown(p.Server_ip));
}

}  // namespace

// Compares whole words with exact case, so "ip" does not catch "ipoa" and the order of the table
// does not matter. An unknown or empty mode gives WAN_CON_NONE and not an error.
int wan_mode_to_contype(const std::string& wan_mode) {
    static constexpr struct {
        std::string_view word;
        int code;
    } kModes[] = {
        {"pptpc", WAN_CON_PPTPC},   {"pppoe", WAN_CON_PPPOE}, {"l2tp", WAN_CON_L2TP},
        {"pppoa", WAN_CON_PPPOA},   {"ipoa", WAN_CON_IPOA},   {"dhcpc", WAN_CON_DHCPC},
        {"bridge", WAN_CON_BRIDGE}, {"ip", WAN_CON_IP},
    };
    for (const auto& mode : kModes) {
        if (wan_mode == mode.word) return mode.code;
    }
    return WAN_CON_NONE;
}

// Only 2, 3 and 100 have a band of their own: 1, 2 and 3. Any other number, WAN 1 included, logs a
// message and returns 0, so a caller cannot tell an unknown WAN from band 0.
int wanid2apcliband(int wanid) {
    int band = 0;
    switch (wanid) {
        case 2:
            band = 1;
            break;
        case 3:
            band = 2;
            break;
        case 100:
            band = 3;
            break;
        default:
            LOG_FUNC("!!!!!!!!!!unknown wanid, %d\n", wanid);
            break;
    }
    LOG_FUNC("wanid:%d, band:%d\n", wanid, band);
    return band;
}

// The caller sets only idWan; the rest is replaced. A number of zero or less returns -1 and leaves
// the record untouched.
int read_wanParams(wanParams& wpar, int nv) {
    LOG_DEBUG("read idWan=%d, nv=%d\n", wpar.idWan, nv);
    if (wpar.idWan <= 0) {
        LOG_DEBUG("unknown wan <%d>, nv = %d\n", wpar.idWan, nv);
        return -1;
    }
    // Saved because the next line resets the whole record, the number included.
    const int id = wpar.idWan;
    wpar = wanParams{};
    wpar.idWan = id;

    if (nv != 0) {
        wpar.wan_enable = store::rt_int("wan", "wan_enable_", id);
        wpar.wan_mode = store::rt("wan", "wan_mode_", id);
        wpar.wanAcType = store::rt("wan", "wan_actype_", id);
    } else {
        wpar.wan_enable = store::cfg_int_n("wan_enable", id);
        wpar.wanAcType = store::cfg_n("wan_wanAcType", id);
        // The default WAN of an access point or a WDS repeater carries no layer 3 of its own.
        bool no_routing = get_wds_repeater_enable() != 0 || get_ap_mode_enable() != 0;
        // The override affects only the default WAN, and only when the configuration is read: with
        // access point mode on, a configured "pppoe" is read as "bridge" there, while other WANs
        // keep their mode. The runtime branch takes the stored mode as it is.
        wpar.wan_mode =
            (id == get_default_wan() && no_routing) ? std::string("bridge") : store::cfg_n("wan_mode", id);
    }
    wpar.link_enable = "TRUE";
    // The layer 3 reader branches on this code, so it must be set before that call. wan_mode has a
    // value by now, as both branches above assign it.
    wpar.conType = wan_mode_to_contype(*wpar.wan_mode);

    LOG_DEBUG("wpar->wan_enable = %d\n", wpar.wan_enable);
    LOG_DEBUG("wpar->wan_mode = %s\n", shown(wpar.wan_mode));
    LOG_DEBUG("wpar->wanAcType = %s\n", shown(wpar.wanAcType));
    LOG_DEBUG("wpar->link_enable = %s\n", shown(wpar.link_enable));
    LOG_DEBUG("wpar->conType = %02x\n", wpar.conType);

    // The readers get the record and a part of that same record: they look up number, mode and
    // type in the first and write to the second. Their results are not used, as each of them
    // returns 0.
    read_L2Params(wpar, wpar.L2, nv);
    read_L3Params(wpar, wpar.L3, nv);
    read_DNS_Params(wpar, wpar.DNS, nv);

    LOG_FUNC("end of read_wanParams on wan%d\n", id);
    return 0;
}

// Only the block that fits the access type is filled; the other keeps its defaults. An empty type
// and "APCLI" have nothing to read here and pass without a message, while other unknown types are
// logged but still return 0.
int read_L2Params(wanParams& wpar, L2Params& l2, int nv) {
    l2 = L2Params{};
    const std::string actype = str(wpar.wanAcType);
    if (actype == "DSL") {
        read_L2_DSL_Params(wpar, l2.dsl, nv);
    } else if (actype == "Ethernet") {
        read_L2_ETH_Params(wpar, l2.eth, nv);
    } else if (!actype.empty() && actype != "APCLI") {
        LOG_DEBUG("unknown wpar->wanAcType = %s\n", actype.c_str());
    }
    return 0;
}

// With nv set, only the circuit numbers and the VLAN tag come from the runtime store. The line
// mode and the MAC setting are read from the configuration in both cases.
int read_L2_DSL_Params(wanParams& wpar, L2_DSL_Params& dsl, int nv) {
    const int id = wpar.idWan;
    dsl = L2_DSL_Params{};
    // One DSL line mode for the whole device: the key has no instance number.
    dsl.adsl_mode = store::cfg("wan_dslmode");
    dsl.mac_nv = store::cfg_n("wan_def_mac", id);
    const vlan_fields vlan = read_vlan(id, nv);
    dsl.vlan_enable = vlan.enable;
    dsl.vlan_id = vlan.id;
    dsl.vlan_pri = vlan.pri;
    // The ATM traffic values, link type and encapsulation are not read in this branch, so they
    // stay at their defaults; code that needs them must read with nv zero.
    if (nv != 0) {
        dsl.vpi = store::rt_int("wan", "vpi_", id);
        dsl.vci = store::rt_int("wan", "vci_", id);
    } else {
        dsl.atm_qos = store::cfg_n("atm_qos", id);
        dsl.atm_pcr = store::cfg_n("atm_pcr", id);
        dsl.atm_scr = store::cfg_n("atm_scr", id);
        dsl.atm_mbs = store::cfg_n("atm_mbs", id);
        // Derived from the mode in the record and not from the key, so the bridge override for the
        // default WAN shows here as "EoA".
        dsl.dslLinkType = dsl_link_type(str(wpar.wan_mode));
        dsl.vpi = store::cfg_int_n("wan_vpi", id);
        dsl.vci = store::cfg_int_n("wan_vci", id);
        // A value starting with 1 means "VC"; anything else, an empty key included, means "LLC".
        dsl.encap = store::cfg_first_is_1_n("wan_encap", id) ? "VC" : "LLC";
    }

    LOG_DEBUG("L2->adsl_mode = %s\n", shown(dsl.adsl_mode));
    LOG_DEBUG("L2->atm_qos = %s\n", shown(dsl.atm_qos));
    LOG_DEBUG("L2->atm_pcr = %s\n", shown(dsl.atm_pcr));
    LOG_DEBUG("L2->atm_scr = %s\n", shown(dsl.atm_scr));
    LOG_DEBUG("L2->atm_mbs = %s\n", shown(dsl.atm_mbs));
    LOG_DEBUG("L2->dslLinkType = %s\n", shown(dsl.dslLinkType));
    LOG_DEBUG("L2->vpi = %d\n", dsl.vpi);
    LOG_DEBUG("L2->vci = %d\n", dsl.vci);
    LOG_DEBUG("L2->encap = %s\n", shown(dsl.encap));
    LOG_DEBUG("L2->mac_nv = %s\n", shown(dsl.mac_nv));
    LOG_DEBUG("L2->vlan_enable = %d\n", dsl.vlan_enable);
    LOG_DEBUG("L2->vlan_id = %d\n", dsl.vlan_id);
    LOG_DEBUG("L2->vlan_pri = %d\n", dsl.vlan_pri);
    return 0;
}

// Takes the VLAN tag from the source that nv selects, but the MAC setting from the configuration
// in either case.
int read_L2_ETH_Params(wanParams& wpar, L2_ETH_Params& eth, int nv) {
    const int id = wpar.idWan;
    eth = L2_ETH_Params{};
    eth.mac_nv = store::cfg_n("wan_def_mac", id);
    const vlan_fields vlan = read_vlan(id, nv);
    eth.vlan_enable = vlan.enable;
    eth.vlan_id = vlan.id;
    eth.vlan_pri = vlan.pri;

    LOG_DEBUG("eth->mac_nv = %s\n", shown(eth.mac_nv));
    LOG_DEBUG("eth->vlan_enable = %d\n", eth.vlan_enable);
    LOG_DEBUG("eth->vlan_id = %d\n", eth.vlan_id);
    LOG_DEBUG("eth->vlan_pri = %d\n", eth.vlan_pri);
    return 0;
}

// Fills the one block that fits the connection code. L2TP has no block of its own and uses the
// PPTP one, so the code must be checked before l3.pptp is interpreted. A bridge has nothing to
// read and reaches the default branch, which logs it and still returns 0.
int read_L3Params(wanParams& wpar, L3Params& l3, int nv) {
    l3 = L3Params{};
    switch (wpar.conType) {
        case WAN_CON_PPPOE:
        case WAN_CON_PPPOA:
            return read_L3_pppParams(wpar, l3.ppp, nv);
        case WAN_CON_DHCPC:
        case WAN_CON_IP:
        case WAN_CON_IPOA:
            return read_L3_ipParams(wpar, l3.ip, nv);
        case WAN_CON_PPTPC:
            return read_L3_pptpParams(wpar, l3.pptp, nv);
        case WAN_CON_L2TP:
            return read_L3_l2tpParams(wpar, l3.pptp, nv);
        case WAN_CON_NONE:
            return 0;
        default:
            LOG_DEBUG("unsupported wan mode (%s)<%d> now\n", shown(wpar.wan_mode), wpar.conType);
            return 0;
    }
}

// The MTU is read before the nv check, so it is the one field filled in both cases, and it comes
// from the configuration even when nv is set.
int read_L3_ipParams(wanParams& wpar, ipParams& ip, int nv) {
    const int id = wpar.idWan;
    ip = ipParams{};
    ip.mtu = store::cfg_n("wan_mtu", id);
    if (nv != 0) {
        LOG_DEBUG("no need to read ipParams, when we want to read from nv.\n");
        return 0;
    }
    // IPoA keeps its address, mask and gateway under separate keys, so switching between the modes
    // does not overwrite the other's values.
    const bool ipoa = wpar.conType == WAN_CON_IPOA;
    ip.account_name = store::cfg_n("wan_account", id);
    ip.domain_name = store::cfg_n("wan_domain", id);
    ip.enable = "TRUE";
    ip.addrType = store::cfg_n("wan_mode", id);
    ip.ip = store::cfg_n(ipoa ? "ipoa_ipaddr" : "fix_ipaddr", id);
    ip.mask = store::cfg_n(ipoa ? "ipoa_netmask" : "fix_netmask", id);
    ip.gw = store::cfg_n(ipoa ? "ipoa_gateway" : "fix_gateway", id);
    // Left absent for IPoA, so the trace below shows "NULL" for it.
    if (!ipoa) ip.mac = store::cfg_n("wan_macaddr", id);

    LOG_DEBUG("account_name=%s\n", shown(ip.account_name));
    LOG_DEBUG("domain_name=%s\n", shown(ip.domain_name));
    LOG_DEBUG("enable=%s\n", shown(ip.enable));
    LOG_DEBUG("addrType=%s\n", shown(ip.addrType));
    LOG_DEBUG("ip=%s\n", shown(ip.ip));
    LOG_DEBUG("mask=%s\n", shown(ip.mask));
    LOG_DEBUG("gw=%s\n", shown(ip.gw));
    LOG_DEBUG("mac=%s\n", shown(ip.mac));
    LOG_DEBUG("mtu=%s\n", shown(ip.mtu));
    return 0;
}

// With nv set the block is emptied and nothing is read, so a caller that wants to dial has to read
// with nv zero.
int read_L3_pppParams(wanParams& wpar, pppParams& ppp, int nv) {
    const int id = wpar.idWan;
    ppp = pppParams{};
    if (nv != 0) {
        LOG_DEBUG("no need to read pppParams, when we want to read from nv.\n");
        return 0;
    }
    const bool pppoa = wpar.conType == WAN_CON_PPPOA;
    // PPPoE and PPPoA store their accounts separately. The same prefix serves the idle time, user
    // name, password and fixed address.
    const std::string prefix = pppoa ? "pppoa_" : "pppoe_";
    ppp.Enable = "TRUE";
    ppp.IdleDisconnectTime = store::cfg_n(prefix + "idle", id);
    ppp.Username = store::cfg_n(prefix + "username", id);
    ppp.Password = store::cfg_n(prefix + "password", id);
    std::string fixed = store::cfg_n(prefix + "ipaddr", id);
    // Both conditions are needed: an "F" type without an address, or an address left over from
    // another type, does not fix it. Taking the first character of an empty value gives the null
    // character, which simply does not match.
    if (store::cfg_n("wan_iptype", id)[0] == 'F' && !fixed.empty()) ppp.X_DV_FixedIPAddress = fixed;
    ppp.MaxMRUSize = store::cfg_n("wan_mtu", id);
    // Only PPPoA is capped here, so "9000" is read as "1492". For PPPoE the text passes unchanged
    // and is checked when the pppd line is built, which refuses "9000".
    if (pppoa && store::to_int(str(ppp.MaxMRUSize)) > 1492) {
        ppp.MaxMRUSize = "1492";
        LOG_DEBUG("PPPoA: set MaxMRUSize to 1492.\n");
    }
    ppp.TransportType = wpar.wan_mode;
    if (!pppoa) ppp.PPPoEServiceName = store::cfg_n("pppoe_service", id);
    // Depends on the idle time read further up: with wan_dod on, "5" gives "OnDemand" and "0"
    // gives "AlwaysOn".
    ppp.ConnectionTrigger = connection_trigger(id, ppp.IdleDisconnectTime);
    // Fixed values and not settings: an echo interval of 10 and a limit of 3 failures, the same
    // numbers as on the expected pppd lines.
    ppp.PPPLCPEcho = "10";
    ppp.PPPLCPEchoRetry = "3";
    ppp.mac = store::cfg_n("wan_macaddr", id);

    LOG_DEBUG("Enable=%s\n", shown(ppp.Enable));
    LOG_DEBUG("IdleDisconnectTime=%s\n", shown(ppp.IdleDisconnectTime));
    LOG_DEBUG("Username=%s\n", shown(ppp.Username));
    LOG_DEBUG("Password=%s\n", shown_secret(ppp.Password));
    LOG_DEBUG("X_DV_FixedIPAddress=%s\n", shown(ppp.X_DV_FixedIPAddress));
    LOG_DEBUG("MaxMRUSize=%s\n", shown(ppp.MaxMRUSize));
    LOG_DEBUG("TransportType=%s\n", shown(ppp.TransportType));
    LOG_DEBUG("PPPoEServiceName=%s\n", shown(ppp.PPPoEServiceName));
    LOG_DEBUG("ConnectionTrigger=%s\n", shown(ppp.ConnectionTrigger));
    LOG_DEBUG("PPPLCPEcho=%s\n", shown(ppp.PPPLCPEcho));
    LOG_DEBUG("PPPLCPEchoRetry=%s\n", shown(ppp.PPPLCPEchoRetry));
    LOG_DEBUG("mac =%s\n", shown(ppp.mac));
    return 0;
}

// The unnamed last argument is nv: tunnel parameters come from the configuration whatever is
// passed. It is kept so that the layer 3 readers share one signature.
int read_L3_pptpParams(wanParams& wpar, pptpParams& pptp, int) {
    read_tunnel_params(wpar, pptp, "pptpc_");
    return 0;
}

// Fills the same structure as PPTP and differs only in the key prefix.
int read_L3_l2tpParams(wanParams& wpar, pptpParams& l2tp, int) {
    read_tunnel_params(wpar, l2tp, "l2tp_");
    return 0;
}

// Ignores nv as well and assigns its three fields without resetting the block first.
int read_DNS_Params(wanParams& wpar, DNS_Params& dns, int) {
    const int id = wpar.idWan;
    dns.FixDnsEnable = store::cfg_n("wan_fix_dns", id);
    dns.FixDns1 = store::cfg_n("wan_dns1", id);
    dns.FixDns2 = store::cfg_n("wan_dns2", id);
    // The flag limits only the trace. The two server addresses are in the record even when fixed
    // DNS is off, so users of the record must look at FixDnsEnable before they take them.
    if (flag_on(dns.FixDnsEnable)) {
        LOG_DEBUG("FixDnsEnable=%s\n", shown(dns.FixDnsEnable));
        LOG_DEBUG("FixDns1=%s\n", shown(dns.FixDns1));
        LOG_DEBUG("FixDns2=%s\n", shown(dns.FixDns2));
    }
    return 0;
}
