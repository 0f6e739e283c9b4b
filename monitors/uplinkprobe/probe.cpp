/*
 * Judges the WAN side in stages and then starts the WAN; the later stages are skipped once a
 * verdict file exists. run puts the probing MAC on the port and starts a child, where dhcp_detect2
 * asks for an address for two MACs and writes the offers to the configuration store. The parent
 * cannot see a forked child's memory, so first_decision, host_search and router_equals_dns_rule
 * work from those store keys. The keys are emptied and the old verdict is removed before the child
 * starts, or leftovers of an earlier run would decide this one.
 */
#include "monitors/uplinkprobe/probe.h"

#include <net/if.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "monitors/uplinkprobe/frames.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace uplink {
namespace {

// The Linux number for every Ethernet protocol: the DHCP socket gets all kinds of frames, so
// take_reply has to pick out the replies itself.
constexpr uint16_t kEveryProtocol = 0x0003;
constexpr uint16_t kArpProtocol = 0x0806;
constexpr size_t kReplyMost = 846;
// The longest wait of one receive, for DHCP and ARP alike. A silent host costs arp_until_answer 3
// exchanges of 3 requests, so up to about 9 * 3 = 27 s.
constexpr int kWaitMs = 3000;
// Longer than the 5 s the parent waits for offers, so in a forked run the parent's SIGTERM
// normally ends the child before this time is up.
constexpr long kListenSeconds = 15;
constexpr unsigned kOfferWaitSeconds = 5;
constexpr size_t kHostsMost = 600;
constexpr int kCountCap = 255;

// Filled by the child from the offers. Empty means that no offer supplied the value, which the
// decisions rely on.
constexpr const char* kOfferKeys[] = {"wan_mac_ip", "wan_mac_plus_ip", "wan_dns_tmp", "wan_router",
                                      "wan_subnet"};

// Progress goes to the standard output line by line: the DHCP child is forked from this process,
// and a line left in the buffer would be printed twice.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

// Reads errno at the moment of the call, so it has to be asked for before any other call can
// change errno.
const char* error_text() {
    return std::strerror(errno);
}

// An all-zero MAC stands for "nobody answered": arpping leaves its result untouched unless a valid
// reply comes.
bool is_zero(const sys::mac_address& mac) {
    return mac == sys::mac_address{};
}

// ---- single instance -----------------------------------------------------------------------------

bool another_probe_runs() {
    std::optional<std::string> text = sys::read_file(kPidFile);
    if (!text) return false;
    long pid = std::strtol(text->c_str(), nullptr, 10);
    // strtol gives 0 for a text without a number, so an empty or garbled pid file does not block
    // the probe.
    if (pid <= 0) return false;
    // The file alone proves nothing: after a crash it stays behind, and then /proc has no entry
    // for its pid.
    std::string status = sys::kernel_path("/proc/" + std::to_string(pid) + "/status");
    return ::access(status.c_str(), F_OK) == 0;  // raw-call: the kernel's own /proc, via sys::kernel_path
}

// ---- the probing MAC on the WAN port ---------------------------------------------------------------

int put_mac_on_port(const sys::mac_address& mac) {
    sys::link_layer& link = sys::link();
    std::optional<unsigned> flags = link.flags(kWanPort);
    if (!flags) say("SIOCGIFFLAGS failed!: %s\n", error_text());
    // Both flag changes below start from the flags as first read, so the port's other flags
    // survive. With 0x1002 the port is taken down with 0x1002 and brought up with 0x1002 | 0x1 |
    // 0x40 = 0x1043.
    unsigned was = flags.value_or(0);
    // The port goes down before the MAC changes, since many Linux drivers refuse a new MAC on a
    // running interface.
    if (!link.set_flags(kWanPort, was & ~static_cast<unsigned>(IFF_UP)))
        say("SIOSIFFLAGS failed!: %s\n", error_text());
    if (!link.set_mac(kWanPort, mac)) say("SIOCSIFHWADDR failed!: %s\n", error_text());
    if (!link.set_flags(kWanPort, was | IFF_UP | IFF_RUNNING)) say("SIOSIFFLAGS failed!: %s\n", error_text());
    int index = link.index(kWanPort);
    say("adapter index %d\n", index);
    return index;
}

// ---- the DHCP child --------------------------------------------------------------------------------

uint32_t draw_xid() {
    static bool seeded = false;
    // Seeded once per process: a second seeding within the same second would give both discovers
    // the same transaction id.
    if (!seeded) {
        std::srand(static_cast<unsigned>(sys::now()));
        seeded = true;
    }
    // Zero is drawn again, so a reply that carries transaction id 0 can never match.
    uint32_t xid = 0;
    while (xid == 0) xid = static_cast<uint32_t>(std::rand());
    return xid;
}

// Returns the id even when the send failed; then no reply matches it and the key of that MAC stays
// empty.
uint32_t send_discover(sys::packet_socket& socket, const sys::mac_address& mac) {
    uint32_t xid = draw_xid();
    discover_frame frame = build_discover(mac, xid);
    if (!socket.send(frame)) say("write on socket failed: %s", error_text());
    return xid;
}

bool offer_for(const std::vector<uint8_t>& reply, uint32_t xid, const sys::mac_address& mac) {
    uint32_t got = 0;
    // BOOTP has the transaction id at byte 4 and the client's MAC at byte 28. Both must match,
    // since the socket also hears replies meant for other clients. memcpy is used because the id
    // need not be aligned.
    std::memcpy(&got, &reply[kBootp + 4], sizeof got);
    return got == xid && std::memcmp(&reply[kBootp + 28], mac.data(), mac.size()) == 0;
}

std::string offered_address(const std::vector<uint8_t>& reply) {
    return dotted(&reply[kBootp + 16]);
}

// The offer to the WAN MAC: its mask, first router and first DNS server where the offer has them.
void keep_offer_options(std::span<const uint8_t> reply) {
    // DHCP option codes: 1 is the subnet mask, 3 the routers, 6 the DNS servers. An option that
    // yields no address leaves its key as it was, which is empty after run has cleared it.
    constexpr std::pair<uint8_t, const char*> kOptions[] = {
        {1, "wan_subnet"}, {3, "wan_router"}, {6, "wan_dns_tmp"}};
    for (const auto& [code, key] : kOptions)
        if (std::optional<std::string> address = option_address(reply, code)) store::cfg_set(key, *address);
}

void take_reply(const std::vector<uint8_t>& received, const uint32_t xids[2], const sys::mac_address& mac1,
                const sys::mac_address& mac2) {
    // Fields are read from a cleared buffer of the largest reply, as far as the frame reached; the
    // option search sees only the bytes that came.
    std::vector<uint8_t> reply(kReplyMost, 0);
    std::memcpy(reply.data(), received.data(), std::min(received.size(), reply.size()));
    // Operation 2 is a BOOTP reply. A frame that ends before this byte reads as 0 here and is
    // dropped.
    if (reply[kBootp] != 2) return;
    say("Receive DHCPOFFER\n");
    if (offer_for(reply, xids[0], mac1)) {
        say("Receive DHCPOFFER to WAN Mac\n");
        // Only the offer to the first MAC supplies mask, router and DNS; the one to the second MAC
        // gives just its address.
        keep_offer_options(received);
        store::cfg_set("wan_mac_ip", offered_address(reply));
    } else if (offer_for(reply, xids[1], mac2)) {
        say("Receive DHCPOFFER to WAN Mac+1\n");
        store::cfg_set("wan_mac_plus_ip", offered_address(reply));
    }
    // Reached by a reply that matched neither MAC as well, so the store is committed after each
    // BOOTP reply.
    nvram_commit();
}

// ---- decisions -------------------------------------------------------------------------------------

// Only the probe's own verdict counts: a file another user made at the name is none.
bool verdict_taken() {
    return is_trusted_file(kVerdictFile);
}

void first_decision() {
    std::string a = store::cfg("wan_mac_ip");
    std::string b = store::cfg("wan_mac_plus_ip");
    if (a.empty() || b.empty() || a == b || !private_address(a) || !private_address(b)) save_ap_flag(0);
}

// Repeats whole exchanges, up to 3 of them, and still returns the zero MAC when none was answered.
sys::mac_address arp_until_answer(uint32_t target, const sys::mac_address& mac1, uint32_t sender) {
    sys::mac_address mac{};
    for (int exchange = 0; exchange < 3 && is_zero(mac); ++exchange)
        arpping(target, &mac, mac1, sender, kWanPort);
    return mac;
}

std::string mac_line(const sys::mac_address& m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

void host_search(const sys::mac_address& mac1) {
    std::string router = store::cfg("wan_router");
    say("gateway ip=%s, netmask=%s\n", visible(router).c_str(), visible(store::cfg("wan_subnet")).c_str());
    uint32_t gateway = ipv4_value(router).value_or(0);
    uint32_t sender = ipv4_value(store::cfg("wan_mac_ip")).value_or(0);
    sys::mac_address gateway_mac{};
    // The gateway's MAC is the yardstick for the loop below. It stays zero when the gateway does
    // not answer.
    arpping(gateway, &gateway_mac, mac1, sender, kWanPort);
    say("Get router's gateway mac=%s\n", mac_line(gateway_mac).c_str());
    for (uint32_t host : get_quickscan_table(kHostsMost)) {
        if (host == gateway) {
            say("---- this ip = gateway ip,skip it----\n");
            continue;
        }
        sys::mac_address mac = arp_until_answer(host, mac1, sender);
        // A host with a MAC of its own shows a real neighbour on the WAN side, so the first such
        // host settles on access point mode.
        if (!is_zero(mac) && mac != gateway_mac) {
            save_ap_flag(1);
            return;
        }
        // The gateway answering for another address gives router mode. Two zero MACs are equal
        // too, so a silent host after a silent gateway also ends here with 0. A silent host after
        // a gateway that answered matches neither test, and the loop goes on.
        if (mac == gateway_mac) {
            save_ap_flag(0);
            return;
        }
    }
}

// The last resort, when the search ended without a verdict: a router that names itself as DNS
// server is taken for a home router, so the verdict is 1, otherwise 0.
void router_equals_dns_rule() {
    std::string router = store::cfg("wan_router");
    std::string dns = store::cfg("wan_dns_tmp");
    say("no OTHER host at wan side, ---wan dns=%s----gateway ip=%s------\n", visible(dns).c_str(),
        visible(router).c_str());
    if (!router.empty() && router == dns) {
        say("but gw and dns same, done with ap\n");
        save_ap_flag(1);
    } else {
        say("gw and dns not same, done with router\n");
        save_ap_flag(0);
    }
}

// ---- the host scan ---------------------------------------------------------------------------------

struct scan_target {
    uint32_t first = 0;
    long count = 0;
};

// The subnet of the offer: its first address and its number of hosts; nothing while a key is empty.
std::optional<scan_target> get_target_addr() {
    std::string router = store::cfg("wan_router");
    std::string subnet = store::cfg("wan_subnet");
    // An all-zero target means "nothing to scan", while nullopt below means "text that is no
    // address"; the caller reports only the second.
    if (router.empty() || subnet.empty()) return scan_target{};
    std::optional<uint32_t> gateway = ipv4_value(router);
    std::optional<uint32_t> mask = ipv4_value(subnet);
    if (!gateway || !mask) return std::nullopt;
    scan_target t{(*gateway & *mask) + 1, static_cast<long>(~*mask) - 1};
    say("first ip=%s, ip number=%ld\n", dotted(t.first).c_str(), t.count);
    if (t.count > kCountCap) t.count = kCountCap;
    return t;
}

// The host-scan command from the parsed values only: the offer's keys are read back from the store,
// which anyone may have written, and they reach a shell line.
std::optional<std::string> host_scan_command(uint32_t first) {
    std::string subnet = store::cfg("wan_subnet");
    std::string own = store::cfg("wan_mac_ip");
    std::optional<uint32_t> mask = ipv4_value(subnet);
    std::optional<uint32_t> address = ipv4_value(own);
    if (!mask || !address) return std::nullopt;
    // The longest line, with three addresses of 15 characters, takes 93 characters and the final
    // zero, so it fits as long as the port name stays this short.
    char command[100];
    std::snprintf(command, sizeof command, "/usr/sbin/hostscan -i %s -t %s -m %s -x 1 -d 1 -p %s", kWanPort,
                  dotted(first).c_str(), dotted(*mask).c_str(), dotted(*address).c_str());
    return command;
}

void refuse_scan() {
    LOG_FUNC("no host scan: the offer's router '%s', mask '%s' or address '%s' is not an IPv4 address\n",
             visible(store::cfg("wan_router"), 32).c_str(), visible(store::cfg("wan_subnet"), 32).c_str(),
             visible(store::cfg("wan_mac_ip"), 32).c_str());
}

// The host's address: the line's first field up to the field separator.
uint32_t listed_host(const char* line) {
    std::string_view text(line);
    text = text.substr(0, text.find_first_of(std::string_view("\x02\r\n", 3)));
    return ipv4_value(text).value_or(0);
}

std::vector<uint32_t> read_host_list(size_t most) {
    std::vector<uint32_t> hosts;
    FILE* f = sys::fopen(kHostList, "r");
    if (f == nullptr) return hosts;
    char line[100];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        uint32_t host = listed_host(line);
        if (host == 0) continue;
        hosts.push_back(host);
        say("get ip %s, number:%zu, quickscan_table_max:%zu\n", dotted(host).c_str(), hosts.size(), most);
        if (hosts.size() >= most) {
            say("num:%zu, quickscan_table_max:%zu\n", hosts.size(), most);
            break;
        }
    }
    std::fclose(f);
    return hosts;
}

}  // namespace

