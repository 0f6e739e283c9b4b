/*
 * Builds the up script and its list of undo steps from the group records, without touching the
 * device. build_scripts walks the records in order and hands each enabled one to the tagged or the
 * untagged form; both write through one shared builder, which appends commands to the up text and
 * inverse steps to the undo list. The list is later read backwards, so steps are pushed in the
 * reverse of the order they must run in. The order of the groups matters too: the tagged form
 * remembers the Internet and Intranet vids it has met so far.
 */
#include "svcmux/vlan/vlan_script.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "platform/vendor/vendor_files.h"

namespace vlan {
namespace {

// The member interface of each port index of a group's ports word.
constexpr std::array<const char*, 8> vlan_port_table = {"eth2.10", "eth2.11", "eth2.12", "eth2.13",
                                                        "ra0",     "rai0",    "ra1",     "rai1"};
constexpr const char* kWanIf = "eth3";
constexpr const char* kLanIf = "eth2";
// 802.1Q reserves 4095, so 4094 is the last usable vid.
constexpr unsigned kMostVid = 4094;
// Every value in the scripts is a number or a name of the port table, so a line is short.
constexpr size_t kLineSize = 256;

constexpr const char* kHwNatReload =
    "/bin/echo 3 > /proc/sys/vm/drop_caches; /usr/sbin/insmod "
    "/lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko\n";

// Declared apart from its body because GCC takes the format attribute on a declaration, not on a
// definition; with it the compiler checks the arguments.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
    char line[kLineSize];
    va_list ap;
    va_start(ap, format);
    // A longer line is cut to 255 characters and the terminator; it does not overflow.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    return line;
}

bool is_guest_ssid(int port) {
    // These are ra1 and rai1 in vlan_port_table.
    return port == 6 || port == 7;
}

bool member(const vlan_group& g, int port) {
    // The length is tested first, so a short ports word is never read past its end: "1" has port 0
    // and no other.
    return static_cast<size_t>(port) < std::strlen(g.ports) && g.ports[port] == '1';
}

class builder {
  public:
    explicit builder(scripts& out) : out_(out), if_br_ctl_(vendor_path(vendor_file::if_br_ctl)) {}

    void write(const std::string& line) { out_.up += line + "\n"; }
    // Each step brings its own newline and down_text adds another, which makes the empty line
    // between steps.
    void push(const std::string& line) { out_.undo.push_back(line); }
    const char* br_ctl() const { return if_br_ctl_.c_str(); }

    // Before the first group: eth2 leaves group1 and its per-port interfaces take its place.
    void lan_block_once() {
        if (lan_block_done_) return;
        // The flag also answers any_group(), so a group must pass its checks before it gets here;
        // one that is left out leaves the scripts empty.
        lan_block_done_ = true;
        write(text("/usr/sbin/brctl delif group1 %s", kLanIf));
        push(text("/usr/sbin/brctl addif group1 %s\n", kLanIf));
        for (int i = 10; i <= 13; ++i) {
            write(text("/usr/sbin/vconfig add %s %d", kLanIf, i));
            write(text("/usr/sbin/ifconfig %s.%d up", kLanIf, i));
            write(text("/usr/sbin/brctl addif group1 %s.%d", kLanIf, i));
            // Read backwards, these take the interface out of the bridge, bring it down and then
            // remove it. The eth2 step was pushed before the loop, so eth2 returns to group1 after
            // eth2.13 to eth2.10 are gone.
            push(text("/usr/sbin/vconfig rem %s.%d\n", kLanIf, i));
            push(text("/usr/sbin/ifconfig %s.%d down\n", kLanIf, i));
            push(text("/usr/sbin/brctl delif group1 %s.%d\n", kLanIf, i));
        }
    }

    bool any_group() const { return lan_block_done_; }

    void wan_vlan_up(unsigned vid, unsigned pri) {
        const std::string w = text("%s.%u", kWanIf, vid);
        write(text("/usr/sbin/vconfig add %s %u", kWanIf, vid));
        write(text("/usr/sbin/ifconfig %s up", w.c_str()));
        // Maps all eight packet priorities to the one priority of the group. The VLAN tag has
        // three bits for it, so 9 is written as 1.
        for (int i = 0; i < 8; ++i)
            write(text("/usr/sbin/vconfig set_egress_map %s %d %u", w.c_str(), i, pri & 7));
    }

