/*
 * Copies the port mappings a UPnP daemon records in its lease file into the firewall's own chains.
 * prepare runs before the daemon starts, because it deletes the lease and pid files the mirror
 * relies on; start_mirror then launches the separate program that polls. Each round of mirror
 * reads the whole lease file and sync applies only the difference from the mappings it already
 * holds. That record lives in the mirror's memory alone and ends with the process.
 */
#include "lab/tools/standin_upnp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "lab/tools/standin_util.h"

namespace standin_upnp {
namespace {

constexpr const char* kLegacy = "/lab/host/iptables-legacy";
constexpr const char* kFirewall = "/usr/sbin/xtables-nft-multi";
constexpr const char* kMirror = "/lab/bin/upnp_mirror";
constexpr const char* kPidFile = "/var/run/miniupnpd.pid";
constexpr const char* kConf = "/var/run/lab-miniupnpd.conf";
constexpr const char* kLeases = "/var/run/miniupnpd.leases";
constexpr const char* kChain = "MINIUPNPD";
constexpr useconds_t kPeriod = 300000;
constexpr int kPidFileRounds = 100;

int legacy(std::vector<std::string> words) {
    // "-w" makes iptables wait for the lock on the tables instead of failing when another call
    // holds it.
    words.insert(words.begin(), {kLegacy, "-w"});
    return run_program(words);
}

struct mapping {
    std::string protocol;  // "tcp" or "udp"
    std::string external_port;
    std::string address;
    std::string internal_port;
};

// A lease line "TCP:18080:192.168.1.109:8080:TIMESTAMP:DESCRIPTION", its first four fields checked.
std::optional<mapping> parse_lease(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; fields.size() < 4 && std::getline(in, field, ':');) fields.push_back(field);
    if (fields.size() < 4 || (fields[0] != "TCP" && fields[0] != "UDP")) return std::nullopt;
    const std::optional<int> external = check_port(fields[1]);
    const std::optional<std::string> address = check_ipv4(fields[2]);
    const std::optional<int> internal = check_port(fields[3]);
    if (!external || !address || !internal) return std::nullopt;
    std::string protocol = fields[0];
    // The lease file has "TCP", while the rules take the lower-case name for both -p and -m.
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return mapping{protocol, std::to_string(*external), *address, std::to_string(*internal)};
}

// The leases by their first four fields.
std::map<std::string, mapping> leases(const note_fn& note) {
    std::map<std::string, mapping> out;
    std::istringstream lines(sys::read_file(kLeases).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (const std::optional<mapping> m = parse_lease(line))
            out.emplace(m->protocol + " " + m->external_port + " " + m->address + " " + m->internal_port, *m);
        else
            note("lease \"" + visible(line) + "\" left out");
    }
    return out;
}

// The rules miniupnpd writes for a mapping, in the firewall's chains.
void firewall_rules(const char* action, const mapping& m) {
    // "-D" finds a rule by its full description, so adding and deleting must pass the same words;
    // only the action differs.
    run_program({kFirewall, "iptables", "-w", "-t", "nat", action, kChain, "-p", m.protocol, "-m", m.protocol,
                 "--dport", m.external_port, "-j", "DNAT", "--to-destination",
                 m.address + ":" + m.internal_port});
    // This rule names the internal address and port, not the external ones: forwarded packets
    // reach the filter table after DNAT has rewritten their destination.
    run_program({kFirewall, "iptables", "-w", "-t", "filter", action, kChain, "-d", m.address + "/32", "-p",
                 m.protocol, "-m", m.protocol, "--dport", m.internal_port, "-j", "ACCEPT"});
}

// A lease that changes in any of its four fields has a new key, so it shows up as one mapping
// added and another removed; the new rules go in before the old ones come out.
void sync(std::map<std::string, mapping>& mirrored, const note_fn& note) {
    const std::map<std::string, mapping> now = leases(note);
    for (const auto& [key, m] : now)
        if (!mirrored.count(key)) {
            firewall_rules("-A", m);
            mirrored.emplace(key, m);
            note("mapping " + key + " put into the firewall's MINIUPNPD chains");
        }
    for (auto it = mirrored.begin(); it != mirrored.end();) {
        if (now.count(it->first)) {
            ++it;
            continue;
        }
        firewall_rules("-D", it->second);
        note("mapping " + it->first + " taken from the firewall's MINIUPNPD chains");
        // The note and the deletion above still use this entry, so it is erased last; erase hands
        // back the next one.
        it = mirrored.erase(it);
    }
}

// Gives 0 for a missing or unreadable pid, and for a pid that now belongs to another program: a
// pid file can outlive its daemon and the number be used again. The kernel ends comm with a
// newline, hence the one in the comparison.
pid_t daemon_pid() {
    const std::optional<std::string> text = sys::read_file(kPidFile);
    const pid_t pid = text ? static_cast<pid_t>(std::atol(text->c_str())) : 0;
    if (pid <= 0) return 0;
    const std::optional<std::string> comm = sys::read_file("/proc/" + std::to_string(pid) + "/comm");
    return comm && *comm == "miniupnpd\n" ? pid : 0;
}

}  // namespace

std::vector<std::string> prepare(const note_fn& note) {
    for (const char* table : {"nat", "filter"}) {
        // Creating a chain that already exists fails, which is no error here; the flush that
        // follows tells whether the chain is there.
        legacy({"-t", table, "-N", kChain});
        if (legacy({"-t", table, "-F", kChain}) != 0)
            note(std::string("cannot make the legacy ") + table + " chain " + kChain);
    }
    // The daemon's source-port rules for its mappings go there.
    legacy({"-t", "nat", "-N", "MINIUPNPD-POSTROUTING"});
    legacy({"-t", "nat", "-F", "MINIUPNPD-POSTROUTING"});
    ::unlink(kLeases);
    ::unlink(kPidFile);
    if (!sys::replace_file(kConf, std::string("lease_file=") + kLeases + "\n"))
        note(std::string("cannot write ") + kConf);
    return {"-f", kConf};
}

void start_mirror() {
    const pid_t child = ::fork();
    // Only the child, which sees 0, goes on to become the mirror.
    if (child != 0) return;
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    char* argv[] = {const_cast<char*>(kMirror), nullptr};
    ::execv(kMirror, argv);
    ::_exit(127);
}

void mirror(const note_fn& note) {
    pid_t pid = 0;
    // 100 rounds of 300000 microseconds make the 30 seconds. If no daemon shows up, pid stays 0
    // and the loop below is skipped.
    for (int round = 0; round < kPidFileRounds && (pid = daemon_pid()) == 0; ++round) ::usleep(kPeriod);
    std::map<std::string, mapping> mirrored;
    // Signal 0 only asks whether the process exists. Comparing the pid file again ends this mirror
    // once a newer daemon has written its own pid, so it doesn't go on mirroring for that one.
    while (pid != 0 && ::kill(pid, 0) == 0 && daemon_pid() == pid) {
        sync(mirrored, note);
        ::usleep(kPeriod);
    }
    ::_exit(0);
}

}  // namespace standin_upnp
