// Arbitrary status files from a DHCP or PPP peer: the parser never overruns its fields, and nothing
// of the file reaches a command line of the up handler but checked addresses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "svcmux/wan/wan_l3.h"
#include "svcmux/wan/wan_status.h"

namespace {

// Only words of the fixed templates and checked values: no shell syntax but a trailing "&".
bool plain_command(const std::string& command) {
    std::string body = command;
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, " &") == 0) body.resize(body.size() - 2);
    for (char c : body) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                  c == '.' || c == '/' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

struct fuzz_device {
    fuzz_device() {
        root.put("/etc/default", "default_wan=1\nwan_group=1\nwan_fix_dns=0\n");
        nvram_load();
        nv_set("wan", "wanif_", 1, "eth3");
        nv_set("wan", "wan_mode_", 1, "dhcpc");
        interfaces.set_ipv4("eth3", "10.0.0.2", "255.255.255.0");
    }
    sys::testing::scoped_root root;
    sys::testing::fake_interfaces interfaces;
    // SYSTEM's pause after each command would cost far more than the rest of an input.
    sys::testing::test_clock clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_device device;
    std::string file(reinterpret_cast<const char*>(data), size);
    device.root.put("/tmp/w/info_1", file);
    device.root.put("/tmp/w/demand_1", file);

    wan_info info;
    if (parse_wan_info(1, &info) != 0) std::abort();
    for (const char* field :
         {info.dns1, info.dns2, info.dns3, info.route, info.ip, info.subnet, info.serverid})
        if (std::strchr(field, '\n') != nullptr) std::abort();
    char local[WAN_INFO_FIELD];
    char remote[WAN_INFO_FIELD];
    if (parse_demand_info(1, local, remote) != 0) std::abort();

    sys::testing::recording_runner rec;
    nv_set("wan", "uptime_", 1, "0");
    wanParams wpar;
    wpar.idWan = 1;
    read_wanParams(wpar, 1);
    wan_up(wpar);
    wan_demand_up(wpar);
    for (const std::string& command : rec.commands)
        if (!plain_command(command)) std::abort();
    const std::string resolv = device.root.get("/etc/resolv.conf");
    for (size_t at = 0; at < resolv.size();) {
        size_t end = resolv.find('\n', at);
        if (end == std::string::npos || resolv.compare(at, 11, "nameserver ") != 0) std::abort();
        at = end + 1;
    }
    return 0;
}
