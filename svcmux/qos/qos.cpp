/*
 * Sets up traffic control on the WAN interface: HTB classes through tc, priority rules sent over a
 * netlink channel, and DSCP marking through iptables. start_qos loads the modules, then
 * initialises the channel and the shaping, sends the configured rules and adds the DSCP rules
 * last, because reading the rule list sets the ICMP priority they use. Interface and ICMP priority
 * are kept in a runtime record, from which a later call can delete the same rules.
 */
#include "svcmux/qos/qos.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/linkstat/linkstat.h"
#include "platform/priority/priority_channel.h"
#include "platform/priority/uplink_rate.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/qos/qos_rules.h"

namespace qos {
namespace {

constexpr int kDefaultIcmpPriority = 2;  // no DSCP rule for ICMP
// Indexed by ICMP priority. Entries 0, 1 and 3 equal the values set for the marks 0x01, 0x02 and
// 0x04.
constexpr std::array<int, 4> kDscpByPriority = {0x30, 0x20, 0x18, 0x10};
constexpr int kTxQueueLen = 255;
constexpr int kDefaultUplinkRate = 512;
constexpr const char* kConntrackAcct = "/proc/sys/net/netfilter/nf_conntrack_acct";

// Null until qos_init opens it, and again after a failed open; messages are then dropped.
std::unique_ptr<priority::channel> channel;
// Written by qos_apply_rules and read by qos_add_dscp_rules. It lives only in this process, so the
// deletion takes the number from the runtime record instead.
int icmp_priority = kDefaultIcmpPriority;

// The share is a percentage of the uplink rate; limit is the queue length of the leaf, which pfifo
// counts in packets.
struct htb_class {
    const char* id;
    int share;
    int prio;
    const char* leaf;
    int limit;
};
// The shares add up to 100. The order is part of the mapping: packets with mark n go to entry n -
// 1.
constexpr std::array<htb_class, 4> kClasses = {{{"1:10", 45, 0, "101:", 45},
                                                {"1:20", 30, 1, "102:", 30},
                                                {"1:30", 15, 2, "103:", 15},
                                                {"1:40", 10, 3, "104:", 10}}};

uint32_t sender() {
    return static_cast<uint32_t>(::getpid());
}

void send(const std::vector<uint8_t>& message) {
    if (channel) channel->send(message);
}

void send_rule(const nl_rule& rule) {
    send(rule_message(rule, sender()));
}

// A stored interface name, or nullopt with a console line when it is not one.
std::optional<std::string> checked_ifname(std::string_view what, const std::string& name) {
    std::optional<std::string> ok = check_ifname(name);
    if (!ok)
        console_printf(true, "qos: %s \"%s\" is not an interface name\n", std::string(what).c_str(),
                       visible(name).c_str());
    return ok;
}

std::string rt_or(const char* name, const char* fallback) {
    const std::string v = store::rt("wan", name, 1);
    return v.empty() ? fallback : v;
}

// The old channel is destroyed before a new one is opened, so there are never two at once. On
// failure the step reached selects the message.
void open_channel() {
    channel.reset();
    priority::open_step failed{};
    channel = priority::open_channel(&failed);
    if (channel) return;
    std::puts(failed == priority::open_step::socket ? "error: can not create a netlink socket"
                                                    : "error: bind() error");
    console_printf(true, "nl_init error\n");
}

bool valid_icmp_priority(int p) {
    return p == 0 || p == 1 || p == 3;
}

// The DSCP rules with "-A" or "-D".
void dscp_rules(const char* op, const std::string& w, int icmp) {
    // Priority 2 adds no rule here. The check also keeps the table index in range, as the number
    // may come from a stored record.
    if (valid_icmp_priority(icmp))
        SYSTEM("/usr/sbin/iptables %s FORWARD -t mangle -p icmp -o %s -j DSCP --set-dscp 0x%x", op, w.c_str(),
               kDscpByPriority[icmp]);
    SYSTEM("/usr/sbin/iptables %s FORWARD -t mangle -m mark --mark 0x01 -o %s -j DSCP --set-dscp 0x30", op,
           w.c_str());
    SYSTEM("/usr/sbin/iptables %s FORWARD -t mangle -m mark --mark 0x02 -o %s -j DSCP --set-dscp 0x20", op,
           w.c_str());
    SYSTEM("/usr/sbin/iptables %s FORWARD -t mangle -m mark --mark 0x04 -o %s -j DSCP --set-dscp 0x10", op,
           w.c_str());
}

// Computes in long long so that rate times share cannot overflow, and raises a zero result to 1:
// 512 at 45 percent gives 230, 5 at 10 percent gives 1.
int class_rate(int rate, int share) {
    const int r = static_cast<int>(static_cast<long long>(rate) * share / 100);
    return r == 0 ? 1 : r;
}

// The configured rate: "W.F" in units of 'M' (1024 kbit/s for the whole part, F tenths as 100,
// two digits as 10 each) or 'K'.
int configured_rate(const std::string& text) {
    int whole = 0, fraction = 0;
    // Both numbers stay 0 if the text has none; at most two digits are read after the point.
    std::sscanf(text.c_str(), "%d.%2d", &whole, &fraction);
    const size_t dot = text.find('.');
    const size_t digits = dot == std::string::npos ? 0 : text.find_first_not_of("0123456789", dot + 1);
    // Needed because sscanf reads 5 from both "1.5" and "1.05". Counting the digits tells them
    // apart: in unit M the first gives 1024 + 500 = 1524, the second 1024 + 50 = 1074.
    const bool one_digit =
        dot != std::string::npos && (digits == std::string::npos ? text.size() : digits) == dot + 2;
    const std::string unit = store::cfg("qos_rate_unit");
    if (unit.starts_with('M')) return whole * 1024 + fraction * (one_digit ? 100 : 10);
    if (unit.starts_with('K')) return whole;
    return 0;
}

int measured_rate() {
    const port_link_status* wan = get_wan_port_link_status();
    const unsigned value = wan != nullptr ? wan->speed : 0;
    // Divides the reported speed by 1000, with 1 as the least value, which also covers a missing
    // link status: 100000 gives 100.
    const int speed = value <= 1000 ? 1 : static_cast<int>(value / 1000);
    const int rate = get_actual_up_rate(speed, store::to_int(store::cfg("wan_mtu")));
    // Keeps a usable result, so the next qos_get_uplink_rate reads it instead of measuring again.
    if (rate != 0) store::cfg_set("get_actual_up_rate", std::to_string(rate));
    return rate;
}

}  // namespace
}  // namespace qos

