// Stand-ins for the board's vendor tools and daemons, one program under many names.
//
// The lab links every vendor path the system runs (/usr/sbin/switch, /sbin/reg, /usr/sbin/led_app,
// insmod, the daemons of the start sequence, ...) to this program. Each run appends its command line
// to the stand-in log, so that a scenario can read what ran and in which order, and then behaves as
// the start sequence needs: tools return, daemons go to the background and stay until killed, and
// what this machine cannot do (load modules, set the clock, restart, make 802.1Q VLANs) is said in the
// log instead of pretended. sleep keeps the lab's time factor (SVCMUX_TIME_FACTOR), as the system's
// own sleeps do, so that a scenario may let the long waits of a command pass in seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"

namespace {

constexpr const char* kLog = "/lab/log/standins";
constexpr const char* kBusybox = "/bin/busybox";
// Busybox finds its applet by the last part of argv[0]; instance links (/var/w/udhcpc_1) are made
// here so that the process still carries the instance name the system looks for.
constexpr const char* kInstanceDir = "/var/run/lab-instances";

enum class kind {
    tool,    // logs and returns 0
    unable,  // logs what the lab cannot do and returns 0, as the board's tool would
    refuse,  // logs what the lab cannot do and fails
    daemon,  // logs, goes to the background and stays until killed
    device,  // mknod: an ordinary file stands in for the device node
    clock,   // date: shows the time; a request to set it is logged, never done
    applet,  // a busybox applet started under a per-instance name
    client,  // busybox udhcpc under a per-instance name, taking the board client's options
    sleep,   // sleeps 1/factor of the time asked under the lab's time factor
};

struct standin {
    std::string_view name;
    kind what;
    const char* note;
};

constexpr const char* kNoModules = "kernel modules are not loaded in the lab";
constexpr const char* kNoClock = "the lab never sets the machine's clock";
constexpr const char* kNoRestart = "the lab does not restart the router";

constexpr standin kStandins[] = {
    // Board tools of board initialisation and the start sequence.
    {"switch", kind::tool, nullptr},
    {"reg", kind::tool, nullptr},
    {"led_app", kind::tool, nullptr},
    {"config-vlan.sh", kind::tool, nullptr},
    {"cmd_agent_ap", kind::tool, nullptr},
    {"cmd_agent_ap_VQR", kind::tool, nullptr},
    {"wlevt", kind::tool, nullptr},
    {"prepare_3g", kind::tool, nullptr},
    {"turn_on_printer_led", kind::tool, nullptr},
    {"wdg.sh", kind::tool, nullptr},
    {"watchdog", kind::tool, nullptr},
    {"mt7621_smp.sh", kind::tool, nullptr},
    {"enlarge_mem_reclaim_threshold.sh", kind::tool, nullptr},
    {"pot", kind::tool, nullptr},
    {"internet_checkforpot", kind::tool, nullptr},
    // What belongs to the whole machine.
    {"insmod", kind::unable, kNoModules},
    {"rmmod", kind::unable, kNoModules},
    {"hwclock", kind::unable, kNoClock},
    {"rdate", kind::unable, kNoClock},
    {"adjtimex", kind::unable, kNoClock},
    {"reboot", kind::unable, kNoRestart},
    {"halt", kind::unable, kNoRestart},
    {"poweroff", kind::unable, kNoRestart},
    {"vconfig", kind::refuse, "802.1Q VLANs are not available in this kernel"},
    {"mknod", kind::device, "device nodes are ordinary files in the lab"},
    {"date", kind::clock, kNoClock},
    {"sleep", kind::sleep, nullptr},
    // Vendor daemons.
    {"klogd", kind::daemon, nullptr},
    {"cmd_agent", kind::daemon, nullptr},
    {"dvcfgmgr", kind::daemon, nullptr},
    {"lan_monitor", kind::daemon, nullptr},
    {"ad_arpd", kind::daemon, nullptr},
    {"crond", kind::daemon, nullptr},
    {"multi_pb_app", kind::daemon, nullptr},
    {"pot_daemon", kind::daemon, nullptr},
    {"potcounter", kind::daemon, nullptr},
    {"access_devinfo", kind::daemon, nullptr},
    {"access_logd", kind::daemon, nullptr},
    {"check_connd", kind::daemon, nullptr},
    // Real busybox daemons that the system runs under per-instance names.
    {"udhcpc", kind::client, nullptr},
    {"udhcpd", kind::applet, nullptr},
};

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "udhcpc_1" is instance 1 of "udhcpc": the name without a trailing "_<digits>".
std::string_view without_instance(std::string_view name) {
    size_t us = name.rfind('_');
    if (us == std::string_view::npos || us + 1 == name.size()) return name;
    for (size_t i = us + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
    return name.substr(0, us);
}

const standin* find_standin(std::string_view name) {
    for (const standin& s : kStandins)
        if (s.name == name) return &s;
    std::string_view plain = without_instance(name);
    if (plain == name) return nullptr;
    for (const standin& s : kStandins)
        if (s.name == plain) return &s;
    return nullptr;
}

// One word of the log line, quoted the way a shell would need it, so that the line is unambiguous.
void append_word(std::string& line, std::string_view word) {
    bool plain = !word.empty();
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_@%+=:,./-", c) != nullptr))
            plain = false;
    if (plain) {
        line.append(word);
        return;
    }
    line += '\'';
    for (char c : word) {
        if (c == '\'')
            line += "'\\''";
        else if (c == '\n')
            line += "'$'\\n''";
        else
            line += c;
    }
    line += '\'';
}

// One write per run, so that lines of concurrent runs never mix.
void log_run(int argc, char** argv, const char* note) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        append_word(line, argv[i]);
    }
    line += '\n';
    if (note != nullptr) line += std::string("# ") + std::string(base_name(argv[0])) + ": " + note + "\n";
    int fd = ::open(kLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

[[noreturn]] void stay_in_background() {
    pid_t pid = ::fork();
    if (pid != 0) ::_exit(pid < 0 ? 1 : 0);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    // Reload and log-rotation signals must not end a daemon; TERM, INT and KILL do.
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGUSR2, SIG_IGN);
    for (;;) ::pause();
}

// mknod NAME TYPE [MAJOR MINOR]: the node becomes an empty ordinary file.
int make_device(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            if (std::strcmp(argv[i], "-m") == 0) ++i;
            continue;
        }
        int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "mknod: %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        ::close(fd);
        return 0;
    }
    std::fputs("usage: mknod NAME TYPE MAJOR MINOR\n", stderr);
    return 1;
}

