/*
 * Builds a proftpd configuration and password file out of bftpd's two files and has proftpd check
 * the result. bftpd_arguments drives it: it reads both files, and translate parses them into
 * server_rules and account, then renders those as text. Parsing comes wholly before rendering, and
 * a refusal of either input ends the run before a file is written. The character checks made while
 * parsing are what let the rendering paste values into proftpd's syntax unescaped. File names in
 * the rendered text must match those bftpd_arguments writes; both are built from kRunDir and the
 * instance name.
 */
#include "lab/tools/standin_ftp.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "common/sys/sys.h"

namespace standin_ftp {
namespace {

constexpr const char* kConf = "/etc/bftpd.conf";
constexpr const char* kAccounts = "/etc/ftpdpassword";
constexpr const char* kProftpd = "/lab/host/proftpd";
constexpr const char* kRunDir = "/var/run/";
constexpr const char* kLanBridge = "group1";
// proftpd's own account for the daemon and the guests; both act as root, as bftpd does on the board.
constexpr const char* kGuestAccount = "ftp";

// The path is relative to the guest root: guest_block puts the root's real path in front of it.
struct directory_rules {
    std::string path;
    std::vector<std::string> denied;
};

// `present` tells a missing section from an empty one. `root` stays empty until ROOTDIR sets it or
// parse_conf fills in "/" for a section without one.
struct guest_rules {
    bool present = false;
    std::string root;
    std::vector<std::string> denied;
    std::vector<directory_rules> directories;
};

// Numbers stay as text because they are only checked for digits and copied into proftpd's file.
// The initial values stand for keys the file leaves out; an empty `user_limit` means no MaxClients
// line.
struct server_rules {
    std::string port = "21";
    bool deny_login = false;
    std::string hello = "bftpd";
    std::string control_timeout = "300";
    std::string data_timeout = "30";
    std::string user_limit;
    std::vector<std::string> denied;
    guest_rules guest;
};

struct account {
    std::string user;
    std::string password;
    std::string root;
};

// The carriage return counts as blank, so lines ending in CR LF parse like the others.
std::string trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return "";
    return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

// An empty string fails, so callers need no check of their own against an empty key, number, path
// or greeting.
bool all_of(std::string_view s, const char* allowed) {
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr const char* kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
constexpr const char* kDigits = "0123456789";

// KEY="VALUE" with nothing else on the line.
bool assignment(const std::string& line, std::string& key, std::string& value) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !all_of(line.substr(0, eq), kUpper)) return false;
    const std::string rest = line.substr(eq + 1);
    // A single quote character would be front and back at once, hence the minimum of two.
    // PORT="21" leaves four characters here and yields 21.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
    value = rest.substr(1, rest.size() - 2);
    // A quote inside the value would close the quoted string early where the value is written
    // between quotes again.
    if (value.find('"') != std::string::npos) return false;
    key = line.substr(0, eq);
    return true;
}

// A plain absolute path of the FTP tree: no "..", no blanks or characters proftpd's syntax would take.
bool plain_path(std::string_view path) {
    return path.starts_with('/') && path.find("..") == std::string_view::npos &&
           all_of(path, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/_.-");
}

// ALLOWCOMMAND_X="yes|no": X added to `denied` for "no".
bool command_rule(const std::string& key, const std::string& value, std::vector<std::string>& denied) {
    constexpr std::string_view prefix = "ALLOWCOMMAND_";
    // The key has passed assignment, so what follows the prefix is capitals and underscores only
    // and can go into a <Limit> line as it is. ALLOWCOMMAND_DELE="no" adds DELE; the bare prefix
    // is refused.
    if (!key.starts_with(prefix) || key.size() == prefix.size()) return false;
    if (value == "no") denied.push_back(key.substr(prefix.size()));
    return value == "yes" || value == "no";
}

bool number(const std::string& value, std::string& into) {
    // Six digits at most: 999999 passes and 1000000 does not. `into` keeps its earlier value on
    // refusal.
    if (!all_of(value, kDigits) || value.size() > 6) return false;
    into = value;
    return true;
}

// Some values are stored before they are checked. That holds only because a false result makes
// parse_conf drop the whole server_rules. A repeated key overwrites the earlier value, and an
// unknown key ends in command_rule, which refuses it.
bool global_rule(const std::string& key, const std::string& value, server_rules& rules) {
    if (key == "PORT") return number(value, rules.port);
    if (key == "DENY_LOGIN") {
        rules.deny_login = value == "yes";
        return value == "yes" || value == "no";
    }
    if (key == "HELLO_STRING") {
        rules.hello = value;
        return all_of(value, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,-_");
    }
    // Checked but not kept: the account's root comes from the account file, and the buffer size
    // has no counterpart in the rendered text.
    if (key == "ROOTDIR") return plain_path(value);
    if (key == "XFER_BUFSIZE") return all_of(value, kDigits);
    if (key == "CONTROL_TIMEOUT") return number(value, rules.control_timeout);
    if (key == "DATA_TIMEOUT") return number(value, rules.data_timeout);
    if (key == "USERLIMIT_GLOBAL") return number(value, rules.user_limit);
    return command_rule(key, value, rules.denied);
}

bool guest_rule(const std::string& key, const std::string& value, guest_rules& guest) {
    // A guest section is accepted only with "yes" here; "no" fails the whole file.
    if (key == "ANONYMOUS_USER") return value == "yes";
    if (key == "ROOTDIR") {
        guest.root = value;
        return plain_path(value);
    }
    return command_rule(key, value, guest.denied);
}

// `directory "PATH" {`: the path, or nothing for a line of another form.
std::optional<std::string> directory_header(const std::string& line) {
    constexpr std::string_view head = "directory \"";
    constexpr std::string_view tail = "\" {";
    // Head and tail must not share the quote. The 13 characters of `directory " {` match both, yet
    // 11 + 3 are needed, and the length computed below would wrap around.
    if (!line.starts_with(head) || !line.ends_with(tail) || line.size() < head.size() + tail.size())
        return std::nullopt;
    std::string path = line.substr(head.size(), line.size() - head.size() - tail.size());
    if (!plain_path(path)) return std::nullopt;
    return path;
}

// The parser's place in the file. A directory section lies only inside the guest section, and the
// top level takes no assignments.
enum class level { top, global, guest, directory };

std::optional<server_rules> parse_conf(const std::string& text, const note_fn& note) {
    server_rules rules;
    level at = level::top;
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Blank and comment lines count too, so the number told to `note` is the one an editor
        // shows.
        ++number;
        const std::string line = trimmed(raw);
        const std::string where = std::string(kConf) + " line " + std::to_string(number) + ": ";
        std::string key, value;
        if (line.empty() || line.starts_with('#')) continue;
        // A global section may appear again and adds to the same rules. A second guest section
        // matches no branch and ends in the refusal at the bottom.
        if (at == level::top && line == "global {") {
            at = level::global;
        } else if (at == level::top && line == "user anonymous {" && !rules.guest.present) {
            at = level::guest;
            rules.guest.present = true;
        } else if (at == level::guest && directory_header(line)) {
            rules.guest.directories.push_back({*directory_header(line), {}});
            at = level::directory;
        } else if (line == "}" && at != level::top) {
            // Closes one level only: a directory section returns to the guest section around it,
            // the other two to the top.
            at = at == level::directory ? level::guest : level::top;
        } else if (at != level::top && assignment(line, key, value)) {
            // The directory level is entered only after its entry is pushed, so back() is the
            // section now open.
            const bool taken = at == level::global ? global_rule(key, value, rules)
                               : at == level::guest
                                   ? guest_rule(key, value, rules.guest)
                                   : command_rule(key, value, rules.guest.directories.back().denied);
            if (!taken) {
                note(where + "refused \"" + line + "\"");
                return std::nullopt;
            }
        } else {
            note(where + "not of bftpd's form: \"" + line + "\"");
            return std::nullopt;
        }
    }
    if (at != level::top) {
        note(std::string(kConf) + ": a section is not closed");
        return std::nullopt;
    }
    if (rules.guest.present && rules.guest.root.empty()) rules.guest.root = "/";
    return rules;
}

// "USER\x01PASSWORD\x01ftp\x01ROOT\x01\n", one line.
std::optional<account> parse_account(const std::string& text, const note_fn& note) {
    std::vector<std::string> fields;
    std::istringstream in(text);
    // Splitting at \x01 turns a well-formed line into five fields, the last being just the
    // newline. A second account would make that field "\n" plus its user name, and a missing
    // newline would leave four fields; both are refused.
    for (std::string field; std::getline(in, field, '\x01');) fields.push_back(field);
    // The user name and root admit no colon or newline, which would split the passwd line made
    // from them. The names root and ftp are taken by lines passwd_lines writes itself, and
    // anonymous is the guest's alias.
    const bool shaped =
        fields.size() == 5 && fields[4] == "\n" && fields[2] == "ftp" &&
        all_of(fields[0], "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") &&
        fields[0] != kGuestAccount && fields[0] != "anonymous" && fields[0] != "root" &&
        fields[1].find('\n') == std::string::npos && plain_path(fields[3]);
    if (!shaped) {
        note(std::string(kAccounts) + ": not one account line of bftpd's form");
        return std::nullopt;
    }
    return account{fields[0], fields[1], fields[3]};
}

std::string limit_block(const std::vector<std::string>& commands, const std::string& indent) {
    // No denied command means no block at all. For DELE and RMD the opening line reads "<Limit
    // DELE RMD>".
    if (commands.empty()) return "";
    std::string out = indent + "<Limit";
    for (const std::string& c : commands) out += " " + c;
    return out + ">\n" + indent + "  DenyAll\n" + indent + "</Limit>\n";
}

// Guests of the side that asks the password do not log in; "side" is the LAN's networks or the rest.
std::string guest_login_limit(const options& opts, const std::vector<std::string>& lan) {
    std::string out = "  <Limit LOGIN>\n";
    // guest_block calls this only when exactly one side asks the password. For the LAN it is
    // enough to deny the LAN's networks. For the WAN everything is denied but the LAN, and with
    // "allow,deny" proftpd looks at the Allow lines first, so a LAN match wins over "Deny from
    // all".
    if (opts.lan_password) {
        for (const std::string& net : lan) out += "    Deny from " + net + "\n";
    } else {
        out += "    Order allow,deny\n";
        for (const std::string& net : lan) out += "    Allow from " + net + "\n";
        out += "    Deny from all\n";
    }
    return out + "  </Limit>\n";
}

std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    // A path that cannot be resolved is used as written. "/" becomes empty because each directory
    // path begins with a slash: "" + "/usb" gives "/usb", not "//usb".
    const std::string resolved = ::realpath(path.c_str(), real) != nullptr ? real : path;
    return resolved == "/" ? "" : resolved;
}

std::string guest_block(const guest_rules& guest, const options& opts, const std::vector<std::string>& lan) {
    // With the password asked on both sides no guest can log in, so the whole section goes.
    if (!guest.present || (opts.lan_password && opts.wan_password)) return "";
    std::string out = "<Anonymous " + guest.root + ">\n";
    out += "  User " + std::string(kGuestAccount) + "\n  Group " + kGuestAccount + "\n";
    out += "  UserAlias anonymous " + std::string(kGuestAccount) + "\n  AnonRequirePassword off\n";
    if (opts.lan_password || opts.wan_password) out += guest_login_limit(opts, lan);
    out += limit_block(guest.denied, "  ");
    // proftpd matches a directory block by the real path: /mnt is a link to /tmp/mnt.
    const std::string root = real_path(guest.root);
    for (const directory_rules& d : guest.directories) {
        out += "  <Directory " + root + d.path + ">\n";
        out += limit_block(d.denied, "    ");
        out += "  </Directory>\n";
    }
    return out + "</Anonymous>\n";
}

std::string server_block(const server_rules& rules, const account& acct, const std::string& name) {
    // The prefix of each file this instance uses, which keeps the files of two instances apart.
    const std::string run = kRunDir + name;
    std::string out = "# Made by the lab's " + name + " stand-in from " + kConf + " and " + kAccounts + ".\n";
    // Every IPv4 address; the router's host name resolves to none.
    out += "ServerType standalone\nDefaultServer on\nUseIPv6 off\nDefaultAddress 0.0.0.0\n";
    out += "ServerName \"" + rules.hello + "\"\nServerIdent on \"" + rules.hello + "\"\n";
    out += "Port " + rules.port + "\n";
    if (!rules.user_limit.empty()) out += "MaxClients " + rules.user_limit + "\n";
    out += "User root\nGroup root\n";
    out += "PidFile " + run + ".pid\nScoreboardFile " + run + ".scoreboard\nSystemLog " + run + ".log\n";
    out += "WtmpLog off\nUseReverseDNS off\nAuthPAM off\nDelayEngine off\n";
    out += "<IfModule mod_cap.c>\n  CapabilitiesEngine off\n</IfModule>\n";
    out += "<IfModule mod_lang.c>\n  LangEngine off\n</IfModule>\n";
    // These two files are the only source of accounts, PAM being off. bftpd_arguments writes them
    // under the same names.
    out += "AuthOrder mod_auth_file.c\nAuthUserFile " + run + ".passwd\nAuthGroupFile " + run + ".group\n";
    // The account has user id 0, which proftpd turns away unless RootLogin is on. The shell check
    // is off because the guest's /bin/false is not normally a listed shell.
    out += "RequireValidShell off\nRootLogin on\nAllowOverwrite on\n";
    out += "TimeoutIdle " + rules.control_timeout + "\nTimeoutStalled " + rules.data_timeout + "\n";
    out += "DefaultRoot " + acct.root + "\n";
    // Denying LOGIN for the whole server is how DENY_LOGIN="yes" is expressed; the listener itself
    // still starts.
    if (rules.deny_login) out += limit_block({"LOGIN"}, "");
    return out + limit_block(rules.denied, "");
}

// The account's line and the guest's for proftpd's own files; the password only as its hash.
std::string passwd_lines(const account& acct, const std::string& root) {
    // "$6$" picks SHA-512 in crypt. Twelve random bytes give twelve salt characters, and as 256 is
    // a multiple of 64 the remainder favours none of them.
    std::string salt = "$6$";
    unsigned char bytes[12];
    if (std::FILE* random = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(bytes, 1, sizeof bytes, random) == sizeof bytes)
            for (unsigned char b : bytes)
                salt += "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[b % 64];
        std::fclose(random);
    }
    const char* hash = ::crypt(acct.password.c_str(), salt.c_str());
    // "!" is no possible hash, so no password matches root, the guest, or an account whose hashing
    // failed. Guests enter through the <Anonymous> section, which asks for none.
    return "root:!:0:0::/:/bin/false\n" + acct.user + ":" + (hash != nullptr ? hash : "!") +
           ":0:0::" + acct.root + ":/bin/sh\n" + kGuestAccount + ":!:0:0::" + root + ":/bin/false\n";
}

