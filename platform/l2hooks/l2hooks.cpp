/*
 * These layer-2 hooks touch no device: they log their arguments or a fixed message and return a
 * constant. They share no state and need no order of calls. The wanParams pointers are never read,
 * so the type can stay incomplete here, but the text arguments are formatted with %s and must be
 * valid strings.
 */
#include "platform/l2hooks/l2hooks.h"

#include "common/log.h"

// The result is 1, while the other hooks here that return an int give 0.
int start_dsl() {
    LOG_DEBUG("no DSL line on this board\n");
    return 1;
}

void stop_dsl() {
    LOG_DEBUG("no DSL line on this board\n");
}

int dsl_check_init_hook(const char* message) {
    LOG_DEBUG("%s: no DSL line on this board\n", message);
    return 0;
}

int atm_qos_n(const wanParams*) {
    LOG_DEBUG("no ATM device on this board\n");
    return 0;
}

int ptmctl_set_config(const wanParams*) {
    LOG_DEBUG("no PTM device on this board\n");
    return 0;
}

void ptmctl_create_dev(int unit, int channel, const char* device) {
    LOG_DEBUG("%d %d %s: no PTM device on this board\n", unit, channel, device);
}

void ptmctl_del_dev(int unit, int channel) {
    LOG_DEBUG("%d %d: no PTM device on this board\n", unit, channel);
}

int ptmctl_del_config(const wanParams*) {
    LOG_DEBUG("no PTM device on this board\n");
    return 0;
}

// Returns 0, not the -2 that stands for a PVC that could not be added, so a caller proceeds as if
// it had been added.
int atmctl_vcc_add(const wanParams*) {
    LOG_DEBUG("no ATM device on this board\n");
    return 0;
}

void atmctl_create_dev(int unit, int vpi, int vci, const char* device) {
    LOG_DEBUG("%d %d/%d %s: no ATM device on this board\n", unit, vpi, vci, device);
}

void atmctl_del_dev(int vpi, int vci) {
    LOG_DEBUG("%d/%d: no ATM device on this board\n", vpi, vci);
}

int atmctl_vcc_del(const wanParams*) {
    LOG_DEBUG("no ATM device on this board\n");
    return 0;
}

void eth_wan_link_setup() {
    LOG_DEBUG("the WAN port needs no link set-up on this board\n");
}

void eth_wan_link_de_setup() {
    LOG_DEBUG("the WAN port needs no link set-up on this board\n");
}

// The message names the VLAN interface before its parent device, the reverse of the parameter
// order; the brackets hold id, priority and bridge.
void system_vlan_create(const char* device, const char* vlan_ifname, int vlan_id, int vlan_pri, int bridge) {
    LOG_DEBUG("%s on %s (%d %d %d): no VLAN driver on this board\n", vlan_ifname, device, vlan_id, vlan_pri,
              bridge);
}

void system_vlan_delete(const char* vlan_ifname) {
    LOG_DEBUG("%s: no VLAN driver on this board\n", vlan_ifname);
}
