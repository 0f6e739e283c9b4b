#include "lab/tools/standin_vlan.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace standin_vlan {
namespace {

constexpr unsigned kPorts = 8;
constexpr unsigned kVidMask = 0xfff;

// A port's default-VID register (port p at 2014 + p * 100): the VID in its low twelve bits.
constexpr unsigned pvid_register(unsigned port) {
    return 0x2014 + port * 0x100;
}

struct switch_table {
    std::map<unsigned, unsigned> registers;
    std::map<unsigned, std::string> vlans;  // VID -> member ports, port 0 first, as the tool takes them
};

std::optional<unsigned> number(std::string_view text, int base) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

bool port_map(std::string_view text) {
    return text.size() == kPorts && text.find_first_not_of("01") == std::string_view::npos;
}

// The board's partition after "config-vlan.sh 3 0": LAN ports 0-3 with the CPU ports 6 and 7 in VLAN
// 1, the WAN ports 4 and 5 in VLAN 2, every port a user port of the full port matrix.
switch_table lan_wan_partition() {
    switch_table t;
    for (unsigned port = 0; port < kPorts; ++port) {
        t.registers[0x2004 + port * 0x100] = 0xff0003;
        t.registers[0x2010 + port * 0x100] = 0x81000000;
        t.registers[pvid_register(port)] = 0x10000 | (port == 4 || port == 5 ? 2 : 1);
    }
    t.vlans[1] = "11110011";
    t.vlans[2] = "00001100";
    return t;
}

switch_table read_table() {
    switch_table t;
    std::istringstream in(sys::read_file(kSwitchTable).value_or(""));
    for (std::string kind, a, b; in >> kind >> a >> b;) {
        if (kind == "reg") {
            if (auto r = number(a, 16), v = number(b, 16); r && v) t.registers[*r] = *v;
        } else if (kind == "vlan") {
            if (auto vid = number(a, 10); vid && port_map(b)) t.vlans[*vid] = b;
        }
    }
    return t;
}

// Registers, VLAN entries by VID, then each port's default VID as its register holds it.
void write_table(const switch_table& t) {
    std::string text;
    char line[64];
    for (const auto& [reg, value] : t.registers) {
        std::snprintf(line, sizeof line, "reg %x %x\n", reg, value);
        text += line;
    }
    for (const auto& [vid, ports] : t.vlans) text += "vlan " + std::to_string(vid) + " " + ports + "\n";
    for (unsigned port = 0; port < kPorts; ++port) {
        const auto reg = t.registers.find(pvid_register(port));
        if (reg == t.registers.end()) continue;
        text += "pvid " + std::to_string(port) + " " + std::to_string(reg->second & kVidMask) + "\n";
    }
    sys::mkdir_p("/var/vendor/switch");
    sys::replace_file(kSwitchTable, text);
}

// "reg w R V", "vlan set N VID PORTS", "pvid PORT VID": true when the table took the command.
bool take_command(switch_table& t, const std::vector<std::string_view>& words) {
    if (words.size() == 4 && words[0] == "reg" && words[1] == "w") {
        const auto reg = number(words[2], 16), value = number(words[3], 16);
        if (!reg || !value) return false;
        t.registers[*reg] = *value;
        return true;
    }
    if (words.size() == 5 && words[0] == "vlan" && words[1] == "set") {
        const auto vid = number(words[3], 10);
        if (!number(words[2], 10) || !vid || *vid > kVidMask || !port_map(words[4])) return false;
        t.vlans[*vid] = std::string(words[4]);
        return true;
    }
    if (words.size() == 3 && words[0] == "pvid") {
        const auto port = number(words[1], 10), vid = number(words[2], 10);
        if (!port || *port >= kPorts || !vid || *vid > kVidMask) return false;
        unsigned& reg = t.registers[pvid_register(*port)];
        reg = (reg & ~kVidMask) | *vid;
        return true;
    }
    return false;
}

constexpr const char* kBridgeControlPid = "/var/run/lab-if_br_ctl.pid";

// Appends every line written to the pipe to the notices file, until rmmod ends it.
[[noreturn]] void keep_notices(int pipe) {
    const std::string notices = bridge_control_notices();
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(pipe, buf, sizeof buf);
        if (n > 0)
            sys::append_file(notices, std::string_view(buf, static_cast<size_t>(n)));
        else if (n < 0 && errno != EINTR)
            ::_exit(1);
    }
}

void load_bridge_control() {
    const std::string entry = vendor_path(vendor_file::if_br_ctl);
    sys::unlink(entry);
    sys::write_file(bridge_control_notices(), "");
    if (::mkfifo(entry.c_str(), 0600) != 0) return;
    // Opened for reading and writing before the fork, so a writer's open never waits for a reader and
    // the module reads on after each writer closes.
    const int pipe = ::open(entry.c_str(), O_RDWR | O_CLOEXEC);
    if (pipe < 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3 && null >= 0; ++fd) ::dup2(null, fd);
        // No pipe of the script that ran insmod may stay open in the module: its reader would wait.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != pipe) ::close(fd);
        keep_notices(pipe);
    }
    ::close(pipe);
    if (pid > 0) sys::write_file(kBridgeControlPid, std::to_string(pid) + "\n");
}

void unload_bridge_control() {
    if (const auto pid = number(sys::read_file(kBridgeControlPid).value_or("").substr(0, 10), 10);
        pid && *pid > 1)
        ::kill(static_cast<pid_t>(*pid), SIGTERM);
    sys::unlink(kBridgeControlPid);
    sys::unlink(vendor_path(vendor_file::if_br_ctl));
}

}  // namespace

int switch_tool(std::string_view name, int argc, char** argv, void (*log)(const std::string& note)) {
    std::vector<std::string_view> words(argv + 1, argv + argc);
    if (name == "config-vlan.sh") {
        if (words.size() == 2 && words[0] == "3" && words[1] == "0") {
            write_table(lan_wan_partition());
            return 0;
        }
        log("only the LAN/WAN partition \"3 0\" is modelled: the switch table is unchanged");
        return 1;
    }
    switch_table table = read_table();
    if (!take_command(table, words)) {
        log("not a write the lab's switch table models: unchanged");
        return words.size() >= 2 && words[0] == "reg" && words[1] == "r" ? 0 : 1;
    }
    write_table(table);
    return 0;
}

bool bridge_control_module(std::string_view tool, std::string_view module) {
    if (module != "if_br_ctl") return false;
    if (tool == "insmod") {
        unload_bridge_control();
        load_bridge_control();
    } else {
        unload_bridge_control();
    }
    return true;
}

std::string bridge_control_notices() {
    return vendor_path(vendor_file::if_br_ctl) + ".notices";
}

}  // namespace standin_vlan