// The IPv4 networks of the router's LAN bridge, "ADDRESS/BITS".
std::vector<std::string> lan_networks() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs gives one entry per address and may leave the address null, so that test must
        // come before the family is read.
        if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr || a->ifa_addr->sa_family != AF_INET ||
            std::string_view(a->ifa_name) != kLanBridge)
            continue;
        // In host order the mask's set bits are the prefix length: 0xffffff00 gives 24. The mask
        // goes back to network order to clear the host part of the address.
        const uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        in_addr net = reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
        net.s_addr &= htonl(mask);
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &net, text, sizeof text);
        out.push_back(std::string(text) + "/" + std::to_string(std::popcount(mask)));
    }
    ::freeifaddrs(list);
    return out;
}

bool write_file(const std::string& path, const std::string& text, mode_t mode) {
    // Opening for writing keeps the mode of a file that exists, and the umask trims that of a new
    // one. The mode is therefore set explicitly, before any content is written.
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    ::fchmod(::fileno(f), mode);
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also reports a
    // failure to flush buffered data.
    return std::fclose(f) == 0 && written;
}

// A missing file gives nullopt and an empty one "", which the parsers then judge.
std::optional<std::string> read_text(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// `proftpd -t -c FILE`: whether proftpd takes the file.
bool proftpd_takes(const std::string& conf) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Its verdict is the status; its words would land on the caller's console.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        const char* args[] = {kProftpd, "-t", "-c", conf.c_str(), nullptr};
        ::execv(kProftpd, const_cast<char**>(args));
        ::_exit(127);
    }
    int status = 0;
    // A failed fork, a death by signal and the 127 of a failed exec all count as a refusal.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

