/*
 * Writes the configuration files of the zebra and ripd daemons and starts and stops them.
 * create_rip_daemon_cfg reads the LAN groups, the password and the private routes once and builds
 * both files from them as text. A group without a WAN, with its direction off or with malformed
 * settings is dropped on reading, so it appears in neither file. Starting writes the files before
 * launching the daemons, which take them on the command line.
 */
#include "svcmux/ripd/ripd.h"

#include <charconv>
#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"
#include "svcmux/route/route.h"

namespace ripd {
namespace {

// A RIP setting goes into the daemons' files as one word.
bool plain_setting(std::string_view value) {
    // An empty value passes; a space or line break does not, as it would split the word or begin a
    // new line in the file.
    if (value.size() > 7) return false;
    for (unsigned char c : value)
        if (!std::isalnum(c)) return false;
    return true;
}

// The vty password (setting `rip_vty_password`): a word of printable characters, else no password line.
std::string vty_password() {
    const std::string password = store::cfg("rip_vty_password");
    // A line break in the password would start a new configuration line and a space would end the
    // word. Bytes above 0x7f are let through.
    for (unsigned char c : password)
        if (c <= ' ' || c == 0x7f) {
            LOG_FUNC("ripd: rip_vty_password refused\n");
            return "";
        }
    return password;
}

// An empty name gives nullopt silently, a malformed one with a log line. An interface without an
// address is still returned, with empty strings, and the caller decides whether that will do.
std::optional<rip_if> interface_of(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (!check_ifname(name)) {
        LOG_FUNC("ripd: interface \"%s\" refused\n", visible(name).c_str());
        return std::nullopt;
    }
    return rip_if{name, getIPAddress(name).value_or(""), getNetMask(name).value_or("")};
}

std::string lan_net(int g) {
    char net[16];
    const std::string address = store::cfg_n("lan_ipaddr", g), mask = store::cfg_n("lan_netmask", g);
    if (rt_get_net(address.c_str(), mask.c_str(), net) != 0) return "";
    return std::string(net) + "/" + std::to_string(rt_mask_convert(mask));
}

std::optional<group_cfg> read_group(int g) {
    const int wan = ifgmap_get_wanid(IFGMAP_LAN_GROUP, g);
    if (wan == 0) return std::nullopt;
    group_cfg c{g,
                store::cfg_n("rt_rip_version", g),
                store::cfg_n("rt_rip_direction", g),
                store::cfg_n("lan_if", g),
                {},
                lan_net(g)};
    // Comes before the format check, so a group that is switched off is skipped without a log
    // line.
    if (c.direction.empty() || c.direction.starts_with('0')) return std::nullopt;
    if (!plain_setting(c.version) || !plain_setting(c.direction)) {
        LOG_FUNC("ripd: group %d version \"%s\" direction \"%s\" refused\n", g, visible(c.version).c_str(),
                 visible(c.direction).c_str());
        return std::nullopt;
    }
    if (store::to_int(store::cfg_n("fw_nat", wan)) != 0)
        if (auto lan = interface_of(c.lan_ifname)) c.ifs.push_back(*lan);
    // The WAN interface joins only while this file exists, and needs both address and mask; the
    // LAN interface may lack them.
    if (sys::exists("/tmp/wan_uptime"))
        if (auto w = interface_of(store::rt("wan", "wanif_", wan));
            w && !w->address.empty() && !w->mask.empty())
            c.ifs.push_back(*w);
    return c;
}

// The classful prefix of an address: 8, 16 or 24 for leading bits 0, 10, 110, else 32.
int class_prefix(uint32_t address) {
    if ((address & 0x80000000u) == 0) return 8;
    if ((address & 0xc0000000u) == 0x80000000u) return 16;
    if ((address & 0xe0000000u) == 0xc0000000u) return 24;
    return 32;
}

// RIP version 1 sends no masks, so its targets are widened to their address class; other versions
// keep the prefix as it is.
std::string target_for(const group_cfg& c, const std::string& target) {
    return c.version.starts_with('1') ? rip1_target(target) : target;
}

std::string password_line(const std::string& password) {
    return password.empty() ? "" : "password " + password + "\n";
}

// The order of lines counts, as the first match decides: the deny lines must precede "permit any",
// without which unmatched routes would be denied. The private list hides the group's private
// routes and its LAN network, the private-lan list just the LAN network.
void access_lists(std::string& text, const group_cfg& c, const std::vector<private_route>& routes) {
    const std::string g = std::to_string(c.group);
    for (const private_route& r : routes)
        if (r.group == c.group)
            text += "\taccess-list private" + g + " deny " + target_for(c, r.target) + "\n";
    if (!c.lan_net.empty()) {
        const std::string net = target_for(c, c.lan_net);
        text += "\taccess-list private" + g + " deny " + net + "\n";
        text += "\taccess-list private-lan" + g + " deny " + net + "\n";
    }
    text += "\taccess-list private" + g + " permit any\n";
    text += "\taccess-list private-lan" + g + " permit any\n";
}

void interface_nodes(std::string& text, const group_cfg& c) {
    for (const rip_if& i : c.ifs) {
        text += "interface " + i.name + "\n";
        text += "interface table " + std::to_string(c.group + 100) + "\n";
        // A direction beginning with i receives only and ends here, before the send lines; o sends
        // only, and other values do both.
        if (c.direction.starts_with('i')) {
            text += "\tip rip receive version 1 2\n\tno ip rip send version\n";
            continue;
        }
        text +=
            c.direction.starts_with('o') ? "\tno ip rip receive version\n" : "\tip rip receive version 1 2\n";
        text += "\tip rip send version " + c.version + "\n";
        // A version such as 2M asks for multicast by its second letter.
        if (c.version.size() > 1 && c.version[1] == 'M') text += "\tmulticast\n";
    }
}

// The daemons' files hold the vty password: their owner's only.
int write_conf(const char* file, const std::string& text) {
    if (sys::replace_file(file, text, 0600)) return 0;
    LOG_FUNC("ripd: cannot write %s\n", file);
    return -1;
}

bool daemons_wanted() {
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g)
        if (!store::cfg_n("rt_rip_version", g).starts_with('0') &&
            !store::cfg_n("rt_rip_direction", g).starts_with('n'))
            return true;
    return false;
}

}  // namespace