    void guest_isolation_off(int port) {
        // Called before leave_group1, so in the down script isolation starts again after the port
        // is back in group1.
        if (!is_guest_ssid(port)) return;
        write("/usr/sbin/rc wifi_isolation stop");
        push("/usr/sbin/rc wifi_isolation start\n");
    }

    void leave_group1(const char* ifname) {
        write(text("/usr/sbin/brctl delif group1 %s", ifname));
        push(text("/usr/sbin/brctl addif group1 %s\n", ifname));
    }

    void switch_block() {
        out_.up += "\n#Enable port-based vlan...\n\n";
        for (const char* reg : {"2004", "2104", "2204", "2304", "2404", "2504"})
            write(text("/sbin/switch reg w %s ff0003", reg));
        for (const char* reg : {"2010", "2110", "2210", "2310", "2410", "2510"})
            write(text("/sbin/switch reg w %s 810000c0", reg));
        write("/sbin/switch reg w 2610 81000000");
        write("/sbin/switch reg w 2710 81000000");
        write("/sbin/switch reg w 2604 20ff0003");
        write("/sbin/switch reg w 2704 20ff0003");
        write("/sbin/switch reg w 2014 10000D");
        write("/sbin/switch reg w 2114 10000C");
        write("/sbin/switch reg w 2214 10000B");
        write("/sbin/switch reg w 2314 10000A");
        write("/sbin/switch vlan set 0 13 10000011");
        write("/sbin/switch vlan set 1 12 01000011");
        write("/sbin/switch vlan set 1 11 00100011");
        write("/sbin/switch vlan set 1 10 00010011");
        push("/usr/sbin/config-vlan.sh 3 0\n");
        // Pushed after its command so that the down script shows the heading above it. As the last
        // steps pushed, the two open the down script.
        push("\n#Disable port-based vlan...\n");
    }

  private:
    scripts& out_;
    std::string if_br_ctl_;
    bool lan_block_done_ = false;
};

// The tagged form: each group has its own VLAN of eth3; bridged groups get a bridge of their own or,
// on the Internet or Intranet VLAN, entries of the bridge-control module.
class tagged_builder {
  public:
    tagged_builder(builder& b, bool intranet_hidden) : b_(b), intranet_hidden_(intranet_hidden) {}

    void add(const vlan_group& g) {
        // Checked before anything is written. Vid 0 passes, as it has a meaning of its own below.
        if (g.vid > kMostVid) {
            console_printf(true, "vlan group %s: vid %u out of 1-%u, left out\n", visible(g.name).c_str(),
                           g.vid, kMostVid);
            return;
        }
        // Type 2 is an Intranet group and type 1 an Internet one. Their vids are kept for the
        // bridged groups that come later in the list; a bridged group placed earlier does not see
        // them.
        if (g.type == 2) {
            if (intranet_hidden_) return;
            intranet_vid_ = g.vid;
        } else if (g.type == 1) {
            internet_vid_ = g.vid;
        }
        // From here the group counts as taken. An Internet or Intranet group with vid 0 uses eth3
        // itself instead of a VLAN of it.
        b_.lan_block_once();
        if (g.type == 0)
            add_bridged(g);
        else if (g.vid != 0)
            b_.wan_vlan_up(g.vid, g.pri);
        else
            b_.write(text("/usr/sbin/ifconfig %s up", kWanIf));
    }

