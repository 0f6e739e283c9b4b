/*
 * Turns the command lines of the board's IPv6 daemons into arguments for their Debian
 * counterparts. For the DHCPv6 client and server, the configuration is read, each line is offered
 * to a rewriting rule, and the result is written as a copy under kRunDir that the returned "-c"
 * names. For totd no copy is made: each usable line becomes a dnsmasq option. An unreadable
 * configuration is treated as an empty one.
 */
#include "lab/tools/standin_ipv6.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/sys/sys.h"

namespace standin_ipv6 {
namespace {

constexpr const char* kRunDir = "/var/run";
constexpr const char* kDebianIdentityDir = "/var/lib/dhcpv6";
constexpr const char* kEventScript = "/etc/dhcp6c.script";

std::string trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    const size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// "if-id 0000:0000:0000:0001;" as Debian's "ifid 1;"; nullopt for any other line.
std::optional<std::string> debian_ifid(const std::string& line) {
    const std::string t = trimmed(line);
    if (!t.starts_with("if-id ") || !t.ends_with(";")) return std::nullopt;
    // Six characters are "if-id ", and the seventh taken off the length is the closing semicolon.
    std::istringstream groups(t.substr(6, t.size() - 7));
    uint64_t id = 0;
    int count = 0;
    for (std::string group; std::getline(groups, group, ':'); ++count) {
        if (group.empty() || group.size() > 4 ||
            group.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        // Each group adds 16 bits on the right, so 0:0:1:2 becomes 65538. Four groups fill the 64
        // bits exactly; any other number of groups is refused after the loop.
        id = (id << 16) | std::stoul(group, nullptr, 16);
    }
    if (count != 4) return std::nullopt;
    return line.substr(0, line.find_first_not_of(" \t")) + "ifid " + std::to_string(id) + ";";
}

// "pool NAME { prefix P/L LIFETIME; };" as "pool NAME { range P::1000 to P::1fff; };".
std::optional<std::string> debian_pool(const std::string& line) {
    std::istringstream words(line);
    std::string pool, name, brace, keyword, prefix;
    // Words are split at blanks only, so the braces must stand apart. Whatever follows the prefix,
    // such as the lifetime, is not carried over, and a pool spread over several lines stays as it
    // is.
    if (!(words >> pool >> name >> brace >> keyword >> prefix) || pool != "pool" || brace != "{" ||
        keyword != "prefix")
        return std::nullopt;
    const size_t slash = prefix.find('/');
    if (slash == std::string::npos) return std::nullopt;
    in6_addr low{}, high{};
    if (::inet_pton(AF_INET6, prefix.substr(0, slash).c_str(), &low) != 1) return std::nullopt;
    high = low;
    // Only the last two bytes are replaced, which gives a range of 4096 addresses. The rest of the
    // prefix text's address is kept, and its length after the slash is not used.
    low.s6_addr[14] = 0x10;
    low.s6_addr[15] = 0x00;
    high.s6_addr[14] = 0x1f;
    high.s6_addr[15] = 0xff;
    char a[INET6_ADDRSTRLEN], b[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, &low, a, sizeof a);
    ::inet_ntop(AF_INET6, &high, b, sizeof b);
    return "pool " + name + " { range " + a + " to " + b + "; };";
}

std::string translated(const std::string& text, const note_fn& note,
                       const std::function<std::optional<std::string>(const std::string&)>& rule) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // A rule returning nullopt leaves the line as it was. Each line is written back with a
        // newline, even a last one that had none.
        if (auto changed = rule(line)) {
            note("translated \"" + trimmed(line) + "\" to \"" + trimmed(*changed) + "\"");
            line = *changed;
        }
        out += line + "\n";
    }
    return out;
}

// The copy of a configuration file the Debian daemon reads: /var/run/lab-<instance>.conf.
std::string write_copy(const std::string& instance, const std::string& text, const note_fn& note) {
    sys::mkdir_p(kRunDir);
    const std::string copy = std::string(kRunDir) + "/lab-" + instance + ".conf";
    // A failed write is only told to `note`; the path is returned either way.
    if (!sys::replace_file(copy, text)) note("cannot write " + copy);
    return copy;
}

struct parsed_arguments {
    std::string conf;
    std::vector<std::string> rest;  // every other word, in order
};

parsed_arguments parse(int argc, char** argv, const std::string& default_conf) {
    parsed_arguments p{default_conf, {}};
    for (int i = 1; i < argc; ++i) {
        // The last "-c FILE" wins. A "-c" without a word after it goes to `rest` like any other
        // argument.
        if (std::strcmp(argv[i], "-c") == 0 && i + 1 < argc) {
            p.conf = argv[++i];
            continue;
        }
        p.rest.emplace_back(argv[i]);
    }
    return p;
}

// The router's IPv6 addresses, from the kernel's list; the link-local ones too, since the router
// announces its LAN's link-local address as the DNS server (dnsmasq binds each on its interface).
std::vector<std::string> listened_addresses() {
    std::vector<std::string> out;
    std::istringstream lines(sys::read_file("/proc/net/if_inet6").value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string hex, index, length, scope;
        // The kernel writes the address as 32 hexadecimal digits without colons. The length test
        // guarantees the sixteen pairs read below.
        if (!(words >> hex >> index >> length >> scope) || hex.size() != 32) continue;
        in6_addr address{};
        for (size_t i = 0; i < 16; ++i) address.s6_addr[i] = std::stoul(hex.substr(2 * i, 2), nullptr, 16);
        char text[INET6_ADDRSTRLEN];
        if (::inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr) out.emplace_back(text);
    }
    return out;
}

// "forwarder A port P" as dnsmasq's upstream server, "dnshj NAME ADDRESS" as its address record.
std::optional<std::string> dnsmasq_option(const std::string& line) {
    std::istringstream words(line);
    std::string keyword, first, second, third;
    // Words that are missing stay empty, so testing the last one needed shows whether the line is
    // complete. "forwarder A port 53" becomes "--server=A#53".
    words >> keyword >> first >> second >> third;
    if (keyword == "forwarder" && second == "port" && !third.empty())
        return "--server=" + first + "#" + third;
    if (keyword == "dnshj" && !second.empty()) return "--host-record=" + first + "," + second;
    return std::nullopt;
}

}  // namespace

