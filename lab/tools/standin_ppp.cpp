/*
 * Parses pppd-style option words into one ppp_options record, holds a TUN device up as ppp<unit>,
 * and runs the up and down scripts around a wait that signals end. Command line and options files
 * share one word parser, which recurses for nested files; a refused word ends the process at once.
 * Signal handlers set global flags, which the link code tests between sleeps. The L2TP entry
 * checks its configuration format, then forks a child that enters the same link code with user and
 * password preset. The starter loop reruns a stored command line after its process ends.
 */
#include "lab/tools/standin_ppp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kPppLog = "/lab/log/pppd";
constexpr int kOptionError = 2;  // pppd's exit status for a bad option

// Opens the log anew for each line and appends text and newline in one write, so lines from
// several processes land one after the other. A failed open or write is dropped: the link goes on
// without its log.
void note(const std::string& line) {
    int fd = ::open(kPppLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

// Leaves by _exit, so callers need no error path. Exit handlers and stdio flushing are skipped,
// but stderr is unbuffered and the message is out by then.
[[noreturn]] void option_error(const std::string& message) {
    std::fprintf(stderr, "pppd: %s\n", message.c_str());
    note("refused: " + message);
    ::_exit(kOptionError);
}

// POSIX cksum's CRC, so that a scenario can check the password that arrived with `cksum` alone.
uint32_t posix_cksum(const std::string& data) {
    uint32_t crc = 0;
    auto feed = [&crc](uint8_t byte) {
        // The byte enters at the top of the register and the loop shifts towards the high end, so
        // bits are taken most significant first.
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    };
    for (char c : data) feed(static_cast<uint8_t>(c));
    // The length follows the data, lowest byte first and without leading zeros: 300 bytes feed
    // 0x2c, then 0x01. Empty input feeds nothing and gives ~0, 4294967295.
    for (size_t len = data.size(); len != 0; len >>= 8) feed(static_cast<uint8_t>(len & 0xff));
    return ~crc;
}

// The words of an options file as pppd reads them: blanks and newlines separate, '#' starts a
// comment, double or single quotes group, a backslash escapes the next character (a line break
// after it is dropped).
std::vector<std::string> option_file_words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        // Reached at the start of a word alone; inside one the inner loop takes '#' as an ordinary
        // character, so a#b stays one word.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        std::string word;
        char quote = 0;
        for (; i < text.size(); ++i) {
            c = text[i];
            if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) break;
            // Tested before the quotes, so an escape works inside both kinds and an escaped quote
            // neither opens nor closes. A backslash that is the last character of the text falls
            // through and is kept.
            if (c == '\\' && i + 1 < text.size()) {
                ++i;
                if (text[i] != '\n') word += text[i];
                continue;
            }
            // Just the quote that opened the group closes it; the other kind is plain text there,
            // so "it's" gives it's.
            if (quote != 0 && c == quote) {
                quote = 0;
                continue;
            }
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = c;
                continue;
            }
            word += c;
        }
        if (quote != 0) option_error("unterminated quoted string in options file");
        // An empty pair of quotes still pushes a word, the empty one, so an option can be given an
        // empty value.
        words.push_back(word);
    }
    return words;
}

// Filled word by word, a later value replacing an earlier one, apart from the device, which
// follows its plugin's rule. Unit -1 means none was given, which run_link refuses; password is
// optional so that an empty password differs from a missing one.
struct ppp_options {
    int unit = -1;
    std::string ipparam;
    std::string user;
    std::optional<std::string> password;
    std::string local;
    std::string plugin;
    std::string device;
    std::string service;
    std::string demand_file;
    bool nodetach = false;
    bool demand = false;
    bool usepeerdns = false;
    bool no_ipv4 = false;  // "-ip": the link carries IPv6 only
    std::string ip_up = "/etc/ppp/ip-up";
    std::string ip_down = "/etc/ppp/ip-down";
};

