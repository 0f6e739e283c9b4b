// The DoS scan chain and the SPI switches of the platform's firewall modules.
#include <optional>
#include <string>

#include "common/quote.h"
#include "common/shell.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_check.h"
#include "svcmux/firewall/fw_family.h"
#include "svcmux/firewall/fw_lists.h"
#include "svcmux/firewall/fw_script.h"

using fw::form;
using fw::rules;
using fw::text;

namespace {

// ---- DoS -------------------------------------------------------------------------------------------

struct scan_kind {
    const char* flags;  // mask and set of --tcp-flags
    const char* prefix;
};

// The first word names the flags looked at, the second those that must be set among them: ALL FIN
// matches a segment with FIN alone, while SYN,FIN SYN,FIN matches one with both set whatever its
// other flags.
constexpr scan_kind kScans[] = {
    {"ALL FIN,URG,PSH", "Xmas Tree Scan"},
    {"ALL FIN", "FIN Scan"},
    {"ALL NONE", "NULL Scan"},
    {"ACK ACK", "ACK Scan"},
    {"ALL SYN,RST", "SYN/RST Scan"},
    {"SYN,FIN SYN,FIN", "IMAP Scan"},
};
constexpr scan_kind kWinNuke = {"URG URG", "WinNuke Attack"};

rules dos_rules() {
    rules out;
    for (const scan_kind& scan : kScans) {
        // The log rule comes first because a dropped packet leaves the chain. Its limit (a burst
        // of 1, then one every 20 seconds) holds back only log lines; the DROP after it has no
        // limit and still takes each match.
        out.push_back(
            text("-A DOS -m limit --limit 3/m --limit-burst 1 -p tcp --tcp-flags %s -j DLOG --log-level "
                 "19 --log-prefix \"%s\"",
                 scan.flags, scan.prefix));
        out.push_back(text("-A DOS  -p tcp --tcp-flags %s -j DROP", scan.flags));
    }
    // The WinNuke log is not rate-limited.
    out.push_back(text("-A DOS  -p tcp --tcp-flags %s -j DLOG --log-level 19 --log-prefix \"%s\"",
                       kWinNuke.flags, kWinNuke.prefix));
    out.push_back(text("-A DOS  -p tcp --tcp-flags %s -j DROP", kWinNuke.flags));
    return out;
}

// ---- SPI -------------------------------------------------------------------------------------------

rules spi_detect_rules(char op, const std::string& ifname, int g) {
    // One text serves for add ('A') and delete ('D'), since iptables -D finds a rule only by the
    // same words it was added with.
    return {text("-%c DOS_DETECT -i %s -j DOS", op, ifname.c_str()),
            text("-%c FWD_SPI -i group%d -p icmp --icmp-type port-unreachable -j DROP", op, g)};
}

// Echo and chargen answering each other: passed without a log.
rules echo_chargen_rules(char op) {
    return {text("-%c FWD_SPI -p udp --sport 19 --dport 7 -j SKIPLOG", op),
            text("-%c FWD_SPI -p udp --sport 7 --dport 19 -j SKIPLOG", op),
            text("-%c FWD_SPI -p tcp --sport 19 --dport 7 -j SKIPLOG", op),
            text("-%c FWD_SPI -p tcp --sport 7 --dport 19 -j SKIPLOG", op)};
}

const char* protocol_word(int proto) {
    if (proto == 1) return "tcp";
    if (proto == 2) return "udp";
    return "tcp/udp";
}

// The ports of the enabled inbound service rules, told to the firewall-block module.
void inbound_notices() {
    for (const fw_rule_entry& e : fw_rule_parser(0)) {
        // The null test must stay ahead of the reads of e.service below. A rule that passes gives
        // one line, such as add 0:0 0:80-80 tcp lan for a tcp service on port 80.
        if (e.enable != 1 || e.service == nullptr || e.block_mode == 1) continue;
        vendor_proc_write(vendor_file::firewall_block,
                          text("add 0:0 0:%d-%d %s lan", e.service->port_lo, e.service->port_hi,
                               protocol_word(e.service->proto)));
    }
}

// The record dos_ is "S:D:W": the SPI setting used, 1 when the kernel switches were set for the
// default WAN, and the WAN interface when the detection rules were added (empty otherwise).
struct dos_record {
    int spi;
    int default_wan;
    std::optional<std::string> ifname;
};

// Splits 1:1:eth3 into SPI 1, flag 1 and the name eth3. Without a first colon, or with a number
// out of range, there is no record and spi_delete undoes nothing.
std::optional<dos_record> dos_record_of(int g) {
    const std::string value = fw::record_of("dos_", g);
    const size_t first = value.find(':');
    if (first == std::string::npos) return std::nullopt;
    const size_t second = value.find(':', first + 1);
    auto spi = check_int(std::string_view(value).substr(0, first), -2147483647, 2147483647);
    // When the second colon is absent, second is npos and the length is huge; substr cuts it at
    // the end of the text, so 1:1 still gives the flag 1.
    auto flag = check_int(std::string_view(value).substr(first + 1, second - first - 1), 0, 1);
    if (!spi || !flag) return std::nullopt;
    const std::string ifname = second == std::string::npos ? "" : value.substr(second + 1);
    return dos_record{static_cast<int>(*spi), static_cast<int>(*flag),
                      fw::checked(form::ifname, "dos_", ifname)};
}

// Works from the record rather than the present settings, so it removes what the earlier pass
// added even if fw_spi or the interface has changed since.
void spi_delete(int g) {
    auto recorded = dos_record_of(g);
    if (!recorded) return;
    if (recorded->spi != 0 && recorded->ifname) fw::write_rules(spi_detect_rules('D', *recorded->ifname, g));
    if (recorded->default_wan == 1) {
        for (vendor_file file :
             {vendor_file::firewall_block, vendor_file::clamp_total_session_for_one_src,
              vendor_file::psd_udp_tcp_vanilla_port_scan, vendor_file::echo_chargen_config})
            vendor_proc_write(file, "clear");
        // Same condition as in spi_switches, which adds these rules for any nonzero setting, not
        // just 1.
        if (recorded->spi != 0) fw::write_rules(echo_chargen_rules('D'));
    }
    fw::set_record("dos_", g, "");
}

// What the SPI add is built from.
struct spi_settings {
    int spi;   // fw_spi<w>: 1 adds the DoS rules for the WAN; not 0 turns SPI on in the kernel
    bool dmz;  // fw_dmz_enable
};

spi_settings read_spi_settings(int w) {
    return {store::cfg_int_n("fw_spi", w), store::cfg_first_is_1("fw_dmz_enable")};
}

// The kernel switches, set for the default WAN only.
void spi_switches(const spi_settings& settings, const std::string& ifname, int g) {
    const int spi = settings.spi;
    SYSTEM("/usr/sbin/svcmux/rc_syslogd restart");
    vendor_proc_write(vendor_file::spi_enable, "switch=on");
    vendor_proc_write(vendor_file::spi_enable, "wan_if=" + ifname);
    vendor_proc_write(vendor_file::spi_enable, text("lan_if=group%d", g));
    if (settings.dmz) {
        vendor_proc_write(vendor_file::echo_chargen_config, "dmz");
        vendor_proc_write(vendor_file::firewall_block, "dmz");
    }
    // Sent whatever fw_spi is. They go to a file that spi_delete clears, so the delete has to come
    // before the add.
    inbound_notices();
    if (spi != 0) {
        fw::write_rules(echo_chargen_rules('A'));
        vendor_proc_write(vendor_file::spi_enable, "spi=enable");
    } else {
        vendor_proc_write(vendor_file::spi_enable, "spi=disable");
    }
}

void spi_add(int w, int g) {
    auto ifname = fw::wan_ifname_of(w);
    if (!ifname) return;
    const spi_settings settings = read_spi_settings(w);
    const int spi = settings.spi;
    if (spi == 1) fw::write_rules(spi_detect_rules('A', *ifname, g));
    const bool default_wan = w == get_default_wan();
    if (default_wan) spi_switches(settings, *ifname, g);
    // Keeps what spi_delete needs later: setting 1 on a WAN eth3 that is not the default gives
    // 1:0:eth3, and setting 2 on the default WAN gives 2:1: because no detection rule was added.
    fw::set_record("dos_", g, text("%d:%d:%s", spi, default_wan ? 1 : 0, spi == 1 ? ifname->c_str() : ""));
}

}  // namespace

// Writes only appends, so a repeat without emptying the DOS chain would double its rules.
void fw_init_dos() {
    fw::write_rules(dos_rules());
}

void fw_spi_wan(const wanParams& wpar) {
    fw::per_wan(wpar, spi_delete, spi_add);
}

void fw_spi_group(int g) {
    fw::per_group(g, spi_delete, spi_add);
}

int fw_cmd_spi(int, char*[]) {
    for (int w = 1; w <= gWanN; ++w) {
        wanParams wpar;
        // A WAN whose parameters cannot be filled is passed over; the result stays 0.
        if (fw_fillWanParam(wpar, w) == 0) fw_spi_wan(wpar);
    }
    return 0;
}
