// MAC blocking and IP/MAC binding: the two families that decide by a LAN station's MAC address.
#include <algorithm>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_block.h"
#include "svcmux/firewall/fw_check.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// An entry of 17 characters and its ';' takes 18, so the cut at 1503 keeps 83 whole entries (1494
// characters). A longer list leaves 9 characters of the 84th, which fail the MAC check in
// mac_list.
constexpr size_t kMacListWidth = 1503;
// The fields of a dhcp_reserved record after the host name.
constexpr size_t kAddressWidth = 15;
constexpr size_t kMacWidth = 17;
// /proc/net/arp is read a line of at most 255 characters at a time.
constexpr size_t kArpLineWidth = 255;
// The ARP protection module takes its notices one at a time.
constexpr unsigned long long kNoticeGapUs = 500;

// The stations of group1 that are let through in allow-list mode, and what a blocked one may still do:
// get its address, resolve names and reach the router's Windows services.
constexpr int kOpenUdpPorts[] = {67, 135, 137, 139, 53};

// The address of a /proc/net/arp line when it is a permanent entry of group1's bridge.
std::optional<std::string> permanent_group1_entry(std::string_view line) {
    // Runs of blanks and tabs count as one separator, because the kernel pads the columns to a
    // width. The min turns npos into the line's end for the last column.
    std::vector<std::string_view> columns;
    for (size_t start = 0; start < line.size();) {
        const size_t begin = line.find_first_not_of(" \t", start);
        if (begin == std::string_view::npos) break;
        const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
        columns.push_back(line.substr(begin, end - begin));
        start = end;
    }
    // The columns are address, hardware type, flags, hardware address, mask and device. Flags 0x6
    // are complete (0x2) plus permanent (0x4), so entries the kernel learned by itself, with 0x2,
    // stay.
    if (columns.size() < 6 || columns[2].find("0x6") == std::string_view::npos ||
        columns[5].find("group1") == std::string_view::npos)
        return std::nullopt;
    return fw::checked(form::ipv4, "ARP entry", columns[0]);
}

// The table is read whole before the first delete, so the deletions can't shift the lines still to
// be scanned. An unreadable table counts as empty.
void clear_permanent_arp_entries() {
    const std::string table = sys::read_file("/proc/net/arp").value_or("");
    std::string_view rest = table;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        // Only the part that is looked at is cut to the width; the next step still moves past the
        // whole line, so a long line's tail is not taken for a line of its own.
        const std::string_view line = rest.substr(0, std::min(nl, kArpLineWidth));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.find("IP address") != std::string_view::npos) continue;
        if (auto address = permanent_group1_entry(line)) SYSTEM("/usr/sbin/arp -d %s", address->c_str());
    }
}

void notice_gap() {
    sys::usleep(kNoticeGapUs);
}

// The ACCEPT rules of the pairs must come before the two DROP rules at the end, as a chain is
// walked in order. The rules are only lines of the script that runs later, while the arp commands
// and the notices to the module take effect at once.
void bind_pairs(const std::string& lan) {
    vendor_proc_write(vendor_file::arp_protect_enable, "enable_ipmac=1");
    notice_gap();
    for (const fw::bound_pair& pair : fw::bound_pairs(store::cfg("dhcp_reserved"))) {
        const char* a = pair.address.c_str();
        const char* m = pair.mac.c_str();
        fw::write_rules(
            {text("-A IPMAC_FILTER -s %s -m mac --mac-source %s -j ACCEPT", a, m),
             text("-t nat -A IPMAC_LAN -s %s -m mac --mac-source %s -d %s -j ACCEPT", a, m, lan.c_str())});
        // This makes a permanent entry, the kind clear_permanent_arp_entries looks for when the
        // family is next applied.
        SYSTEM("/usr/sbin/arp -s %s %s", a, m);
        vendor_proc_write(vendor_file::arp_protect_enable, text("ipmac=%d %s %s", pair.index, a, m));
        notice_gap();
    }
    // What no pair accepted is dropped: everything in the filter chain, but in the nat chain only
    // TCP port 80 to the router's LAN address.
    fw::write_rules({"-A IPMAC_FILTER -j DROP",
                     text("-t nat -A IPMAC_LAN -p tcp --dport 80 -d %s -j DROP", lan.c_str())});
}

}  // namespace