// Options of this board's pppd with the number of values each takes. A plugin adds its own.
const std::map<std::string, int> kOptions = {
    {"unit", 1},
    {"ipparam", 1},
    {"info_file", 1},
    {"lcp_file", 1},
    {"pppd_fail", 1},
    {"demand_file", 1},
    {"plugin", 1},
    {"user", 1},
    {"password", 1},
    {"file", 1},
    {"mru", 1},
    {"mtu", 1},
    {"+ipv6", 0},
    {"-ip", 0},
    {"logfile", 1},
    {"debug", 0},
    {"nodetach", 0},
    {"nodefaultroute", 0},
    {"defaultroute", 0},
    {"usepeerdns", 0},
    {"maxfail", 1},
    {"idle", 1},
    {"demand", 0},
    {"persist", 0},
    {"lcp-echo-failure", 1},
    {"lcp-echo-interval", 1},
    {"connect", 1},
    {"ip-up-script", 1},
    {"ip-down-script", 1},
    {"ipcp-accept-remote", 0},
    {"ipcp-accept-local", 0},
    {"noipdefault", 0},
    {"novj", 0},
    {"noccp", 0},
    {"noaccomp", 0},
    {"nopcomp", 0},
};

// Takes one or more decimal digits and nothing else: "007" passes, "" and "-1" do not. It also
// picks the process directories out of /proc.
bool is_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Declared ahead because the two call each other: a "file" option leads to read_options_file,
// which hands that file's words back to parse_words.
void parse_words(const std::vector<std::string>& words, ppp_options& opts, int depth);

void read_options_file(const std::string& path, ppp_options& opts, int depth) {
    // Command line words have depth 0 and the words of a file one more than the place that named
    // it, so five files may nest and a sixth is refused. This also ends a file that names itself.
    if (depth > 4) option_error("options files nested too deeply");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) option_error("Can't open options file " + path + ": " + std::strerror(errno));
    // Taken from the open descriptor, so the mode checked below belongs to the very file that was
    // read.
    struct stat st {};
    ::fstat(fd, &st);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // Noted before parsing, so the mode check below applies when the password first turned up in
    // this file or in one it names. In the nested case both files' modes are checked, the inner
    // one first.
    const bool had_password = opts.password.has_value();
    parse_words(option_file_words(text), opts, depth + 1);
    // Stricter than pppd, which reads any file it may: a password must sit in an owner-only file.
    if (!had_password && opts.password && (st.st_mode & 077) != 0)
        option_error(path + ": holds a password but is readable by others");
}

// A word that is no option: a plugin's device or VC, or the local:remote addresses.
void take_plain_word(const std::string& word, ppp_options& opts) {
    // Relies on the plugin seen so far, so the plugin option must come before its device. The word
    // must name an existing network interface, and just the first one is taken.
    if (opts.plugin == "/lib/rp-pppoe.so" && opts.device.empty() &&
        ::access(("/sys/class/net/" + word).c_str(), F_OK) == 0) {
        opts.device = word;
        return;
    }
    if (opts.plugin == "pppoa" &&
        (word == "llc-encaps" || word == "vc-encaps" || word.find('.') != std::string::npos)) {
        // The words of this plugin are gathered in order with a blank between: 0.33 and then
        // llc-encaps give "0.33 llc-encaps".
        opts.device += (opts.device.empty() ? "" : " ") + word;
        return;
    }
    const size_t colon = word.find(':');
    if (colon != std::string::npos) {
        in_addr address{};
        const std::string local = word.substr(0, colon);
        // Just the part before the colon is checked and kept. An empty one, as in a word starting
        // with a colon, passes and leaves run_link to derive the local address from the unit.
        if (local.empty() || ::inet_pton(AF_INET, local.c_str(), &address) == 1) {
            opts.local = local;
            return;
        }
    }
    option_error("unrecognized option '" + word + "'");
}