  private:
    void add_bridged(const vlan_group& g) {
        const std::string w = text("%s.%u", kWanIf, g.vid);
        // Both remembered vids start at 0, so a bridged group of vid 0 ahead of any Internet group
        // also matches and gets side 0. After an Internet group of vid 20, a bridged group of vid
        // 20 writes WAN0=eth3.20.
        const bool by_br_ctl = g.vid == internet_vid_ || g.vid == intranet_vid_;
        const int side = g.vid == internet_vid_ ? 0 : 1;
        // Pushed ahead of the group's other steps, so the down script runs it after them.
        b_.push(kHwNatReload);
        if (by_br_ctl) {
            b_.write("/usr/sbin/insmod /lib/modules/if_br_ctl.ko");
            b_.write(text("/bin/echo WAN%d=%s > %s", side, w.c_str(), b_.br_ctl()));
            b_.push("/usr/sbin/rmmod if_br_ctl\n");
        } else {
            b_.wan_vlan_up(g.vid, g.pri);
            // Read backwards, the undo empties the bridge, brings it down and deletes it, and then
            // removes the VLAN interface. A bridge that is still up cannot be deleted.
            b_.push(text("/usr/sbin/vconfig rem %s\n", w.c_str()));
            b_.push(text("/usr/sbin/ifconfig %s down\n", w.c_str()));
            b_.write(text("/usr/sbin/brctl addbr group%d", bridge_));
            b_.write(text("/usr/sbin/ifconfig group%d up", bridge_));
            b_.write(text("/usr/sbin/brctl addif group%d %s", bridge_, w.c_str()));
            b_.push(text("/usr/sbin/brctl delbr group%d\n", bridge_));
            b_.push(text("/usr/sbin/ifconfig group%d down\n", bridge_));
            b_.push(text("/usr/sbin/brctl delif group%d %s\n", bridge_, w.c_str()));
        }
        for (int port = 0; port < static_cast<int>(vlan_port_table.size()); ++port) {
            if (!member(g, port)) continue;
            const char* ifname = vlan_port_table[port];
            b_.guest_isolation_off(port);
            // An interface can be in one bridge at a time, so it leaves group1 before it joins
            // another.
            b_.leave_group1(ifname);
            if (by_br_ctl) {
                b_.write(text("/bin/echo LAN%d=%s > %s", side, ifname, b_.br_ctl()));
            } else {
                b_.write(text("/usr/sbin/brctl addif group%d %s", bridge_, ifname));
                b_.push(text("/usr/sbin/brctl delif group%d %s\n", bridge_, ifname));
            }
        }
        // The number moves on when a bridge was really made: bridged groups of vids 100 and 400
        // get group2 and group3, whatever skipped groups lie between.
        if (!by_br_ctl) ++bridge_;
    }

    builder& b_;
    bool intranet_hidden_;
    unsigned internet_vid_ = 0;
    unsigned intranet_vid_ = 0;
    int bridge_ = 2;  // group1 is the LAN's; the extra bridges follow it
};

// The untagged form: the member ports join the WAN port through the bridge-control module.
void add_untagged(builder& b, const vlan_group& g) {
    // Must be asked before lan_block_once, which makes any_group() true. The module is reloaded
    // for the first group alone, so a later group adds its entries without unloading those already
    // made.
    if (!b.any_group()) {
        b.lan_block_once();
        b.write("/usr/sbin/rmmod hw_nat");
        b.write("/usr/sbin/rmmod /lib/modules/if_br_ctl.ko");
        b.write("/usr/sbin/insmod /lib/modules/if_br_ctl.ko");
        b.push(kHwNatReload);
        b.push("/usr/sbin/rmmod if_br_ctl\n");
    }
    for (int port = 0; port < static_cast<int>(vlan_port_table.size()); ++port) {
        if (!member(g, port)) continue;
        const char* ifname = vlan_port_table[port];
        b.guest_isolation_off(port);
        // The untagged form has one side, 0, for all its groups: ports "10000001" give
        // LAN0=eth2.10 and LAN0=rai1. The vid and priority of the record are not used.
        b.write(text("/bin/echo LAN0=%s > %s", ifname, b.br_ctl()));
        b.leave_group1(ifname);
    }
    b.write(text("/bin/echo WAN0=%s > %s", kWanIf, b.br_ctl()));
    b.write("/usr/sbin/ifconfig group1 promisc");
    b.push("/usr/sbin/ifconfig group1 -promisc\n");
}

}  // namespace

scripts build_scripts(form f, const vlan_group* groups, bool intranet_hidden) {
    scripts out;
    // The builders keep references, to out and to b, so these three are declared in this order.
    builder b(out);
    tagged_builder tagged(b, intranet_hidden);
    for (int i = 0; i < VLAN_GROUP_MAX && groups[i].valid != 0; ++i) {
        // A disabled group is passed over, while an invalid one ends the list. enable is a
        // character and valid a number.
        if (groups[i].enable != '1') continue;
        if (f == form::tagged)
            tagged.add(groups[i]);
        else
            add_untagged(b, groups[i]);
    }
    // Comes once, after all groups; with no group taken both scripts stay empty.
    if (b.any_group()) b.switch_block();
    return out;
}

std::string down_text(const std::vector<std::string>& undo) {
    std::string text;
    // Steps "a\n" and "b\n" give "b\n\na\n\n".
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) text += *it + "\n";
    return text;
}

}  // namespace vlan