using namespace qos;

// An absent setting gives 512. With bandwidth control on and a text present, the configured rate
// counts; otherwise the stored measurement, or a new one if none is stored. A result of 0 falls
// back to the configured rate.
int qos_get_uplink_rate() {
    const std::optional<std::string> text = store::cfg_get("qos_uplink_rate");
    if (!text) return kDefaultUplinkRate;
    const int configured = configured_rate(*text);
    int rate;
    if (store::cfg_first_is_1("bwcontrol_enable") && !text->empty()) {
        console_printf(true, " Uplink bandwidth disable\n");
        rate = configured;
    } else {
        console_printf(true, " Uplink bandwidth enable\n");
        const std::string stored = store::cfg("get_actual_up_rate");
        rate = !stored.empty() ? store::to_int(stored) : measured_rate();
    }
    return rate == 0 ? configured : rate;
}

// Builds the tree from the top down, since each tc command names a parent that must exist already:
// root, class 1:1 with the full rate, four classes, their queues, then the filters. Unmarked
// traffic goes to 1:30 by the default. At 1000 kbit the classes get 450, 300, 150 and 100.
void qos_setup_htb(const std::string& ifname, int rate) {
    const char* dev = ifname.c_str();
    SYSTEM("/usr/sbin/tc qdisc add dev %s root handle 1: htb default 30", dev);
    SYSTEM("/usr/sbin/tc class add dev %s parent 1: classid 1:1 htb rate %dkbit ceil %dkbit quantum 1500",
           dev, rate, rate);
    const bool no_borrow = store::cfg_first_is_1("qos_no_borrow");
    console_printf(true, no_borrow ? "<rc>, qos no borrowing \n" : "<rc>, qos borrowing \n");
    for (const htb_class& c : kClasses) {
        // Without a ceil, HTB takes the class's own rate as its ceiling, so it cannot borrow; the
        // other branch lets each class rise to the full rate.
        if (no_borrow)
            SYSTEM("/usr/sbin/tc class add dev %s parent 1:1 classid %s htb rate %dkbit prio %d quantum 1500",
                   dev, c.id, class_rate(rate, c.share), c.prio);
        else
            SYSTEM(
                "/usr/sbin/tc class add dev %s parent 1:1 classid %s htb rate %dkbit ceil %dkbit prio %d "
                "quantum "
                "1500",
                dev, c.id, class_rate(rate, c.share), rate, c.prio);
    }
    for (const htb_class& c : kClasses)
        SYSTEM("/usr/sbin/tc qdisc add dev %s parent %s handle %s pfifo limit %d", dev, c.id, c.leaf,
               c.limit);
    for (int mark = 4; mark >= 1; --mark)
        SYSTEM("/usr/sbin/tc filter add dev %s parent 1: protocol all handle %d fw classid %s", dev, mark,
               kClasses[mark - 1].id);
}