options parse_options(int argc, char** argv) {
    options opts;
    for (int i = 1; i < argc; ++i) {
        // Other words are passed over, -P and its number included: the port is taken from PORT in
        // the configuration.
        const std::string_view a = argv[i];
        opts.lan_password |= a == "-L";
        opts.wan_password |= a == "-W";
        opts.ipv6 |= a == "-6";
    }
    return opts;
}

std::optional<translation> translate(const std::string& bftpd_conf, const std::string& account_file,
                                     const options& opts, const std::vector<std::string>& lan_networks,
                                     const std::string& name, const note_fn& note) {
    // Both files are parsed before either result is tested, so one start reports the faults of
    // both.
    const std::optional<server_rules> rules = parse_conf(bftpd_conf, note);
    const std::optional<account> acct = parse_account(account_file, note);
    if (!rules || !acct) return std::nullopt;
    return translation{server_block(*rules, *acct, name) + guest_block(rules->guest, opts, lan_networks),
                       passwd_lines(*acct, rules->guest.root.empty() ? "/" : rules->guest.root)};
}

std::optional<std::vector<std::string>> bftpd_arguments(const std::string& name, int argc, char** argv,
                                                        const note_fn& note) {
    const std::optional<std::string> conf_text = read_text(kConf);
    const std::optional<std::string> account_text = read_text(kAccounts);
    if (!conf_text || !account_text) {
        // When both files are missing, the configuration is the one named.
        note(std::string("no ") + (conf_text ? kAccounts : kConf) + ": not served");
        return std::nullopt;
    }
    const std::optional<translation> t =
        translate(*conf_text, *account_text, parse_options(argc, argv), lan_networks(), name, note);
    if (!t) return std::nullopt;
    const std::string run = kRunDir + name;
    // All three files must be in place before the check, since the configuration names the other
    // two. The password file holds the hash, hence 0600. Files already written stay behind when a
    // later step fails.
    if (!write_file(run + ".passwd", t->passwd, 0600) ||
        !write_file(run + ".group", "root:x:0:\nftp:x:0:\n", 0644) ||
        !write_file(run + ".proftpd.conf", t->proftpd_conf, 0644)) {
        note("cannot write " + run + ".*");
        return std::nullopt;
    }
    if (!proftpd_takes(run + ".proftpd.conf")) {
        note("proftpd -t refuses " + run + ".proftpd.conf");
        return std::nullopt;
    }
    note("the board's files translated to " + run + ".proftpd.conf, which proftpd -t takes");
    return std::vector<std::string>{"-c", run + ".proftpd.conf"};
}

}  // namespace standin_ftp
