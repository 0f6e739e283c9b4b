// The firewall's unit-test device: WAN 1 up on eth3 (10.0.0.2/24) in LAN group 1 (192.168.1.1/24),
// NAT on, IPv4 forwarding on, and the applet run as "rc_firewall <words>".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace fw::testing {

using lines = std::vector<std::string>;

// The rule texts as lines of /tmp/rule.
inline lines with_program(std::initializer_list<const char*> rules) {
    lines out;
    for (const char* rule : rules) out.push_back(std::string("/usr/sbin/iptables ") + rule);
    return out;
}

// Sets the store, the interface address and the forwarding switch in its constructor, so a test
// changes only what it is about before it calls rc_firewall.
class firewall_device : public platform::testing::device {
  public:
    firewall_device() {
        nvram_set("groupn", "1");
        nvram_set("wan_group", "1");
        nvram_set("default_wan", "1");
        nvram_set("fw_nat", "1");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("lan_if", "group1");
        nv_set("wan", "wanif_", 1, "eth3");
        nv_set("wan", "wan_mode_", 1, "dhcpc");
        nv_set("wan", "uptime_", 1, "100");
        interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
        put("/proc/sys/net/ipv4/ip_forward", "1\n");
    }

    int rc_firewall(const std::vector<const char*>& words) {
        // The words may be literals with const cast away, so firewall_main must not write into
        // them.
        std::vector<char*> argv = {const_cast<char*>("rc_firewall")};
        for (const char* word : words) argv.push_back(const_cast<char*>(word));
        // Ends argv with a null pointer as for main, and the count leaves it out: wan 1 up gives
        // argc 4 and argv[4] null.
        argv.push_back(nullptr);
        return firewall_main(static_cast<int>(argv.size()) - 1, argv.data());
    }

    // The lines of /tmp/rule.
    lines script() const {
        lines out;
        const std::string text = file("/tmp/rule");
        size_t start = 0;
        // Takes in only text that ends in a newline; a last line without one is left out.
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            out.push_back(text.substr(start, nl - start));
        return out;
    }

    // Hands over the commands run so far and empties the list, so the next call returns just the
    // later ones.
    lines take_commands() { return std::exchange(runner.commands, {}); }
};

}  // namespace fw::testing