namespace fw {

// The index is the record's place in the list, from 0, and refused records count too: with a bad
// second record, the pairs kept have the indexes 0 and 2.
std::vector<bound_pair> bound_pairs(std::string_view list) {
    std::vector<bound_pair> pairs;
    int index = -1;
    for (std::string_view record : store::config_list_records(list)) {
        ++index;
        const size_t first = record.find(store::kFieldSeparator);
        const size_t second =
            first == std::string_view::npos ? first : record.find(store::kFieldSeparator, first + 1);
        if (second == std::string_view::npos) {
            LOG_FUNC("firewall: dhcp_reserved record %d has fewer than three fields\n", index);
            continue;
        }
        const std::string_view address = record.substr(first + 1, second - first - 1);
        // The MAC is all that follows the second separator, so a further field would count towards
        // its width.
        const std::string_view mac = record.substr(second + 1);
        if (address.size() > kAddressWidth || mac.size() > kMacWidth) {
            LOG_FUNC("firewall: dhcp_reserved record %d has a field longer than its width\n", index);
            continue;
        }
        auto checked_address = checked(form::ipv4, "reserved address", address);
        auto checked_mac = checked(form::mac, "reserved MAC", mac);
        if (checked_address && checked_mac) pairs.push_back({index, *checked_address, *checked_mac});
    }
    return pairs;
}

// Order and duplicates are kept. A ';' at the very end adds no empty item, since nothing is left
// to scan after it.
std::vector<std::string> mac_list(std::string_view list) {
    std::vector<std::string> macs;
    std::string_view rest = list.substr(0, kMacListWidth);
    while (!rest.empty()) {
        const size_t semicolon = rest.find(';');
        const std::string_view item = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        if (auto mac = checked(form::mac, "MAC block entry", item)) macs.push_back(*mac);
    }
    return macs;
}

mac_block_settings read_mac_block_settings() {
    if (!store::cfg_first_is_1("macblock_enable")) return {mac_block_mode::off, {}};
    // Only a value starting with '0' selects the allow list; with another first character the
    // block list is used.
    const bool allow = store::cfg("block_state")[0] == '0';
    return {allow ? mac_block_mode::allow : mac_block_mode::block,
            mac_list(store::cfg(allow ? "mac_allow_list" : "mac_block_list"))};
}

// Both modes depend on rule order, with the catch-all last. Two MACs give 9 rules in allow mode (2
// RETURN, 5 open ports, REJECT, DROP) and 15 in block mode (7 for each, then RETURN).
rules mac_block_rules(mac_block_mode mode, const std::vector<std::string>& macs) {
    if (mode == mac_block_mode::off) return {"-A MAC_BLOCK -j RETURN"};
    rules out;
    if (mode == mac_block_mode::allow) {
        // Listed stations leave the chain before the restrictions below. With an empty list, those
        // restrictions hold for every station.
        for (const std::string& mac : macs)
            out.push_back(text("-A MAC_BLOCK -m mac --mac-source %s -j RETURN", mac.c_str()));
        for (int port : kOpenUdpPorts) out.push_back(text("-A MAC_BLOCK -p udp --dport %d -j ACCEPT", port));
        out.push_back("-A MAC_BLOCK -p tcp --dport 80 -j REJECT --reject-with mac-block");
        out.push_back("-A MAC_BLOCK -j DROP");
        return out;
    }
    // The exceptions of a station must stand before its DROP, which would otherwise take the
    // address, name and web traffic as well.
    for (const std::string& mac : macs) {
        const char* m = mac.c_str();
        out.push_back(text("-A MAC_BLOCK -p udp --dport 67 -m mac --mac-source %s  -j ACCEPT", m));
        out.push_back(text("-A MAC_BLOCK -p udp --dport 135 -m mac --mac-source %s -j ACCEPT", m));
        out.push_back(text("-A MAC_BLOCK -p udp --dport 137 -m mac --mac-source %s -j ACCEPT", m));
        out.push_back(text("-A MAC_BLOCK -p udp --dport 139 -m mac --mac-source %s -j ACCEPT", m));
        out.push_back(text("-A MAC_BLOCK -p udp --dport 53 -m mac --mac-source %s  -j ACCEPT", m));
        out.push_back(text(
            "-A MAC_BLOCK -p tcp --dport 80 -m mac --mac-source %s -j REJECT --reject-with mac-block", m));
        out.push_back(text("-A MAC_BLOCK -m mac --mac-source %s -j DROP", m));
    }
    out.push_back("-A MAC_BLOCK -j RETURN");
    return out;
}

}  // namespace fw

void fw_macblock_group(int g) {
    if (g != 1) return;
    const fw::mac_block_settings settings = fw::read_mac_block_settings();
    // The flush goes first, so a repeated run replaces the chain's rules instead of adding to
    // them.
    fw_rule("-F MAC_BLOCK");
    fw::write_rules(fw::mac_block_rules(settings.mode, settings.macs));
    SYSTEM("/usr/bin/killall -14 access_logd");
}

// Old rules and permanent ARP entries are cleared in either case, so switching the binding off
// leaves none of the earlier pairs behind. The gap at the end also spaces the last notice from one
// a later call may write.
void fw_ipmac_group(int g) {
    if (g != 1) return;
    fw::write_rules({"-F IPMAC_FILTER", "-t nat -F IPMAC_LAN"});
    clear_permanent_arp_entries();
    // Without a LAN address to guard, no pair can be bound: the protection stays off.
    auto lan = fw::checked(form::ipv4, "LAN address", store::cfg("lan_ipaddr"));
    if (store::cfg_first_is_1("en_ipmac_enable") && region_isPR_RU() && lan)
        bind_pairs(*lan);
    else
        vendor_proc_write(vendor_file::arp_protect_enable, "enable_ipmac=0");
    notice_gap();
}