// date sets the clock with -s/--set or with a bare MMDDhhmm[[CC]YY][.ss] word; +FORMAT only shows.
bool date_sets_clock(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "-s" || a == "--set" || a.starts_with("--set=") || (a.starts_with("-s") && a.size() > 2))
            return true;
        if (a == "-d" || a == "--date" || a == "-D" || a == "-r" || a == "--reference") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] != '-' && a[0] != '+') return true;
    }
    return false;
}

[[noreturn]] void exec_or_die(const char* path, char** argv) {
    ::execv(path, argv);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], path, std::strerror(errno));
    ::_exit(127);
}

// The applet runs from a link named after the instance ("udhcpc_1", the process name killall looks
// for) with argv[0] "<as invoked>/<applet>": busybox picks the applet from its last part, and the
// command line still starts with the instance path the system searches for.
[[noreturn]] void run_applet(const standin& s, int argc, char** argv) {
    std::string invoked_as(base_name(argv[0]));
    std::vector<char*> args(argv, argv + argc + 1);
    if (invoked_as == s.name) {
        std::string link = "/bin/" + std::string(s.name);
        exec_or_die(link.c_str(), args.data());
    }
    ::mkdir("/var/run", 0755);
    ::mkdir(kInstanceDir, 0755);
    std::string link = std::string(kInstanceDir) + "/" + invoked_as;
    if (::symlink(kBusybox, link.c_str()) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "%s: cannot link %s: %s\n", argv[0], link.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    std::string first = std::string(argv[0]) + "/" + std::string(s.name);
    args[0] = first.data();
    exec_or_die(link.c_str(), args.data());
}

// The board's DHCP client takes options busybox's lacks: -w N (the WAN), -o FILE (its status file),
// -g TABLE (the policy table for option routes), -H NAME and -D DOMAIN. With -w they become the
// environment of the client's script (WAN_ID, INFO_FILE, ROUTE_TABLE, DHCP_HOSTNAME, DHCP_DOMAIN)
// and the host name the option busybox sends; the client stays in the foreground under the
// instance name, retries every second instead of three, and writes to /lab/log/udhcpc so that the
// caller's output ends with its command. Without -w the arguments go to busybox unchanged.
[[noreturn]] void run_dhcp_client(const standin& s, int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    bool board_options = false;
    for (const std::string& word : words) board_options = board_options || word == "-w";
    if (!board_options) run_applet(s, argc, argv);
    std::vector<std::string> args = {words[0], "-f", "-T", "1", "-A", "2"};
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool has_value = i + 1 < words.size();
        if (has_value && (word == "-w" || word == "-o" || word == "-g" || word == "-H" || word == "-D")) {
            const std::string& value = words[++i];
            if (word == "-w") ::setenv("WAN_ID", value.c_str(), 1);
            if (word == "-o") ::setenv("INFO_FILE", value.c_str(), 1);
            if (word == "-g") ::setenv("ROUTE_TABLE", value.c_str(), 1);
            if (word == "-D") ::setenv("DHCP_DOMAIN", value.c_str(), 1);
            if (word == "-H") {
                ::setenv("DHCP_HOSTNAME", value.c_str(), 1);
                args.push_back("-x");
                args.push_back("hostname:" + value);
            }
            continue;
        }
        args.push_back(word);
    }
    int out = ::open("/lab/log/udhcpc", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out >= 0 && in >= 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    std::vector<char*> rewritten;
    for (std::string& arg : args) rewritten.push_back(arg.data());
    rewritten.push_back(nullptr);
    run_applet(s, static_cast<int>(args.size()), rewritten.data());
}

// sleep N[smhd]...: the sum of the times, as busybox's sleep reads them; nothing when it reads none.
std::optional<double> sleep_seconds(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    double total = 0;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        double value = std::strtod(argv[i], &end);
        if (end == argv[i] || !std::isfinite(value) || value < 0) return std::nullopt;
        std::string_view unit = end;
        if (unit == "m")
            value *= 60;
        else if (unit == "h")
            value *= 3600;
        else if (unit == "d")
            value *= 86400;
        else if (!unit.empty() && unit != "s")
            return std::nullopt;
        total += value;
    }
    return total;
}