// ---- the probe's parts -----------------------------------------------------------------------------

probing_macs probing_macs_of(std::string_view text) {
    probing_macs macs;
    if (text.size() <= 11) return macs;
    // Zeroed first, so groups that sscanf cannot read stay 0.
    unsigned b[6] = {};
    std::sscanf(std::string(text).c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (size_t i = 0; i < 6; ++i) macs.first[i] = static_cast<uint8_t>(b[i]);
    macs.second = macs.first;
    // The cast drops the carry: 0xff + 1 = 0x100 becomes 0x00 and the byte before it is unchanged.
    macs.second[5] = static_cast<uint8_t>(macs.first[5] + 1);
    return macs;
}

bool private_address(std::string_view text) {
    // -1 matches no private range, so a text without numbers counts as not private.
    int first = -1;
    int second = -1;
    std::sscanf(std::string(text).c_str(), "%d.%d", &first, &second);
    return first == 10 || (first == 172 && second >= 16 && second <= 31) || (first == 192 && second == 168);
}

// Besides the result for the outside, the file is the signal between the stages: once it is
// written, verdict_taken makes run skip the rest.
void save_ap_flag(int verdict) {
    sys::replace_file(kVerdictFile, std::to_string(verdict) + "\n", 0644);
    say("<===detect ap finish:%d===>\n", verdict);
}

void dhcp_detect2(int ifindex, const sys::mac_address& mac1, const sys::mac_address& mac2) {
    say("Opening raw socket on ifindex %d\n", ifindex);
    sys::packet_open_step failed = sys::packet_open_step::socket;
    std::unique_ptr<sys::packet_socket> socket = sys::link().open(ifindex, kEveryProtocol, false, &failed);
    if (!socket) {
        say(failed == sys::packet_open_step::bind ? "bind call failed: %s\n" : "socket call failed: %s\n",
            error_text());
        return;
    }
    time_t start = sys::now();
    // Both requests go out before any listening. Braced initialisers run from left to right, so
    // xids[0] belongs to mac1 and xids[1] to mac2, as take_reply expects.
    const uint32_t xids[2] = {send_discover(*socket, mac1), send_discover(*socket, mac2)};
    say("pc_xid = %lu, local_xid = %lu\n", static_cast<unsigned long>(xids[0]),
        static_cast<unsigned long>(xids[1]));
    std::vector<uint8_t> received;
    while (sys::now() - start < kListenSeconds) {
        if (socket->receive(received, kReplyMost, kWaitMs) == 1) take_reply(received, xids, mac1, mac2);
    }
}

int arpping(uint32_t target, sys::mac_address* result, const sys::mac_address& source, uint32_t sender,
            const char* ifname) {
    sys::packet_open_step failed = sys::packet_open_step::socket;
    std::unique_ptr<sys::packet_socket> socket;
    int index = sys::link().index(ifname);
    // Without a valid index nothing is opened, and the preset step makes the message below say
    // that the socket could not be opened.
    if (index > 0) socket = sys::link().open(index, kArpProtocol, true, &failed);
    if (!socket) {
        say(failed == sys::packet_open_step::broadcast ? "Could not setsocketopt on raw socket\n"
                                                       : "Could not open raw socket\n");
        return -1;
    }
    arp_frame request = build_arp_request(source, sender, target);
    std::vector<uint8_t> received;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        say("send %d request pkgs\n", attempt);
        if (!socket->send(request)) {
            say("send error\n");
            return -1;
        }
        int got = socket->receive(received, kArpSize, kWaitMs);
        if (got == -1) say("Error on ARPING request: %s\n", error_text());
        if (got == -2) say("recv error\n");
        // A timeout, an error or a foreign frame uses up one of the three attempts; only a failed
        // send ends the exchange at once.
        if (got != 1) continue;
        arp_frame reply{};
        std::memcpy(reply.data(), received.data(), std::min(received.size(), reply.size()));
        // The target is in host order and the frame in network order: 0xc0a8011e becomes 192, 168,
        // 1, 30.
        uint8_t target_bytes[4] = {static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                                   static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
        // Behind the 14-byte Ethernet header, bytes 20 and 21 hold the operation (2 is a reply),
        // 22 the sender's MAC, 28 its address and 32 the MAC asked for. A short frame is padded
        // with zeros and fails here.
        bool answer = reply[20] == 0 && reply[21] == 2 && std::memcmp(&reply[32], source.data(), 6) == 0 &&
                      std::memcmp(&reply[28], target_bytes, 4) == 0;
        if (!answer) continue;
        say("Valid arp reply receved for this address\n");
        if (result != nullptr) std::memcpy(result->data(), &reply[22], 6);
        break;
    }
    // Also 0 when no answer came, so callers must look at *result and not at the return value.
    return 0;
}

std::vector<uint32_t> get_quickscan_table(size_t most) {
    std::optional<scan_target> target = get_target_addr();
    if (target && (target->first == 0 || target->count == 0)) return {};
    // Either a target or a command that could not be built from the store's values leads to the
    // refusal below, before any file is touched.
    std::optional<std::string> command = target ? host_scan_command(target->first) : std::nullopt;
    if (!command) {
        refuse_scan();
        return {};
    }
    say("will run %s for scan ip\n", command->c_str());
    // The scan writes its list into a file of ours, never through what another user put at the name.
    if (!make_private_file(kHostList)) return {};
    SYSTEM("%s", command->c_str());
    return read_host_list(most);
}

int run(const child_starter& start_child) {
    if (another_probe_runs()) {
        say("The process is already running\n");
        return 1;
    }
    sys::write_file(kPidFile, std::to_string(::getpid()));
    sys::unlink(kVerdictFile);
    for (const char* key : kOfferKeys) store::cfg_set(key, "");

    std::string mac_text = store::cfg("wan_macaddr");
    if (mac_text.empty()) mac_text = store::cfg("wan_def_mac");
    probing_macs macs = probing_macs_of(mac_text);
    int index = put_mac_on_port(macs.first);

    say("Send dhcp packets to detection of AP\n");
    pid_t child = start_child([&] {
        say("Start DHCP detection process...\n");
        dhcp_detect2(index, macs.first, macs.second);
    });
    if (child < 0) return 1;
    say("Wait for 3 seconds...\n");
    sys::sleep(kOfferWaitSeconds);
    first_decision();
    // The child could listen for 15 s and would go on writing offers to the store while the next
    // stages read them.
    sys::runner().signal(child, SIGTERM);

    if (!verdict_taken())
        host_search(macs.first);
    else
        say("...detect done from not all mac response ip or response ip same or response ip public...\n");
    // host_search leaves no verdict when its list is empty or holds only the gateway and hosts
    // that stayed silent after the gateway answered.
    if (!verdict_taken())
        router_equals_dns_rule();
    else
        say("----detect done after scan for OTHER host at wan side-----\n");

    sys::unlink(kPidFile);
    SYSTEM("/usr/sbin/rc wan start");
    return 0;
}

}  // namespace uplink