// Keeps the values the simulated link uses. Flags without a value are set in parse_words, and
// other known options pass through here without effect, apart from the number check at the end.
void take_option(const std::string& name, const std::string& value, ppp_options& opts, int depth) {
    // The file is parsed right where the option stands, so words after it override the file's
    // values, and the file's values override words before it.
    if (name == "file") return read_options_file(value, opts, depth);
    if (name == "unit") {
        if (!is_number(value)) option_error("invalid number for unit: " + value);
        opts.unit = std::atoi(value.c_str());
    } else if (name == "user") {
        opts.user = value;
    } else if (name == "password") {
        opts.password = value;
    } else if (name == "ipparam") {
        opts.ipparam = value;
    } else if (name == "plugin") {
        // Plugins are compared by name and nothing is loaded; the accepted name later decides
        // which extra options and plain words are understood.
        if (value != "/lib/rp-pppoe.so" && value != "pppoa" && value != "pptp.so")
            option_error("Couldn't load plugin " + value);
        opts.plugin = value;
    } else if (name == "demand_file") {
        opts.demand_file = value;
    } else if (name == "rp_pppoe_service") {
        opts.service = value;
    } else if (name == "ip-up-script") {
        opts.ip_up = value;
    } else if (name == "ip-down-script") {
        opts.ip_down = value;
    } else if ((name == "mru" || name == "mtu" || name == "maxfail" || name == "idle" ||
                name == "lcp-echo-failure" || name == "lcp-echo-interval") &&
               !is_number(value)) {
        // Reached when one of these holds something other than digits; a proper number matches no
        // branch and is dropped, as the TUN link has no use for it.
        option_error("invalid number for " + name + ": " + value);
    }
}

void parse_words(const std::vector<std::string>& words, ppp_options& opts, int depth) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Stays -1 for a word that is no option, which then goes to take_plain_word; 0 and 1 are
        // the number of values to consume.
        int values = -1;
        if (const auto it = kOptions.find(word); it != kOptions.end()) values = it->second;
        // A plugin's own option counts once its plugin has been read. Before that it is a plain
        // word, which take_plain_word refuses.
        if (word == "rp_pppoe_service" && opts.plugin == "/lib/rp-pppoe.so") values = 1;
        if (word == "pptp_server" && opts.plugin == "pptp.so") values = 1;
        if (values < 0) {
            take_plain_word(word, opts);
            continue;
        }
        if (values == 1 && i + 1 >= words.size()) option_error("option '" + word + "' requires an argument");
        // Stepping i over the value keeps it from being read as an option itself: in "user debug",
        // debug is the user name. The reference word still points at the option after the step.
        const std::string value = values == 1 ? words[++i] : "";
        if (word == "nodetach") opts.nodetach = true;
        if (word == "demand") opts.demand = true;
        if (word == "usepeerdns") opts.usepeerdns = true;
        if (word == "-ip") opts.no_ipv4 = true;
        take_option(word, value, opts, depth);
    }
}

// One word of a log line, quoted for a shell as the stand-in log writes them.
std::string shown_word(const std::string& word) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The last signal caught, 0 for none. It holds a single number, so a later signal replaces an
// earlier one.
volatile sig_atomic_t g_signal = 0;

void on_signal(int sig) {
    g_signal = sig;
}

// WAN 1's link monitor sends this real-time signal when the WAN cable is plugged back. Left at its
// default it would end the process; the board's pppd takes it, so the stand-in notes it and keeps
// its link.
constexpr int kCableBackSignal = 50;
// Kept apart from g_signal, so a cable signal cannot overwrite a TERM that has not been acted on
// yet.
volatile sig_atomic_t g_cable_back = 0;

void on_cable_back(int) {
    g_cable_back = 1;
}

// The default action of each of these signals would end the process before the down script had
// run; with handlers the link code decides what a signal means.
void take_signals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) ::signal(sig, on_signal);
    ::signal(kCableBackSignal, on_cable_back);
}

