// The firewall's unit-test device: WAN 1 up on eth3 (10.0.0.2/24) in LAN group 1 (192.168.1.1/24),
// NAT on, IPv4 forwarding on, and the applet run as "rc_firewall <words>".
#pragma once

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace fw::testing {

using lines = std::vector<std::string>;

// A stored list of records as the store keeps it: the records joined by \x01.
inline std::string list(std::initializer_list<std::string> records) {
    std::string out;
    for (const std::string& r : records) out += (out.empty() ? "" : "\x01") + r;
    return out;
}

// The rule texts as lines of /tmp/rule.
inline lines with_program(std::initializer_list<const char*> rules) {
    lines out;
    for (const char* rule : rules) out.push_back(std::string("/usr/sbin/iptables ") + rule);
    return out;
}

class firewall_device : public platform::testing::device {
  public:
    firewall_device() {
        nvram_set("groupn", "1");
        nvram_set("default_wan", "1");
        nvram_set("fw_nat", "1");
        nvram_set("lan_if", "group1");
        wan_up_in_group(1, "eth3", "10.0.0.2", "192.168.1.1");
        put("/proc/sys/net/ipv4/ip_forward", "1\n");
        runner.on_run = [this](const std::string& command) {
            if (command == "/bin/sh /tmp/rule") run_script();
        };
    }

    // WAN w up on ifname (address wan_ip/24) in LAN group w (lan_ip/24).
    void wan_up_in_group(int w, const char* ifname, const char* wan_ip, const char* lan_ip) {
        auto indexed = [w](std::string key) { return w == 1 ? key : key + std::to_string(w); };
        set_cfg(indexed("wan_group"), std::to_string(w));
        set_cfg(indexed("lan_ipaddr"), lan_ip);
        set_cfg(indexed("lan_netmask"), "255.255.255.0");
        set_rt("wan", "wanif_", w, ifname);
        set_rt("wan", "wan_mode_", w, "dhcpc");
        set_rt("wan", "uptime_", w, "100");
        interfaces.set_ipv4(ifname, wan_ip, "255.255.255.0");
    }

    // The script's run stops before this line of /tmp/rule (0: the first), as when the run is killed
    // there; -1: it runs whole.
    long killed_at_line = -1;
    // The rules the kernel holds as the scripts' -A, -I, -D and chain -F lines left them: a rule by
    // its words without the operation.
    std::multiset<std::string> kernel;

    int rc_firewall(const std::vector<const char*>& words) {
        std::vector<char*> argv = {const_cast<char*>("rc_firewall")};
        for (const char* word : words) argv.push_back(const_cast<char*>(word));
        argv.push_back(nullptr);
        return firewall_main(static_cast<int>(argv.size()) - 1, argv.data());
    }

    // The rule lines of /tmp/rule.
    lines script() const {
        lines out;
        for (const std::string& line : script_lines())
            if (line.rfind("/usr/sbin/iptables ", 0) == 0) out.push_back(line);
        return out;
    }

    // Every line of /tmp/rule, the notes of the undo records among the rules.
    lines script_lines() const {
        lines out;
        const std::string text = file("/tmp/rule");
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }

    // What the shell does with /tmp/rule here: the notes of the undo records (printf '%s\n' 'WORDS'
    // >>/tmp/rule_records) append their words to the journal, up to the line the run is killed at.
    void run_script() {
        const lines all = script_lines();
        const size_t end = killed_at_line < 0 ? all.size() : static_cast<size_t>(killed_at_line);
        for (size_t i = 0; i < end && i < all.size(); ++i) {
            const std::string& line = all[i];
            if (line.rfind("/usr/sbin/iptables ", 0) == 0) apply_rule(line.substr(19));
            const std::string head = "printf '%s\\n' '";
            const std::string tail = "' >>/tmp/rule_records";
            if (line.rfind(head, 0) != 0) continue;
            std::string words = line.substr(head.size(), line.size() - head.size() - tail.size());
            for (size_t at; (at = words.find("'\\''")) != std::string::npos;) words.replace(at, 4, "'");
            sys::append_file("/tmp/rule_records", words + "\n", 0600);
        }
    }

    void apply_rule(const std::string& text) {
        std::string key;
        char op = 0;
        size_t start = 0;
        for (size_t end; start <= text.size(); start = end + 1) {
            end = std::min(text.find(' ', start), text.size());
            const std::string word = text.substr(start, end - start);
            if (op == 0 && (word == "-A" || word == "-I" || word == "-D" || word == "-F"))
                op = word[1];
            else if (!word.empty())
                key += (key.empty() ? "" : " ") + word;
        }
        if (op == 'A' || op == 'I') kernel.insert(key);
        if (op == 'F')
            std::erase_if(kernel, [&](const std::string& rule) { return rule.rfind(key + " ", 0) == 0; });
        if (auto found = kernel.find(key); op == 'D' && found != kernel.end()) kernel.erase(found);
    }

    lines take_commands() { return std::exchange(runner.commands, {}); }
};

}  // namespace fw::testing
