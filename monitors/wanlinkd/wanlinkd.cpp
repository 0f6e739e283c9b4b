/*
 * Each poll reads the port table and the DSL line, folds both into one status word and turns that
 * word into commands for the WAN applet. get_wan_status sets the link and edge bits;
 * decide_access_type then chooses by those bits, the configured preference and the access type
 * recorded in nvram. A type recorded in one poll steers the next, as each poll reads it once at
 * its beginning. LAN links take a side path that only refreshes the up-time files. wanlinkd_start
 * comes first, because it zeroes the state that edges are measured against.
 */
#include "monitors/wanlinkd/wanlinkd.h"

#include <array>
#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

// Console lines carry the program's name as their source.
#define WANLINKD_LOG(fmt, ...) \
    console_printf(true, "[wanlinkd::%s():%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
// The do-while makes the macro a single statement, so it can stand as the body of an if without
// braces and its inner if cannot take over a following else.
#define WANLINKD_DEBUG(fmt, ...)                                           \
    do {                                                                   \
        if (debug_enabled()) WANLINKD_LOG(fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

namespace {

using port_table = std::array<port_link_status, PORT_LINK_RECORDS>;

bool debug_enabled() {
    return is_trusted_file("/tmp/debug_wanlinkd");
}

// A copy of the library's table, so that a later failed read never leaves the poll without one.
// False, with a console line, when the library has no table.
bool read_table(port_reader read_ports, port_table& out) {
    const port_link_status* table = read_ports();
    if (table == nullptr) {
        WANLINKD_LOG("get port status error\n");
        return false;
    }
    for (size_t i = 0; i < out.size(); ++i) out[i] = table[i];
    return true;
}

bool wan_link(const port_table& table) {
    return table[PORT_LINK_WAN].link == 1;
}

// A WAN port without link is asked three more times, 100 ms apart, before the poll accepts it.
void confirm_wan_port(port_reader read_ports, port_table& table) {
    // Link at any read ends the loop early. A failed re-read still uses up a try and leaves the
    // table as it was, so the longest wait is 300 ms.
    for (int tries = 0; tries < 3 && !wan_link(table); ++tries) {
        WANLINKD_DEBUG("wan DOWN, check again\n");
        sys::usleep(100000);
        read_table(read_ports, table);
    }
    if (wan_link(table)) WANLINKD_DEBUG("wan UP\n");
}

// A LAN port whose link changed is read again after a second, twice at most.
void confirm_lan_ports(port_reader read_ports, port_table& table, const int lan_link[4]) {
    // The comparison is with the links accepted at the previous poll, so a change that lasts costs
    // two seconds and three reads, while a port that flips back after one second ends the loop
    // there.
    for (int tries = 0; tries < 2 && lan_link_changed(table.data(), lan_link); ++tries) {
        sys::sleep(1);
        WANLINKD_LOG("lan port change, get again\n");
        read_table(read_ports, table);
    }
}

// A port without link has its file rewritten at each poll; once linked, the file is left alone and
// so holds the uptime of about when the link came. With the last copy at 500 s, a reading of 800 s
// means roughly 300 s of link. The common file follows the same rule for all four ports together:
// one linked port is enough to freeze it.
void keep_lan_uptime_files(const port_table& table, int lan_link[4]) {
    int linked = 0;
    for (int i = 0; i < 4; ++i) {
        lan_link[i] = table[i].link == 1 ? 1 : 0;
        // cp would write through a symlink left at this name, so own_file has to agree before the
        // copy runs.
        if (lan_link[i] == 0 && own_file("/tmp/lan_uptime" + std::to_string(i + 1), 0644))
            SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime%d", i + 1);
        linked += lan_link[i];
    }
    if (linked == 0 && own_file("/tmp/lan_uptime", 0644)) SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime");
}

// The type goes under two keys, wan_wanAcType and its indexed twin wan_wanAcType2, which have to
// stay equal. An empty string means nothing is recorded and makes the next poll choose again.
void record_type(const char* type) {
    char key[32];
    nvram_set("wan_wanAcType", type);
    nvram_set(indexed_key(key, "wan_wanAcType", 0, 2), type);
}

void wan_restart() {
    WANLINKD_LOG("call rc wan restart\n");
    SYSTEM("rc wan restart");
}

void record_and_restart(const char* type) {
    record_type(type);
    wan_restart();
}

void record_and_link_up() {
    record_type("DSL");
    SYSTEM("rc wan linkup 1");
}

bool ap_bridge(const std::string& wan_mode) {
    return store::cfg_first_is_1("wifi_ap_mode") && wan_mode.starts_with('b');
}

// The first letter of wan_mode selects the client to act on: l for l2tp, d for dhcpc. udhcpc takes
// SIGUSR2 as an order to release its lease. The trailing & keeps the poll from waiting for
// down_manage.
void cable_down(const std::string& wan_mode) {
    WANLINKD_LOG("cable_down_once\n");
    SYSTEM("/usr/sbin/rc down_manage stop&");
    if (wan_mode.starts_with('l')) {
        SYSTEM("rm -f /var/run/openl2tpd.pid");
        SYSTEM("/usr/sbin/killall openl2tpd");
    } else if (wan_mode.starts_with('d')) {
        SYSTEM("/usr/bin/killall -SIGUSR2 udhcpc_1");
    }
    if (ap_bridge(wan_mode)) SYSTEM("/usr/sbin/rc lan ap_down");
}

// The counterpart of cable_down: SIGUSR1 makes udhcpc renew its lease. An empty or unlisted mode
// gets the console line and no command.
void cable_up(const std::string& wan_mode) {
    WANLINKD_LOG("cable_up\n");
    if (wan_mode.starts_with('p'))
        SYSTEM("/usr/bin/killall -50 pppd_1");
    else if (wan_mode.starts_with('d'))
        SYSTEM("/usr/bin/killall -SIGUSR1 udhcpc_1");
    else if (wan_mode.starts_with('i'))
        SYSTEM("/usr/sbin/rc down_manage start&");
    if (ap_bridge(wan_mode)) SYSTEM("/usr/sbin/rc lan restart");
}

void decide_auto(const std::string& type, uint32_t status) {
    if (type.empty()) {
        // The edge is tested before the level because an up edge comes with kShowtime set as well;
        // in the other order the link-up branch could not be reached.
        if (status & kDslUpEdge)
            record_and_link_up();
        else if (status & kShowtime)
            record_and_restart("DSL");
        else if (status & kEthLink)
            record_and_restart("Ethernet");
    } else if (type == "DSL") {
        if (status & kDslDownEdge) {
            // Clearing the type hands the choice to the next poll. If DSL drops while Ethernet has
            // link, the status is 0x10002 now and 0x2 at the next poll, which then records
            // Ethernet and restarts the WAN.
            record_type("");
            SYSTEM("rc wan linkdown 1");
        }
    } else if (type == "Ethernet") {
        if (status & kEthDownEdge) {
            record_type("");
            SYSTEM("rc wan stop");
        }
        // Checked on its own: with both edges in one poll the WAN is stopped twice.
        if (status & kDslUpEdge) {
            SYSTEM("rc wan stop");
            record_and_link_up();
        }
    }
}

void decide_eth(const std::string& type, uint32_t status) {
    if (type.empty()) {
        // Whether or not the port has link.
        record_and_restart("Ethernet");
        return;
    }
    std::string wan_mode = store::cfg("wan_mode");
    if (status & kEthDownEdge)
        cable_down(wan_mode);
    else if (status & kEthUpEdge)
        cable_up(wan_mode);
}

void decide_dsl(const std::string& type, uint32_t status) {
    if (type.empty()) {
        if (status & kDslUpEdge) {
            record_and_link_up();
        } else if (status & kShowtime) {
            record_and_restart("DSL");
        } else if (status & kDslDownEdge) {
            // DSL is recorded even though the line has just dropped, so the next up edge is
            // handled by the recorded branch below.
            record_type("DSL");
            SYSTEM("rc wan linkdown 1");
        }
    } else if (status & kDslDownEdge) {
        SYSTEM("rc wan linkdown 1");
    } else if (status & kDslUpEdge) {
        SYSTEM("rc wan linkup 1");
    }
}

void decide_access_type(const std::string& preference, const std::string& type, uint32_t status) {
    if (preference.empty()) {
        WANLINKD_LOG("wan_preference is NULL, something wrong!\n");
        return;
    }
    // With a type recorded, only edges lead to action. Without one the levels count too, so a line
    // that was already up can still be chosen.
    if (!type.empty() && (status & kEdges) == 0) return;
    if (preference == "auto") {
        decide_auto(type, status);
    } else if (preference == "eth") {
        decide_eth(type, status);
    } else if (preference == "dsl") {
        decide_dsl(type, status);
    } else {
        WANLINKD_LOG("unknown wan method, should be auto, dsl, or eth\n");
        WANLINKD_LOG("wan_preference=<%s>\n", visible(preference).c_str());
    }
}

void note_showtime(bool showtime) {
    store::rt_set_int("wan", "linkup_", 1, showtime ? 1 : 0);
    // The marker file exists for others to test, so it is removed whenever the line is out of
    // showtime and touched only when missing.
    if (!showtime)
        sys::unlink("/tmp/adsl_showtime");
    else if (!is_trusted_file("/tmp/adsl_showtime") && own_file("/tmp/adsl_showtime", 0644))
        SYSTEM("/bin/touch /tmp/adsl_showtime");
}

}  // namespace

int get_dsl_state() {
    // Unless the DSL side is marked initialised, the tool is not run at all.
    if (store::rt_int("wan", "dsl_init_", 1) != 1) return DSL_NONE;
    std::string text;
    if (myPipe("/usr/sbin/adslctl info 2>/dev/null", text) != 0) return DSL_NONE;
    // Showtime is looked for first and wins if both words occur. Output with neither word, even
    // empty output, gives DSL_OTHER, not DSL_NONE.
    if (text.find("Showtime") != std::string::npos) return DSL_SHOWTIME;
    if (text.find("Idle") != std::string::npos) return DSL_IDLE;
    return DSL_OTHER;
}

void get_wan_status(wanlinkd_state& state, const port_link_status* table) {
    // Drops the previous poll's edges and keeps its link bits, which the new readings are compared
    // with. From 0, both links coming up give 0xA0003; an unchanged second poll gives 0x3.
    state.status &= 0xFFFF;
    if (table[PORT_LINK_WAN].link == 1) {
        if (!(state.status & kEthLink)) {
            WANLINKD_LOG("eth down->up\n");
            state.status |= kEthUpEdge;
        }
        state.status |= kEthLink;
        store::rt_set_int("wan", "eth_link_up", 1, 1);
    } else {
        if (state.status & kEthLink) {
            WANLINKD_LOG("eth up->down\n");
            state.status |= kEthDownEdge;
        }
        state.status &= ~kEthLink;
        store::rt_set_int("wan", "eth_link_up", 1, 0);
    }
    // Every answer but showtime counts as line down, a failed tool run included, and so can raise
    // a down edge.
    bool showtime = get_dsl_state() == DSL_SHOWTIME;
    note_showtime(showtime);
    if (showtime) {
        if (!(state.status & kShowtime)) {
            WANLINKD_LOG("dsl down->up\n");
            state.status |= kDslUpEdge;
        }
        state.status |= kShowtime;
    } else {
        if (state.status & kShowtime) {
            WANLINKD_LOG("dsl up->down\n");
            state.status |= kDslDownEdge;
        }
        state.status &= ~kShowtime;
    }
    WANLINKD_DEBUG("wan_status = %x\n", state.status);
}

bool lan_link_changed(const port_link_status* table, const int lan_link[4]) {
    for (int i = 0; i < 4; ++i)
        if ((table[i].link == 1 ? 1 : 0) != lan_link[i]) return true;
    return false;
}

void wanlinkd_start(wanlinkd_state& state) {
    SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime1");
    SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime2");
    SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime3");
    SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime4");
    SYSTEM("/bin/cp -f /proc/uptime /tmp/lan_uptime");
    state = wanlinkd_state{};
}

void wanlinkd_poll(wanlinkd_state& state, port_reader read_ports) {
    const std::string type = store::cfg("wan_wanAcType");
    const std::string preference = store::cfg("wan_preference");
    port_table table;
    // Leaves before the state is touched, so the link bits survive and the next good read is
    // compared with them.
    if (!read_table(read_ports, table)) return;
    confirm_wan_port(read_ports, table);
    get_wan_status(state, table.data());
    WANLINKD_DEBUG("wan_status = 0x%08x \n", state.status);
    // Runs after get_wan_status on purpose of order: these re-reads replace the whole table, WAN
    // record included, but this poll's WAN edges are already fixed.
    confirm_lan_ports(read_ports, table, state.lan_link);
    keep_lan_uptime_files(table, state.lan_link);
    if (state.status & kEdges) SYSTEM("/usr/sbin/rc check_conn start");
    decide_access_type(preference, type, state.status);
}