// Sleeps while `waiting()` holds, noting each cable-back signal. The signals stay blocked between a
// check and the sleep, so that one arriving in between still ends the sleep.
void wait_while(bool (*waiting)(), const std::string& n) {
    sigset_t handled;
    sigset_t previous;
    ::sigemptyset(&handled);
    // Must cover the same signals as take_signals: one left out here could arrive between the
    // check and the sleep and go unnoticed until the next.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, kCableBackSignal}) ::sigaddset(&handled, sig);
    ::sigprocmask(SIG_BLOCK, &handled, &previous);
    for (;;) {
        // Looked at before the end condition, so a cable signal that arrives together with the one
        // ending the wait is still logged.
        if (g_cable_back != 0) {
            g_cable_back = 0;
            note("pppd " + n + ": signal " + std::to_string(kCableBackSignal) +
                 ": the cable is back, link kept");
        }
        // Tested before the first sleep too, so a signal recorded earlier ends the wait at once.
        // sigsuspend restores the old mask and sleeps in one step, and returns after a handler has
        // run; the loop then looks at both flags again.
        if (!waiting()) break;
        ::sigsuspend(&previous);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Returns the descriptor that keeps the interface alive, or -1. The interface is not made
// persistent, so one created here vanishes when the descriptor is closed: the caller has to hold
// it for as long as the link should stand.
int open_tun(const std::string& name) {
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq req{};
    // A layer 3 device whose packets come without the extra header that TUN otherwise puts in
    // front.
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(req.ifr_name, IFNAMSIZ, "%s", name.c_str());
    if (::ioctl(fd, TUNSETIFF, &req) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The first argument must be a full path, as execv does not search PATH. The result is the raw
// wait status, not an exit code; a program that cannot be started shows as exit code 127.
int run_wait(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Done in the child, so the parent's environment stays as it was. putenv keeps the pointer
        // instead of copying, which works because env lives on in the child until execv.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A wait broken off by a signal is taken up again, so the child is reaped and the script has
    // ended before the caller goes on. The signal itself stays recorded in its flag.
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The link's addresses on ppp<unit>, replacing any it had.
void set_addresses(const std::string& ifname, const std::string& local, const std::string& remote) {
    // Needed after dial on demand, where the device still carries the provisional pair when the
    // dialled addresses are set.
    run_wait({"/sbin/ip", "addr", "flush", "dev", ifname}, {});
    run_wait({"/sbin/ip", "addr", "add", local, "peer", remote, "dev", ifname}, {});
    run_wait({"/sbin/ip", "link", "set", ifname, "up"}, {});
}

// SIGHUP is left out because its meaning depends on the phase: it ends a link that is up, which
// those waits test themselves, but leaves one waiting for demand armed.
bool stopping() {
    return g_signal == SIGTERM || g_signal == SIGINT;
}

// Dial on demand: ppp<unit> stands with provisional addresses, which go to the demand file and are
// reported with "rc wan demand_up N"; SIGUSR1 (traffic, on the board) dials. false when stopped first.
bool wait_for_demand(const ppp_options& opts, const std::string& n, const std::string& ifname) {
    const std::string local = "10.112.112.112";
    // The remainder keeps the last byte between 113 and 212: unit 7 gives 120, unit 250 gives 163.
    const std::string remote = "10.112.112." + std::to_string(113 + opts.unit % 100);
    set_addresses(ifname, local, remote);
    if (!opts.demand_file.empty()) {
        const std::string text = "local " + local + "\nremote " + remote + "\n";
        int fd = ::open(opts.demand_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t wrote = ::write(fd, text.data(), text.size());
            (void)wrote;
            ::close(fd);
        }
        // Runs after the file is written and closed, so what rc starts can already read the
        // addresses there. Without a demand file nothing is reported.
        run_wait({"/usr/sbin/rc", "wan", "demand_up", opts.ipparam}, {});
    }
    note("pppd " + n + ": armed on demand on " + ifname);
    // g_signal is not cleared first, so a SIGUSR1 that came while rc was running dials at once
    // instead of being lost.
    wait_while([] { return g_signal != SIGUSR1 && !stopping(); }, n);
    if (stopping()) return false;
    note("pppd " + n + ": SIGUSR1: dialling");
    return true;
}

// An IPv6-only link ("-ip +ipv6"): ppp<unit> gets link-local addresses, as IPV6CP's interface
// identifiers give them, and pppd runs /etc/ppp/ipv6-up and, at the end, ipv6-down.
int run_ipv6_link(const ppp_options& opts, const std::string& n, const std::string& ifname, int tun) {
    // The unit goes in as a group of its own, which keeps the links apart: for unit 3 the local
    // address ends in 3:2 and the remote one in 3:1.
    const std::string local = "fe80::" + n + ":2";
    const std::string remote = "fe80::" + n + ":1";
    run_wait({"/sbin/ip", "link", "set", ifname, "up"}, {});
    // nodad skips duplicate address detection, so the address is not still tentative when ipv6-up
    // runs.
    run_wait({"/sbin/ip", "-6", "addr", "add", local, "peer", remote, "dev", ifname, "nodad"}, {});
    const std::vector<std::string> env = {"IFNAME=" + ifname, "LLLOCAL=" + local, "LLREMOTE=" + remote,
                                          "PPPD_PID=" + std::to_string(::getpid())};
    // The argument order pppd gives its scripts: interface, tty, speed, local, remote, ipparam.
    // With no serial line behind the link, tty is empty and speed 0.
    const std::vector<std::string> script_args = {ifname, "", "0", local, remote, opts.ipparam};
    std::vector<std::string> up = {"/etc/ppp/ipv6-up"};
    up.insert(up.end(), script_args.begin(), script_args.end());
    note("pppd " + n + ": IPv6 link up on " + ifname + ", /etc/ppp/ipv6-up");
    // Cleared before the script starts and not after it, so a TERM or HUP that arrives while the
    // script runs still ends the wait that follows.
    g_signal = 0;
    run_wait(up, env);
    wait_while([] { return !stopping() && g_signal != SIGHUP; }, n);
    std::vector<std::string> down = {"/etc/ppp/ipv6-down"};
    down.insert(down.end(), script_args.begin(), script_args.end());
    note("pppd " + n + ": IPv6 link down, /etc/ppp/ipv6-down");
    // Gets the same arguments and environment as the up script, and runs before tun is closed, so
    // the interface still exists while it works.
    run_wait(down, env);
    ::close(tun);
    return 0;
}

// pppd's part after its options: the link on ppp<unit> until TERM. `opts` may come filled in by a
// caller that gives the user name and password another way (openl2tpd).
int run_link(ppp_options& opts, const std::vector<std::string>& words) {
    // The words add to what the caller preset and may override it.
    parse_words(words, opts, 0);
    // The option checks come before the fork below, so a refusal is the exit status of the process
    // that was started, not of a child in the background.
    if (opts.unit < 0) option_error("no unit");
    if (opts.user.empty()) option_error("no user name");
    if (opts.plugin == "/lib/rp-pppoe.so" && opts.device.empty())
        option_error("rp-pppoe: no Ethernet interface");
    const std::string n = std::to_string(opts.unit);
    // The log gets the password's checksum and length, not its text. An empty password shows as
    // "password cksum 4294967295 0", which differs from "no password".
    note("pppd " + n + ": user " + shown_word(opts.user) +
         (opts.service.empty() ? "" : " service " + shown_word(opts.service)) + " device " +
         shown_word(opts.device) +
         (opts.password ? " password cksum " + std::to_string(posix_cksum(*opts.password)) + " " +
                              std::to_string(opts.password->size())
                        : " no password"));
    note("# pppd: the lab's kernel has no PPP: the link is simulated on a TUN device");
    // The parent returns 0 before the device exists, and the child carries the link. PPPD_PID is
    // taken further down, after the fork, so the scripts get the pid of the process to signal.
    if (!opts.nodetach && ::fork() != 0) return 0;
    take_signals();
    const std::string ifname = "ppp" + n;
    const int tun = open_tun(ifname);
    if (tun < 0) {
        note("pppd " + n + ": cannot make " + ifname);
        return 1;
    }
    // Decided before the demand test, so "demand" has no effect on an IPv6-only link.
    if (opts.no_ipv4) return run_ipv6_link(opts, n, ifname, tun);
    // A stop while still armed ends here: ip-up has not run, so ip-down is not run either. Closing
    // the descriptor removes the device.
    if (opts.demand && !wait_for_demand(opts, n, ifname)) {
        ::close(tun);
        return 0;
    }
    // The unit is the third byte of both addresses, which gives each WAN its own pair; a local
    // address from the options replaces the local side alone.
    const std::string local = opts.local.empty() ? "10.64." + n + ".2" : opts.local;
    const std::string remote = "10.64." + n + ".1";
    set_addresses(ifname, local, remote);
    std::vector<std::string> env = {"IFNAME=" + ifname, "IPLOCAL=" + local, "IPREMOTE=" + remote,
                                    "PPPD_PID=" + std::to_string(::getpid())};
    // Scripts find the peer's name server in DNS1, which is set when usepeerdns asked for it.
    if (opts.usepeerdns) env.push_back("DNS1=100.64.0.1");
    const std::vector<std::string> script_args = {ifname, "", "0", local, remote, opts.ipparam};
    std::vector<std::string> up = {opts.ip_up};
    up.insert(up.end(), script_args.begin(), script_args.end());
    note("pppd " + n + ": link up on " + ifname + ", " + opts.ip_up);
    // A signal caught while ip-up runs must survive until the wait below, so the flag is cleared
    // before the script and not after it.
    g_signal = 0;
    run_wait(up, env);
    wait_while([] { return !stopping() && g_signal != SIGHUP; }, n);
    std::vector<std::string> down = {opts.ip_down};
    down.insert(down.end(), script_args.begin(), script_args.end());
    note("pppd " + n + ": link down, " + opts.ip_down);
    // The device is still there while ip-down runs, as tun is closed afterwards.
    run_wait(down, env);
    ::close(tun);
    return 0;
}

}  // namespace

// The arguments were already split and unquoted by whoever started the program, so they skip
// option_file_words and go to the parser as they are.
int run_pppd(int argc, char** argv) {
    ppp_options opts;
    return run_link(opts, std::vector<std::string>(argv + 1, argv + argc));
}

namespace {

// Whether a process of this name runs (a pppd that went to the background is still the WAN's).
bool process_runs(const std::string& name) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        // Processes are the entries of /proc whose names are all digits.
        if (!is_number(entry->d_name)) continue;
        int fd = ::open((std::string("/proc/") + entry->d_name + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        // A process may end between the listing and this open; it is then passed over.
        if (fd < 0) continue;
        char buf[64] = {};
        ssize_t got = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        // comm holds the name and a newline. Comparing the whole text keeps pppd_1 from matching
        // pppd_10. The kernel cuts names to 15 characters, so a longer one would not be found.
        if (got > 0 && std::string(buf, static_cast<size_t>(got)) == name + "\n") found = true;
    }
    ::closedir(proc);
    return found;
}

}  // namespace

int run_ppp_starter(int argc, char** argv) {
    // Digits alone are let through, because the number becomes part of a shell command below.
    if (argc < 2 || !is_number(argv[1])) return 1;
    const std::string n = argv[1];
    // Each round reads the stored line again, so a changed one is used at the next start and an
    // emptied one ends the loop. The shell returns early if the command detaches, so the loop then
    // polls for a process named pppd_N and pauses a second before the next round.
    for (;;) {
        std::string cmd;
        if (FILE* in = ::popen(("/usr/sbin/nv get wan pppd_cmd_ " + n).c_str(), "r")) {
            char buf[1024];
            for (size_t got; (got = std::fread(buf, 1, sizeof buf, in)) > 0;) cmd.append(buf, got);
            ::pclose(in);
        }
        while (!cmd.empty() && cmd.back() == '\n') cmd.pop_back();
        if (cmd.empty()) return 1;
        // Exactly one shell pass: the names in the line are escaped for it.
        run_wait({"/bin/sh", "-c", cmd}, {});
        while (process_runs("pppd_" + n)) ::sleep(1);
        ::sleep(1);
    }
}

namespace {

constexpr const char* kL2tpConfig = "/etc/openl2tpd.conf";
constexpr const char* kL2tpPidFile = "/var/run/openl2tpd.pid";

// Like option_error it does not return, so the checks that call it go on as if the tested
// condition held; the exit status is 1 here.
[[noreturn]] void l2tp_refusal(const std::string& message) {
    std::fprintf(stderr, "openl2tpd: %s\n", message.c_str());
    note("openl2tpd refused: " + message);
    ::_exit(1);
}

// One command of the daemon's configuration: its leading words, then name=value settings, a value
// possibly between double quotes; "%%" stands for '%'.
struct l2tp_command {
    // The leading words joined by single blanks, such as "tunnel create"; this is the key looked
    // up in kL2tpSettings.
    std::string verb;
    // A setting given twice keeps its last value.
    std::map<std::string, std::string> settings;
};

std::string without_percent_escapes(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Catches a '%' at the end as well as one before another character: 50%% gives 50%, while
        // 50% and %d are refused.
        if (i + 1 >= value.size() || value[i + 1] != '%') l2tp_refusal("a single '%' in a value");
        out += '%';
        ++i;
    }
    return out;
}

l2tp_command parse_command(const std::string& line) {
    l2tp_command command;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        // Quotes may open in the middle of a word, and blanks inside them do not end it:
        // user_name="a b" is one word whose value is a b.
        for (; i < line.size() && (quoted || line[i] != ' '); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
                continue;
            }
            word += line[i];
        }
        if (quoted) l2tp_refusal("unterminated quoted value in: " + line);
        // Split at the first '=', so the value may hold more of them: user_password=a=b gives a=b.
        const size_t eq = word.find('=');
        if (eq == std::string::npos) {
            // The verb must be complete before the first setting; a bare word after it is more
            // likely part of an unquoted value than of the verb.
            if (!command.settings.empty()) l2tp_refusal("a word after the settings: " + word);
            command.verb += (command.verb.empty() ? "" : " ") + word;
        } else {
            command.settings[word.substr(0, eq)] = without_percent_escapes(word.substr(eq + 1));
        }
    }
    return command;
}

// The commands of the file, a line ending in a backslash continued on the next.
std::vector<l2tp_command> read_l2tp_config() {
    int fd = ::open(kL2tpConfig, O_RDONLY | O_CLOEXEC);
    if (fd < 0) l2tp_refusal(std::string("cannot open ") + kL2tpConfig);
    struct stat st {};
    ::fstat(fd, &st);
    // One permission bit for group or others is enough to refuse: mode 0600 passes, 0640 does not.
    if ((st.st_mode & 077) != 0)
        l2tp_refusal(std::string(kL2tpConfig) + " holds a password but is readable by others");
    std::string text;
    char buf[4096];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
    ::close(fd);
    std::vector<l2tp_command> commands;
    std::string logical;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts; start then moves past the end of the text
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool continued = !line.empty() && line.back() == '\\';
        // The next line is joined with nothing in between, so a blank wanted there must stand
        // before the backslash or at the start of the next line.
        if (continued) line.pop_back();
        logical += line;
        if (continued) continue;
        if (logical.find_first_not_of(' ') != std::string::npos) commands.push_back(parse_command(logical));
        logical.clear();
    }
    // logical is cleared after each complete command, so text left here comes from a last line
    // that ended in a backslash.
    if (!logical.empty()) l2tp_refusal("the last command is continued past the end of the file");
    return commands;
}

// The commands and the setting names each accepts. Whether a needed setting is present is checked
// later, in checked_l2tp_config.
const std::map<std::string, std::vector<std::string>> kL2tpSettings = {
    {"ppp profile modify", {"profile_name", "default_route"}},
    {"tunnel create",
     {"tunnel_name", "dest_ipaddr", "use_udp_checksums", "our_udp_port", "peer_udp_port", "persist",
      "idle_timeout"}},
    {"session create", {"tunnel_name", "session_name", "user_name", "user_password"}},
};

void check_settings(const l2tp_command& command) {
    const auto known = kL2tpSettings.find(command.verb);
    if (known == kL2tpSettings.end()) l2tp_refusal("unknown command '" + command.verb + "'");
    for (const auto& [name, value] : command.settings) {
        bool found = false;
        for (const std::string& allowed : known->second) found = found || allowed == name;
        if (!found) l2tp_refusal("unknown setting '" + name + "' of '" + command.verb + "'");
    }
}

struct l2tp_link {
    std::string tunnel;
    std::string server;
    bool persist = true;
    std::string user;
    std::string password;
};

l2tp_link checked_l2tp_config(const std::vector<l2tp_command>& commands) {
    const l2tp_command* tunnel = nullptr;
    const l2tp_command* session = nullptr;
    for (const l2tp_command& command : commands) {
        check_settings(command);
        // With several tunnel or session commands the last one counts, though the settings of each
        // are checked. The pointers refer into commands and are used within this function alone;
        // the result holds copies.
        if (command.verb == "tunnel create") tunnel = &command;
        if (command.verb == "session create") session = &command;
    }
    if (tunnel == nullptr || session == nullptr) l2tp_refusal("no tunnel or no session");
    // Fetches a setting that must be present: a missing one ends the daemon with the command and
    // the name in the message.
    auto value = [](const l2tp_command& command, const char* name) {
        const auto it = command.settings.find(name);
        if (it == command.settings.end()) l2tp_refusal(command.verb + " without " + name);
        return it->second;
    };
    l2tp_link link;
    link.tunnel = value(*tunnel, "tunnel_name");
    link.server = value(*tunnel, "dest_ipaddr");
    in_addr address{};
    // Takes a dotted IPv4 address; a host name is refused.
    if (::inet_pton(AF_INET, link.server.c_str(), &address) != 1)
        l2tp_refusal("dest_ipaddr is no address: " + link.server);
    const std::string persist = value(*tunnel, "persist");
    if (persist != "yes" && persist != "no") l2tp_refusal("persist is neither yes nor no");
    link.persist = persist == "yes";
    if (value(*session, "tunnel_name") != link.tunnel) l2tp_refusal("the session names another tunnel");
    link.user = value(*session, "user_name");
    link.password = value(*session, "user_password");
    return link;
}

// Separate from g_signal, which serves the link code in the session's own process.
volatile sig_atomic_t g_l2tp_stop = 0;

void on_l2tp_stop(int) {
    g_l2tp_stop = 1;
}

// The session's pppd, under the plain name pppd, with /etc/ppp/options and the session's user.
pid_t start_session_pppd(const l2tp_link& link) {
    const pid_t child = ::fork();
    // The parent gets the child's pid, or -1 when the fork failed; the lines below run in the
    // child, which does not return from here.
    if (child != 0) return child;
    ::prctl(PR_SET_NAME, "pppd");
    // Preset before the options file is parsed, so a user or password in that file would replace
    // these. The file must give the unit, and also nodetach: without it run_link forks again and
    // the process the daemon waits for ends at once.
    ppp_options opts;
    opts.user = link.user;
    opts.password = link.password;
    ::_exit(run_link(opts, {"file", "/etc/ppp/options"}));
}

}  // namespace