void qos_init() {
    open_channel();
    send(hello_message(sender()));
    // Clears with the reset rule before qos_apply_rules sends the new ones.
    send_rule(reset_rule());
    if (auto l2 = checked_ifname("wan_l2if_", rt_or("wan_l2if_", "eth0.1")))
        SYSTEM("/usr/sbin/ifconfig %s up", l2->c_str());
    const std::optional<std::string> wan = checked_ifname("wanif_", store::rt("wan", "wanif_", 1));
    if (wan) {
        // An existing root qdisc would make the later add fail. There may be none, so the error
        // output is discarded.
        SYSTEM("/usr/sbin/tc qdisc del dev %s root 2> /dev/null", wan->c_str());
        SYSTEM("/usr/sbin/ifconfig %s txqueuelen %d", wan->c_str(), kTxQueueLen);
    }
    if (store::cfg_first_is_1("bwcontrol_enable") && wan) {
        const int rate = qos_get_uplink_rate();
        qos_setup_htb(*wan, rate);
        console_printf(true, "<rc> %s: rate up=%d \n", "qos_init", rate);
    }
    vendor_proc_write(vendor_file::qos, "1,");
}

void qos_apply_rules(const std::string& list) {
    // Goes back to the default first, so a priority from an earlier list does not survive. If
    // several records carry one, the last wins; an unreadable record is skipped alone.
    icmp_priority = kDefaultIcmpPriority;
    for (std::string_view record : store::config_list_records(list)) {
        std::optional<rule_list_entry> entry = read_rule_record(record);
        if (!entry) continue;
        if (entry->icmp_priority) icmp_priority = *entry->icmp_priority;
        for (const nl_rule& rule : entry->rules) send_rule(rule);
    }
}

void qos_add_dscp_rules() {
    // Deletes before the enable check, so the rules of an earlier call go away even when QoS is
    // now off, and repeated calls do not pile up duplicates.
    qos_del_dscp_rules();
    if (!store::cfg_first_not_0("qos_enable")) return;
    const std::optional<std::string> w = checked_ifname("wanif_", rt_or("wanif_", "eth3"));
    if (!w) return;
    // Written as "eth3:1", interface and ICMP priority, because iptables deletes a rule only when
    // given the same specification it was added with.
    store::rt_set("firewall", "qos_wanif_", 0, *w + ":" + std::to_string(icmp_priority));
    dscp_rules("-A", *w, icmp_priority);
}

void qos_del_dscp_rules() {
    const std::string record = store::rt("firewall", "qos_wanif_", 0);
    if (record.empty()) return;
    const size_t colon = record.find(':');
    const std::string ifname = record.substr(0, colon);
    if (ifname.empty()) return;
    // A record without a colon is all interface name; priority 2 then means that no ICMP rule is
    // deleted.
    const int icmp =
        colon == std::string::npos ? kDefaultIcmpPriority : store::to_int(record.substr(colon + 1));
    if (auto w = checked_ifname("qos_wanif_", ifname)) dscp_rules("-D", *w, icmp);
}

int start_qos() {
    // Does nothing, with result 0, in access point mode, for a wan_mode beginning with 'b', or
    // when qos_enable begins with '0'.
    if (get_ap_mode_enable() != 0 || store::cfg("wan_mode").starts_with('b') ||
        !store::cfg_first_not_0("qos_enable"))
        return 0;
    store::cfg_set("l7_proto", "");
    SYSTEM("/bin/rc hw_nat start");
    SYSTEM("/sbin/insmod /lib/modules/dv_priority.ko");
    SYSTEM("/sbin/insmod /lib/modules/dv_track_ftp.ko");
    SYSTEM("/bin/sleep 2");
    // Turns on the packet and byte counters of connection tracking; stop_qos turns them off again.
    sys::write_file(kConntrackAcct, "1\n");
    qos_init();
    qos_apply_rules(store::cfg("apply_qos_rules"));
    qos_add_dscp_rules();
    return 0;
}

int stop_qos() {
    const std::string record = store::rt("firewall", "qos_wanif_", 0);
    // Prefers the interface recorded when the DSCP rules were added, as the configured one may
    // have changed since.
    const std::string ifname = record.empty() ? store::cfg("wan_ifname") : record.substr(0, record.find(':'));
    store::cfg_set("l7_proto", "");
    if (auto w = checked_ifname("interface", ifname))
        SYSTEM("/usr/sbin/tc qdisc del dev %s root 2> /dev/null", w->c_str());
    vendor_proc_write(vendor_file::qos, "0,");
    SYSTEM("/sbin/rmmod dv_track_ftp");
    SYSTEM("/sbin/rmmod dv_priority");
    qos_del_dscp_rules();
    sys::write_file(kConntrackAcct, "0\n");
    SYSTEM("/sbin/rmmod /lib/modules/dv_priority.ko");
    SYSTEM("/bin/rc hw_nat start");
    return 0;
}