// Times the stand-in does not read go to busybox's sleep as they are, which answers them.
int sleep_scaled(int argc, char** argv) {
    std::optional<double> seconds = sleep_seconds(argc, argv);
    if (!seconds) exec_or_die(kBusybox, argv);
    sys::usleep(static_cast<unsigned long long>(*seconds * 1e6));
    return 0;
}

int list_names() {
    for (const standin& s : kStandins) std::printf("%.*s\n", static_cast<int>(s.name.size()), s.name.data());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 1) return 1;
    std::string_view name = base_name(argv[0]);
    if (name == "standin") {
        if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_names();
        std::fputs("usage: standin --list (run it under a stand-in's name)\n", stderr);
        return 1;
    }
    const standin* s = find_standin(name);
    if (s == nullptr) {
        std::fprintf(stderr, "%.*s: no stand-in of this name\n", static_cast<int>(name.size()), name.data());
        return 127;
    }
    switch (s->what) {
        case kind::tool:
            log_run(argc, argv, nullptr);
            return 0;
        case kind::unable:
            log_run(argc, argv, s->note);
            return 0;
        case kind::refuse:
            log_run(argc, argv, s->note);
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), s->note);
            return 1;
        case kind::daemon:
            log_run(argc, argv, nullptr);
            stay_in_background();
        case kind::device:
            log_run(argc, argv, s->note);
            return make_device(argc, argv);
        case kind::clock:
            if (date_sets_clock(argc, argv)) {
                log_run(argc, argv, s->note);
                return 0;
            }
            exec_or_die(kBusybox, argv);
        case kind::applet:
            log_run(argc, argv, nullptr);
            run_applet(*s, argc, argv);
        case kind::client:
            log_run(argc, argv, nullptr);
            run_dhcp_client(*s, argc, argv);
        case kind::sleep:
            log_run(argc, argv, nullptr);
            return sleep_scaled(argc, argv);
    }
    return 1;
}