std::vector<group_cfg> read_groups() {
    std::vector<group_cfg> out;
    const int groups = ifgmap_get_if_num(IFGMAP_LAN_GROUP);
    for (int g = 1; g <= groups; ++g)
        if (auto c = read_group(g)) out.push_back(*c);
    return out;
}

std::vector<private_route> read_private_routes(const std::string& text) {
    std::vector<private_route> out;
    for (const std::string& line : text::lines(text)) {
        const std::vector<std::string> words = text::words(line);
        private_route r;
        if (words.size() < 2) continue;
        const std::string& group = words[1];
        const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), r.group);
        if (error != std::errc() || end == group.data()) continue;
        r.target = words[0];
        out.push_back(r);
    }
    return out;
}

std::string rip1_target(const std::string& target) {
    const size_t slash = target.find('/');
    if (slash == std::string::npos) return target;
    const auto address = ipv4_value(target.substr(0, slash));
    const int prefix = store::to_int(target.substr(slash + 1));
    if (!address || prefix >= 32) return target;
    const int widened = class_prefix(*address);
    return widened < prefix ? target.substr(0, slash + 1) + std::to_string(widened) : target;
}

std::string zebra_conf(const std::string& password, const std::vector<group_cfg>& groups) {
    std::string text = "hostname router\n" + password_line(password);
    for (const group_cfg& c : groups)
        for (const rip_if& i : c.ifs)
            text += "interface " + i.name + "\n" +
                    (c.version.starts_with('2') ? "\tmulticast\n" : "\tno multicast\n");
    return text;
}

std::string ripd_conf(const std::string& password, const std::vector<group_cfg>& groups,
                      const std::vector<private_route>* routes) {
    std::string text = "hostname rip\n" + password_line(password) + "router rip\nredistribute kernel\n";
    for (const group_cfg& c : groups)
        for (const rip_if& i : c.ifs) {
            // The line by address needs both parts; the line by name below is written in either
            // case.
            if (!i.address.empty() && !i.mask.empty()) text += "\tnetwork " + i.address + "/" + i.mask + "\n";
            text += "\tnetwork " + i.name + "\n";
        }
    // The names must match those made in access_lists: in group 2 the LAN interface gets
    // private-lan2 and the others private2.
    for (const group_cfg& c : groups)
        for (const rip_if& i : c.ifs)
            text += "\tdistribute-list private" + std::string(i.name == c.lan_ifname ? "-lan" : "") +
                    std::to_string(c.group) + " out " + i.name + "\n";
    // A null pointer means that the route list could not be read, and the file ends here. An empty
    // list is different: the access lists and interface sections are still written.
    if (routes == nullptr) return text;
    for (const group_cfg& c : groups) access_lists(text, c, *routes);
    for (const group_cfg& c : groups) interface_nodes(text, c);
    return text;
}

}  // namespace ripd

int create_rip_daemon_cfg() {
    using namespace ripd;
    const auto groups = read_groups();
    const std::string password = vty_password();
    const auto listed = sys::read_file(route::kPrivateRoutes);
    const auto routes = read_private_routes(listed.value_or(""));
    int result = write_conf("/etc/zebra.conf", zebra_conf(password, groups));
    // Both files are attempted even when the first fails; OR keeps a -1 from either.
    result |= write_conf("/etc/ripd.conf", ripd_conf(password, groups, listed ? &routes : nullptr));
    // A route list that could not be read makes the result -1, although both files have been
    // written by then.
    return listed ? result : -1;
}

int start_rip_daemon() {
    if (get_wds_repeater_enable() || !ripd::daemons_wanted()) return 0;
    create_rip_daemon_cfg();
    // zebra goes first because ripd connects to it.
    SYSTEM("/usr/sbin/zebra -d -P 0 -f /etc/zebra.conf");
    SYSTEM("/usr/sbin/ripd -r -d -f /etc/ripd.conf");
    return 0;
}

// Asks both daemons to end, ripd before the zebra it depends on, and gives them a second to do so;
// kill -9 then removes what is still running. The result is 0 even when no daemon was there.
int stop_rip_daemon() {
    SYSTEM("killall ripd");
    SYSTEM("killall zebra");
    sys::sleep(1);
    SYSTEM("killall -9 ripd");
    SYSTEM("killall -9 zebra");
    return 0;
}