std::string translate_client_conf(const std::string& text, bool add_script, const note_fn& note) {
    std::string out = translated(text, note, debian_ifid);
    // A script already named anywhere in the text is kept, and nothing is added.
    if (!add_script || out.find("script ") != std::string::npos) return out;
    // The statement goes in just before the first "};", so it belongs to the block that closes
    // first. Without such an end the text is returned unchanged.
    const size_t end = out.find("};");
    if (end == std::string::npos) return out;
    note(std::string("the copy names the event script ") + kEventScript);
    return out.insert(end, std::string("\tscript \"") + kEventScript + "\";\n");
}

std::string translate_server_conf(const std::string& text, const note_fn& note) {
    return translated(text, note, debian_pool);
}

std::vector<std::string> dhcp6c_arguments(const std::string& instance, int argc, char** argv,
                                          const note_fn& note) {
    const parsed_arguments p = parse(argc, argv, "/etc/wide-dhcpv6/dhcp6c.conf");
    const std::string text = sys::read_file(p.conf).value_or("");
    // Any instance name but "dhcp6c" counts as information-only.
    const bool information_only = instance != "dhcp6c";
    std::vector<std::string> words{
        "-c", write_copy(instance, translate_client_conf(text, information_only, note), note), "-p",
        std::string(kRunDir) + "/" + instance + ".pid"};
    // Copied anew at each start, before the client runs, so it uses the board's identity. Without
    // the board's file, nothing in Debian's directory is touched.
    if (auto identity = sys::read_file("/var/dhcp6c_duid")) {
        sys::mkdir_p(kDebianIdentityDir);
        sys::replace_file(std::string(kDebianIdentityDir) + "/dhcp6c_duid", *identity);
    }
    // The remaining words keep their order behind the options, which leaves a trailing interface
    // name last.
    words.insert(words.end(), p.rest.begin(), p.rest.end());
    return words;
}

std::vector<std::string> dhcp6s_arguments(int argc, char** argv, const note_fn& note) {
    const parsed_arguments p = parse(argc, argv, "/etc/wide-dhcpv6/dhcp6s.conf");
    const std::string text = sys::read_file(p.conf).value_or("");
    sys::mkdir_p(kDebianIdentityDir);
    std::vector<std::string> words{"-c", write_copy("dhcp6s", translate_server_conf(text, note), note)};
    words.insert(words.end(), p.rest.begin(), p.rest.end());
    return words;
}

std::vector<std::string> totd_arguments(int argc, char** argv, const note_fn& note) {
    std::string conf = "/etc/totd.conf";
    // The bound keeps a final "-c" from reading past the words. Other words, such as -6 and -no4,
    // have no effect here.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-c") == 0) conf = argv[i + 1];
    // The machine's own dnsmasq configuration, resolv.conf and hosts file are shut out, so the
    // answers depend on the totd file alone. --bind-dynamic binds the listed addresses instead of
    // the wildcard one.
    std::vector<std::string> words{"--conf-file=/dev/null",
                                   "--user=root",
                                   "--group=root",
                                   "--no-resolv",
                                   "--no-hosts",
                                   "--bind-dynamic",
                                   "--pid-file=/var/run/totd.pid"};
    std::vector<std::string> addresses = listened_addresses();
    // Without an address of its own dnsmasq would take every interface, the relay's IPv4 port too.
    if (addresses.empty()) addresses.emplace_back("::1");
    for (const std::string& address : addresses) words.push_back("--listen-address=" + address);
    std::istringstream lines(sys::read_file(conf).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        // Blank lines and comments give no option either, so they are reported as left out too.
        if (auto option = dnsmasq_option(line))
            words.push_back(*option);
        else
            note("line \"" + line + "\" of " + conf + " left out");
    }
    return words;
}

std::string hex_bytes(const std::string& data) {
    std::string out;
    // Room for a blank, two digits and the terminating zero. The bytes are read as unsigned char
    // because a negative char would print as more than two digits. A newline followed by "1" gives
    // "0a 31".
    char pair[4];
    for (unsigned char c : data) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02x" : " %02x", c);
        out += pair;
    }
    return out;
}

}  // namespace standin_ipv6
