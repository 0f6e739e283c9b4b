/*
 * Brings a WAN's layer-2 link up and down for DSL (ATM or PTM), Ethernet and AP-client access.
 * start_L2 chooses by the configured access type and records that type, while stop_L2 chooses by
 * the recorded one, so a stop undoes what was started even if the configuration has changed since.
 * The interface for layer 3 is passed on through the runtime key wan_l2if_. DSL WANs also enter a
 * list of users kept per interface, and the stops delete the device below only when that list is
 * empty. A DSL start needs the line to be up; otherwise it starts the line and fails.
 */
#include "svcmux/wan/wan_l2.h"

#include <strings.h>

#include <algorithm>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/apcli/apcli.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/l2hooks/l2hooks.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan_lists.h"

using wan::flag_on;
using wan::str;

namespace {

constexpr const char* kWanPort = "eth3";
// The floor of a configured MTU: a smaller, empty or non-numeric wan_mtu gives this.
constexpr int kMinMtu = 616;

// The lookup gives a value for an interface that is down as well, so this tells whether it exists,
// not whether its link is up.
bool interface_exists(const std::string& ifname) {
    return sys::interfaces().link_up(ifname).has_value();
}

// "base.number": the VLAN interface of a device.
std::string vlan_ifname(const char* base, long number) {
    return std::string(base) + "." + std::to_string(number);
}

// The reference list of a layer-2 interface: the WANs that use it.
std::string users_key(const std::string& ifname) {
    return "wan_l2if_ins_" + ifname + "_";
}

// The interface recorded for ATM PVC vpi/vci (runtime key pvc_if_<vpi>_, index vci).
std::string pvc_key(int vpi) {
    return "pvc_if_" + std::to_string(vpi) + "_";
}

// The recorded PVC interface, when it names one; a name not of an interface's form is ignored.
std::string recorded_pvc_ifname(const wanParams& wpar) {
    // The name comes from the runtime store and goes into shell commands, so it is checked first;
    // a refused name counts as no record, and the caller falls back to its default device.
    const L2_DSL_Params& dsl = wpar.L2.dsl;
    const std::string name = store::rt("wan", pvc_key(dsl.vpi), dsl.vci);
    if (name.empty() || check_ifname(name)) return name;
    LOG_FUNC("wan%d: recorded PVC interface \"%s\" refused\n", wpar.idWan, visible(name).c_str());
    return "";
}

bool dsl_over_ptm() {
    // An empty setting is not 'p' and therefore means ATM.
    return store::cfg("wan_traffic_type")[0] == 'p';
}

bool same_text(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// WAN 2's configured PVC is WAN 1's.
bool wan2_shares_pvc() {
    // The values are compared as text, and two empty settings are equal: with no PVC configured
    // for either WAN, WAN 2 counts as sharing.
    return same_text(store::cfg("wan_vpi"), store::cfg("wan_vpi2")) &&
           same_text(store::cfg("wan_vci"), store::cfg("wan_vci2"));
}

// Australia's TPG gives WAN 2 a PVC of its own on the second ATM device.
bool second_pvc(int n) {
    return n == 2 && same_text(store::cfg("wiz_country"), "Australia") &&
           same_text(store::cfg("adsl_isp"), "TPG") && !wan2_shares_pvc();
}

// The DSL device's MAC clone, then the device up.
void dsl_device_up(const wanParams& wpar, const std::string& device) {
    // clone_mac brings the device up itself when it sets an address. It returns false for an empty
    // or refused one without touching the device, and then the plain "up" is still needed.
    if (!wan::clone_mac(wpar.idWan, device, str(wpar.L2.dsl.mac_nv), false))
        SYSTEM("/sbin/ifconfig %s up", device.c_str());
}

// The VLAN interface on a DSL device, recorded as the WAN's layer-2 interface.
int dsl_vlan_setup(const wanParams& wpar, const std::string& device, const std::string& vlan_if) {
    // With tagging off, id and priority are both -1 and the interface is created all the same, as
    // layer 3 runs on it in either case.
    const int n = wpar.idWan;
    const int id = get_vlanMuxId(wpar, 1);
    const int pri = get_vlanMuxPr(wpar, 1);
    const int bridge = wan_is_bridge_mode(wpar);
    LOG_FUNC("create vlan ID/pri/bri %d %d %d\n", id, pri, bridge);
    system_vlan_create(device.c_str(), vlan_if.c_str(), id, pri, bridge);
    SYSTEM("ifconfig %s up ", vlan_if.c_str());
    store::rt_set_int("wan", "wan_vlan_enable_", n, wpar.L2.dsl.vlan_enable);
    store::rt_set("wan", "wan_l2if_", n, vlan_if);
    // The stop builds the key of the user list from this name, so it must be the interface whose
    // list the WAN enters below.
    store::rt_set("wan", "wan_l2if_real_", n, vlan_if);
    l2if_ins_add(users_key(vlan_if), n);
    return 1;
}

// All three must hold. With tagging off the setup runs again even when the interface is already
// there.
bool vlan_already_up(const wanParams& wpar, const std::string& device, const std::string& vlan_if) {
    return interface_exists(device) && wpar.L2.dsl.vlan_enable == 1 && interface_exists(vlan_if);
}

// Whether the DSL link type and encapsulation let a PVC be added; the reason on the console if not.
bool dsl_link_usable(const wanParams& wpar) {
    const std::string type = str(wpar.L2.dsl.dslLinkType);
    const std::string encap = str(wpar.L2.dsl.encap);
    if (type.empty() || encap.empty()) {
        LOG_FUNC("start_nas: dslLinkType (%s) encap (%s) Error\n", type.c_str(), encap.c_str());
        return false;
    }
    // The comparison is exact, including upper and lower case.
    for (const char* known : {"PPPoE", "EoA", "PPPoA", "IPoA", "Unconfigured"})
        if (type == known) return true;
    LOG_FUNC("start_nas: dslLinkType (%s) Error\n", type.c_str());
    return false;
}

void vlan_interface_down(const std::string& vlan_if) {
    // Makes a second stop, or the stop of a WAN that never had this interface, run no commands.
    if (!interface_exists(vlan_if)) return;
    SYSTEM("ifconfig %s down ", vlan_if.c_str());
    system_vlan_delete(vlan_if.c_str());
}

void clear_vlan_keys(const wanParams& wpar) {
    if (wpar.L2.dsl.vlan_enable != 1) return;
    store::rt_set_int("wan", "wan_vlan_enable_", wpar.idWan, 0);
    store::rt_set("wan", "wan_vlan_id_", wpar.idWan, "");
}

// Takes the WAN off the list of its layer-2 interface; whether other WANs still use it.
bool still_used_after_release(int n) {
    // The WAN leaves the list before the check, so its own entry cannot count as a remaining user.
    // An empty first place means an empty list.
    const std::string key = users_key(store::rt("wan", "wan_l2if_real_", n));
    l2if_ins_del(key, n);
    return !store::rt("wan", key, 1).empty();
}

// A non-zero result of apcli_link_start_interface is success, which becomes 0 here, and zero
// becomes -1. Interface and access type are recorded in both cases, so stop_L2 can still stop the
// link after a failed start.
int start_apcli(wanParams& wpar) {
    const int n = wpar.idWan;
    const int band = wanid2apcliband(n);
    LOG_FUNC("idWan:%d, apcliband:%s\n", n, apcli_band_str_get(band));
    const int started = apcli_link_start_interface(band);
    const bool ip_mode = store::cfg("apcli_wan_mode") == "ip";
    // The second argument is 1 only when the interface started and the uplink does not use a
    // static address.
    apcli_start_apcli_link_monitor(band, !ip_mode && started != 0 ? 1 : 0);
    store::rt_set("wan", "wan_l2if_", n, apcli_interface_apcli_get(band));
    store::rt_set("wan", "wan_actype_", n, "APCLI");
    return started != 0 ? 0 : -1;
}

int start_dsl_link(wanParams& wpar) {
    // The link state belongs to the one DSL line and is kept under index 1 for every WAN. While it
    // is down this start only sets the line going and fails; the link-up event starts the DSL WANs
    // again.
    if (store::rt_int("wan", "linkup_", 1) != 1) {
        LOG_FUNC("dsl is not ready !\n");
        dsl_check_init();
        return -1;
    }
    if (!flag_on(wpar.link_enable)) {
        LOG_FUNC("dsl is disable\n");
        return -1;
    }
    int result;
    // PTM is tested first, so the IPoA setup is reached only over ATM.
    if (dsl_over_ptm())
        result = start_ptm(wpar);
    else if (str(wpar.L2.dsl.dslLinkType) == std::string("IPoA"))
        result = start_L2_ipoa(wpar);
    else
        result = start_nas(wpar);
    // Written whatever the result, so that stop_L2 cleans up after a DSL start that failed
    // halfway.
    store::rt_set("wan", "wan_actype_", wpar.idWan, "DSL");
    return result;
}

int start_ethernet_link(wanParams& wpar) {
    if (!flag_on(wpar.link_enable)) {
        LOG_FUNC("ethernet is disable\n");
        return -1;
    }
    const int result = start_eth(wpar);
    // A port left without its interface is no Ethernet WAN to stop.
    if (result < 0) return result;
    store::rt_set("wan", "wan_actype_", wpar.idWan, "Ethernet");
    return result;
}

}  // namespace

namespace wan {

// Returns true only when the address was set, and then the interface is up again. On false it was
// not touched, and the caller has to bring it up.
bool clone_mac(int n, const std::string& ifname, const std::string& mac, bool wan_port) {
    if (mac.empty()) return false;
    const std::optional<std::string> checked = check_mac(mac);
    if (!checked) {
        LOG_FUNC("wan%d: MAC address \"%s\" refused\n", n, visible(mac).c_str());
        return false;
    }
    // The interface is taken down first because many drivers refuse a new hardware address while
    // it is up.
    SYSTEM("/sbin/ifconfig %s down", ifname.c_str());
    // The two commands differ only in the space at the end. Both use the checked address, not the
    // configured text.
    if (wan_port)
        SYSTEM("/sbin/ifconfig %s hw ether %s ", ifname.c_str(), checked->c_str());
    else
        SYSTEM("/sbin/ifconfig %s hw ether %s", ifname.c_str(), checked->c_str());
    SYSTEM("/sbin/ifconfig %s up", ifname.c_str());
    return true;
}

}  // namespace wan

// Success is 0 for an AP client and 1 for Ethernet and DSL; failure is -1, also for an empty or
// unknown access type. A caller should therefore test the sign.
int start_L2(wanParams& wpar) {
    const std::string actype = str(wpar.wanAcType);
    LOG_FUNC("entering <wan %d> %s \n", wpar.idWan, actype.c_str());
    if (actype.empty()) {
        LOG_FUNC("invalid accesstype");
        return -1;
    }
    if (actype == "DSL") return start_dsl_link(wpar);
    if (actype == "Ethernet") return start_ethernet_link(wpar);
    if (actype == "APCLI") return start_apcli(wpar);
    return -1;
}

void stop_L2(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering  wan%d\n", n);
    const std::string actype = store::rt("wan", "wan_actype_", n);
    if (actype == "Ethernet") {
        stop_eth(wpar);
    } else if (actype == "APCLI") {
        stop_apcli(wpar);
    } else if (actype == "DSL") {
        // Both stops are called whatever the setting, which decides just their order. The second
        // finds the WAN already off the user list.
        if (dsl_over_ptm()) {
            stop_ptm(wpar);
            stop_nas(wpar);
        } else {
            stop_nas(wpar);
            stop_ptm(wpar);
        }
    }
}

// Does its work once per line start: dsl_init_ is set last and makes later calls return 0 at once,
// until dsl_deinit clears it.
int dsl_check_init() {
    if (store::rt_int("wan", "dsl_init_", 1) == 1) {
        LOG_FUNC("dsl already init\n");
        return 0;
    }
    dsl_check_init_hook(dsl_over_ptm() ? "start vdsl" : "start adsl");
    start_dsl();
    start_atmqos();
    store::rt_set_int("wan", "dsl_init_", 1, 1);
    return 0;
}

// Changes just the two keys. Without clearing dsl_init_ the next dsl_check_init would return at
// once, and without clearing linkup_ a DSL WAN could start on a line that is down.
int dsl_deinit() {
    store::rt_set_int("wan", "linkup_", 1, 0);
    store::rt_set_int("wan", "dsl_init_", 1, 0);
    return 0;
}

int start_atmqos() {
    for (int n = 1; n <= 3; ++n) {
        wanParams wpar;
        wpar.idWan = n;
        // A WAN whose record cannot be read is passed over, and the others still get their queues.
        if (read_wanParams(wpar, 0) == 0 && str(wpar.wanAcType) == std::string("DSL")) atm_qos_n(&wpar);
    }
    return 0;
}

int start_eth(wanParams& wpar) {
    const int n = wpar.idWan;
    store::rt_set_int("wan", "wan_vlan_enable_", n, wpar.L2.eth.vlan_enable);
    std::string ifname;
    if (eth_layer2_setup(wpar, ifname) != 0) {
        // Layer 3 still starts after a failed layer 2: it must not find the name of an earlier start.
        store::rt_set("wan", "wan_l2if_", n, "");
        return -1;
    }
    LOG_FUNC("L3IfName: %s\n", ifname.c_str());
    store::rt_set("wan", "wan_l2if_", n, ifname);
    return 1;
}

// ifname must come in empty: the tagging setup writes it only when it finds an Internet group, and
// the empty name is what signals failure.
int eth_layer2_setup(wanParams& wpar, std::string& ifname) {
    const int n = wpar.idWan;
    // The physical port is shared, so its link is set up once, by WAN 1.
    if (n == 1) {
        SYSTEM("/sbin/ifconfig eth3 up");
        eth_wan_link_setup();
    }
    if (store::cfg_first_is_1("vlan_bridge_enable") && store::cfg_first_is_1("vlan_enable"))
        eth_vlan_tag_setup(ifname);
    else
        ifname = kWanPort;
    if (ifname.empty()) {
        LOG_FUNC("wan%d: VLAN tagging is on but no Internet group is configured: no interface for layer 3\n",
                 n);
        return -1;
    }

    // A MAC address set by the user wins over the default one. If both are empty, clone_mac does
    // nothing and the "up" at the end brings the interface up.
    std::string mac = store::cfg("wan_macaddr");
    if (mac.empty()) mac = store::cfg("wan_def_mac");
    wan::clone_mac(n, ifname, mac, true);

    const std::string mode = store::cfg("wan_mode");
    // With dhcpc, a wan_mtu of 1492 gives 1492 and 500 gives 616. In modes other than dhcpc and ip
    // the result is 1500, whatever wan_mtu holds.
    const int mtu =
        (mode == "dhcpc" || mode == "ip") ? std::max(store::to_int(store::cfg("wan_mtu")), kMinMtu) : 1500;
    SYSTEM("/sbin/ifconfig %s mtu %d", ifname.c_str(), mtu);
    SYSTEM("ifconfig %s up ", ifname.c_str());
    return 0;
}

int eth_vlan_tag_setup(std::string& ifname) {
    vlan_group groups[VLAN_GROUP_MAX];
    get_tag_group(groups);
    SYSTEM("/usr/sbin/ifconfig %s up", kWanPort);
    const bool intranet_hidden = vlan_hidden_Intranet() != 0;
    for (const vlan_group& group : groups) {
        // The valid groups come first in the array, so the first invalid one ends it.
        if (!group.valid) break;
        // Type 1 is always set up, type 2 only while the intranet is not hidden, and other types
        // are skipped.
        if (group.type != 1 && (group.type != 2 || intranet_hidden)) continue;
        // A VLAN id of 0 means untagged traffic on the port itself; id 10 gives eth3.10.
        const std::string vlan_if = group.vid != 0 ? vlan_ifname(kWanPort, group.vid) : kWanPort;
        if (group.vid != 0) SYSTEM("/usr/sbin/vconfig add %s %u", kWanPort, group.vid);
        SYSTEM("/usr/sbin/ifconfig %s up", vlan_if.c_str());
        if (group.vid != 0) {
            // Maps all eight packet priorities to the group's one priority, so traffic leaves with
            // the same priority in its tag.
            for (int priority = 0; priority <= 7; ++priority)
                SYSTEM("/usr/sbin/vconfig set_egress_map %s %d %u", vlan_if.c_str(), priority, group.pri);
        }
        // Only a type 1 group names the layer-3 interface; with several, the last one wins.
        if (group.type == 1) ifname = vlan_if;
    }
    return 0;
}

int start_ptm(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering ptm idWan is %d\n", n);
    const std::string device = "ptm0";
    const std::string vlan_if = vlan_ifname("ptm0", n);
    if (vlan_already_up(wpar, device, vlan_if)) {
        LOG_FUNC("start_ptm: vlan interface %s already exists. return.\n", vlan_if.c_str());
        return 1;
    }
    // WAN 1 creates ptm0. Other WANs only put their own interface on it, such as ptm0.2 for WAN 2,
    // and so rely on the device being there.
    if (n == 1) {
        ptmctl_set_config(&wpar);
        ptmctl_create_dev(1, 1, device.c_str());
        dsl_device_up(wpar, device);
    }
    return dsl_vlan_setup(wpar, device, vlan_if);
}

int start_nas(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering atm idWan is %d\n", n);
    const bool second = second_pvc(n);
    // WAN 2 usually gets atm0.2 on WAN 1's device. With a PVC of its own it gets device atm1, and
    // since the number is then n - 1, the interface atm1.1.
    std::string device = second ? "atm1" : "atm0";
    const std::string vlan_if = second ? vlan_ifname("atm1", n - 1) : vlan_ifname("atm0", n);
    if (vlan_already_up(wpar, device, vlan_if)) {
        LOG_FUNC("start_nas: vlan interface %s already exists. return.\n", vlan_if.c_str());
        return 1;
    }
    // WAN 2 rides on WAN 1's PVC.
    if (n == 2 && !second) return dsl_vlan_setup(wpar, device, vlan_if);

    const std::string recorded = recorded_pvc_ifname(wpar);
    if (!recorded.empty()) device = recorded;
    const L2_DSL_Params& dsl = wpar.L2.dsl;
    // A result of -2 means that no device may be created for this circuit; other results go on.
    if (dsl_link_usable(wpar) && atmctl_vcc_add(&wpar) != -2) {
        atmctl_create_dev(1, dsl.vpi, dsl.vci, device.c_str());
        if (n == 1 || second) dsl_device_up(wpar, device);
    }
    dsl_vlan_setup(wpar, device, vlan_if);
    // Kept under the PVC, not the WAN, so a later start with the same vpi and vci finds it.
    // stop_nas empties it when the last user is gone.
    store::rt_set("wan", pvc_key(dsl.vpi), dsl.vci, vlan_if);
    return 1;
}

// IPoA has no numbered VLAN interface: ipoa0 is at once the layer-2 interface, the one named in
// the user list and the one recorded for the PVC.
int start_L2_ipoa(wanParams& wpar) {
    const int n = wpar.idWan;
    LOG_FUNC("entering IPoA idWan is %d\n", n);
    const std::string ipoa = "ipoa0";
    const std::string recorded = recorded_pvc_ifname(wpar);
    const std::string device = recorded.empty() ? ipoa : recorded;
    if (vlan_already_up(wpar, device, ipoa)) {
        LOG_FUNC("start_nas: vlan interface %s already exists. return.\n", ipoa.c_str());
        return 1;
    }
    const L2_DSL_Params& dsl = wpar.L2.dsl;
    if (dsl_link_usable(wpar) && atmctl_vcc_add(&wpar) != -2) {
        // The circuit is written as port.vpi.vci: vpi 8 and vci 35 give 1.8.35.
        SYSTEM("/usr/sbin/xtmctl operate conn --createnetdev %d.%d.%d %s", 1, dsl.vpi, dsl.vci,
               device.c_str());
        if (n == 1) dsl_device_up(wpar, device);
    }
    store::rt_set_int("wan", "wan_vlan_enable_", n, dsl.vlan_enable);
    store::rt_set("wan", "wan_l2if_", n, ipoa);
    store::rt_set("wan", "wan_l2if_real_", n, ipoa);
    l2if_ins_add(users_key(ipoa), n);
    store::rt_set("wan", pvc_key(dsl.vpi), dsl.vci, ipoa);
    return 1;
}

void stop_eth(wanParams& wpar) {
    const int n = wpar.idWan;
    // WAN 1 alone set up the port's link, so it alone undoes that.
    if (n == 1) eth_wan_link_de_setup();
    vlan_interface_down(vlan_ifname("eth0", n));
}

void stop_apcli(wanParams& wpar) {
    apcli_link_stop_interface(wanid2apcliband(wpar.idWan));
}

void stop_ptm(wanParams& wpar) {
    const int n = wpar.idWan;
    vlan_interface_down(vlan_ifname("ptm0", n));
    clear_vlan_keys(wpar);
    // The WAN leaves the list even when the device stays.
    if (still_used_after_release(n)) return;
    LOG_FUNC("will delete ptm layer\n");
    // ptm0 is created by WAN 1 and removed by it, the device before its configuration, the reverse
    // of the start.
    if (n == 1) {
        ptmctl_del_dev(1, 1);
        ptmctl_del_config(&wpar);
    }
}

void stop_nas(wanParams& wpar) {
    const int n = wpar.idWan;
    // The PVC recorded at run time, since the configured one may have changed after the start.
    const int vpi = store::rt_int("wan", "vpi_", n);
    const int vci = store::rt_int("wan", "vci_", n);
    const bool shared_pvc = wan2_shares_pvc();
    const bool wan2_enabled = store::cfg_first_is_1("wan_enable2");
    // WAN 2 rides on WAN 1's circuit, so stopping WAN 1 must leave it in place while WAN 2 is
    // enabled or the marker file exists. The marker counts for one stop and is then deleted. WAN 1
    // also keeps its interface and its place in the user list.
    if (n == 1 && shared_pvc && (wan2_enabled || sys::exists("/tmp/WAN2_go_to_disable"))) {
        LOG_FUNC("will not delete atm layer\n");
        sys::unlink("/tmp/WAN2_go_to_disable");
        return;
    }
    vlan_interface_down(vlan_ifname("atm0", n));
    // A negative vpi or vci means that no circuit is recorded, which ends the stop here unless an
    // enabled WAN 2 shares the PVC.
    if ((vpi < 0 || vci < 0) && !(wan2_enabled && shared_pvc)) return;
    clear_vlan_keys(wpar);
    if (still_used_after_release(n)) return;
    LOG_FUNC("will delete atm layer\n");
    store::rt_set("wan", pvc_key(vpi), vci, "");
    if (store::rt_int("wan", "atm_" + std::to_string(vpi) + "_", vci) > 0) {
        // The device goes before the circuit it runs on, the reverse of the order in start_nas.
        atmctl_del_dev(vpi, vci);
        atmctl_vcc_del(&wpar);
    }
}

// Gives -1 when tagging is off or the id is not positive: enabled with id 0 still yields -1,
// enabled with id 35 yields 35.
int get_vlanMuxId(const wanParams& wpar, int dsl) {
    const int enable = dsl ? wpar.L2.dsl.vlan_enable : wpar.L2.eth.vlan_enable;
    const int id = dsl ? wpar.L2.dsl.vlan_id : wpar.L2.eth.vlan_id;
    if (enable != 1 || id <= 0) return -1;
    if (dsl)
        LOG_FUNC("adsl vlan id %d\n", id);
    else
        LOG_FUNC("ether vlan id %d\n", id);
    return id;
}

// Depends on the enable flag alone, not on the id: enabled with id 0 and priority 3 gives an id of
// -1 but a priority of 3.
int get_vlanMuxPr(const wanParams& wpar, int dsl) {
    const int enable = dsl ? wpar.L2.dsl.vlan_enable : wpar.L2.eth.vlan_enable;
    const int pri = dsl ? wpar.L2.dsl.vlan_pri : wpar.L2.eth.vlan_pri;
    if (enable != 1) return -1;
    if (dsl)
        LOG_FUNC("adsl vlan priority %d\n", pri);
    else
        LOG_FUNC("ether vlan priority %d\n", pri);
    return pri;
}

int wan_is_bridge_mode(const wanParams& wpar) {
    return str(wpar.wan_mode) == std::string("bridge") ? 1 : 0;
}