int run_openl2tpd(int argc, char** argv) {
    // Both accepted flags are taken without effect.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-f") != 0 && std::strcmp(argv[i], "-D") != 0)
            l2tp_refusal(std::string("unknown option ") + argv[i]);
    const l2tp_link link = checked_l2tp_config(read_l2tp_config());
    note("openl2tpd: tunnel " + shown_word(link.tunnel) + " to " + link.server + " persist " +
         (link.persist ? "yes" : "no") + ", session user " + shown_word(link.user) + " password cksum " +
         std::to_string(posix_cksum(link.password)) + " " + std::to_string(link.password.size()));
    note(
        "# openl2tpd: the lab's kernel has no L2TP or PPP: no tunnel is made, the session's pppd is "
        "simulated");
    // This is the daemon's own pid, not that of the session's pppd, so a TERM sent to it reaches
    // on_l2tp_stop.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (int fd = ::open(kL2tpPidFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); fd >= 0) {
        ssize_t wrote = ::write(fd, pid.data(), pid.size());
        (void)wrote;
        ::close(fd);
    }
    ::signal(SIGTERM, on_l2tp_stop);
    ::signal(SIGINT, on_l2tp_stop);
    pid_t session = start_session_pppd(link);
    while (g_l2tp_stop == 0) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended != session || g_l2tp_stop != 0) continue;
        note("openl2tpd: the session's pppd ended");
        // Marks that no child is left, so the shutdown below does not signal a pid that has
        // already been reaped.
        session = -1;
        if (!link.persist) continue;
        ::sleep(1);
        session = start_session_pppd(link);
    }
    // The test matters: kill with -1 would signal all processes it may reach. The wait after it
    // lets pppd finish its down script before the stop is logged.
    if (session > 0) {
        ::kill(session, SIGTERM);
        while (::waitpid(session, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    note("openl2tpd: stopped");
    return 0;
}
