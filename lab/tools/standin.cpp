// Stand-ins for the board's vendor tools and daemons, one program under many names.
//
// The lab links every vendor path the system runs (/usr/sbin/switch, /sbin/reg, /usr/sbin/led_app,
// insmod, the daemons of the start sequence, ...) to this program. Each run appends its command line
// to the stand-in log, so that a scenario can read what ran and in which order, and then behaves as
// the start sequence needs: tools return, daemons go to the background and stay until killed, and
// what this machine cannot do (load modules, set the clock, restart, make 802.1Q VLANs) is said in the
// log instead of pretended. sleep keeps the lab's time factor (SVCMUX_TIME_FACTOR), as the system's
// own sleeps do, so that a scenario may let the long waits of a command pass in seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"
#include "lab/tools/standin_auto6.h"
#include "lab/tools/standin_ftp.h"
#include "lab/tools/standin_ipv6.h"
#include "lab/tools/standin_mount.h"
#include "lab/tools/standin_ppp.h"
#include "lab/tools/standin_time.h"
#include "lab/tools/standin_ubi.h"
#include "lab/tools/standin_upnp.h"
#include "lab/tools/standin_vlan.h"
#include "lab/tools/standin_webshare.h"
#include "lab/tools/standin_wifi.h"
#include "platform/napt/napt_table.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/dhcpd/udhcpd_lease.h"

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
    // the platform's iptables: its extensions become stock rules for the host's iptables
    iptables,
    dhcpd,      // busybox udhcpd serving the system's files, keeping the board's lease records
    relay,      // dnrd: dnsmasq under the relay's instance name
    webserver,  // mini_httpd: Debian's server under the name it was called by
    lsof,       // the host's lsof, with numeric ports and addresses
    host_scan,  // hostscan: the host list a scenario wrote, in the tool's list file
    vlan,       // vconfig: an interface of the VLAN's name without carrier, the rest logged
    // logging, time and dynamic DNS (standin_time.cpp)
    syslogd,
    ntp_client,
    ddns_client,
    fetch,        // the download manager's fetch tool: GNU wget, with the tool's registry entry and status
    pppd,         // pppd on a TUN device (no PPP in this kernel), lab/tools/standin_ppp.cpp
    ppp_starter,  // the board's start_ppp: WAN N's stored pppd line, restarted when it ends
    l2tp_client,  // openl2tpd: checks its configuration, runs the session's pppd
    dsl_line,     // adslctl: the DSL line's state as a scenario writes it (no DSL in the lab)
    wifi,         // iwpriv and wlanconfig beside the Wi-Fi driver's answer files (lab/tools/standin_wifi.cpp)
    patterns,     // iptpat_util: appends each keyword to the pattern file, one a line
    upnp_daemon,  // miniupnpd: Debian's, without the board's -T
    igmp_proxy,   // igmpproxy: Debian's, which takes the file without -c
    console_enabler,  // telnetenabled: logs its words, the admin password (the fourth) as its length
    // Debian's wide-dhcpv6 daemons from a translated copy of the board's file (lab/tools/standin_ipv6.cpp)
    dhcp6_client,
    dhcp6_server,
    dns_proxy,     // totd: dnsmasq, IPv6 only, serving the proxy's file (lab/tools/standin_ipv6.cpp)
    natpt_daemon,  // naptd: logs its configuration's bytes and stays
    ipv6_wizard,   // the IPv6 detection tool: the verdict a scenario asks for (lab/tools/standin_auto6.cpp)
    mount,         // mount and umount: a disk's mount asked of the lab's mount service (lab/tools/mountd.cpp)
    ubi,           // ubiattach, ubidetach, ubimkvol over the lab's flash file (lab/tools/standin_ubi.cpp)
    ftp_server,    // bftpd: proftpd from a translation of its files (lab/tools/standin_ftp.cpp)
    share_webserver,  // usb_httpd: lighttpd serving the shares' access table (lab/tools/standin_webshare.cpp)
    upnp_mirror,      // the UPnP daemon's rules into the firewall's chains (lab/tools/standin_upnp.cpp)
    switch_table,     // the switch tool and config-vlan.sh over the lab's switch table
                      // (lab/tools/standin_vlan.cpp)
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
    {"switch", kind::switch_table, nullptr},
    {"reg", kind::tool, nullptr},
    {"led_app", kind::tool, nullptr},
    {"config-vlan.sh", kind::switch_table, nullptr},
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
    {"vconfig", kind::vlan,
     "802.1Q VLANs are not available in this kernel: a carrier-less interface of the VLAN's name stands in"},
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
    {"udhcpd", kind::dhcpd, nullptr},
    // The platform's iptables, whose kernel has targets this one lacks.
    {"iptables", kind::iptables, nullptr},
    // Daemons of the LAN services that no Debian package provides with the board's options.
    {"dnrd", kind::relay, "dnsmasq answers for the relay; no parental control in the lab"},
    {"mini_httpd", kind::webserver, nullptr},
    {"httpshj_httpd", kind::webserver, nullptr},
    {"usb_httpd", kind::share_webserver, "lighttpd serves the web root and the shares' access table"},
    {"lsof", kind::lsof, nullptr},
    {"hostscan", kind::host_scan, "the hosts are the scenario's list, no NetBIOS scan"},
    // The sharing services' daemons that no Debian 12 package provides: AFP and its database, the
    // iTunes server, and the wake-on-LAN daemon of the Time Machine disks.
    {"afpd", kind::daemon, "netatalk is not in Debian 12: no AFP volumes"},
    {"cnid_metad", kind::daemon, nullptr},
    {"forked-daapd", kind::daemon, "forked-daapd is not in Debian 12: no DAAP server"},
    {"wol_daemon", kind::daemon, nullptr},
    // The system log, the NTP client and the DDNS clients; the maker's DDNS client only logs.
    {"syslogd", kind::syslogd, nullptr},
    {"quorvel_ntp", kind::ntp_client, nullptr},
    {"ez-ipupdate", kind::ddns_client, nullptr},
    {"Quorvel_ddns", kind::tool, nullptr},
    // The download library's HTTP and FTP fetch tool.
    {"wget_kx", kind::fetch, nullptr},
    {"pppd", kind::pppd, nullptr},
    {"start_ppp", kind::ppp_starter, nullptr},
    {"openl2tpd", kind::l2tp_client, nullptr},
    {"adslctl", kind::dsl_line, nullptr},
    {"iwpriv", kind::wifi, nullptr},
    {"wlanconfig", kind::wifi, nullptr},
    // The URL keyword blocking's pattern tool, read by the platform iptables' http_string match.
    {"iptpat_util", kind::patterns, nullptr},
    // The LAN edge services: Debian's UPnP daemon and multicast proxy with the board's command lines
    // adapted; no Debian package speaks LLTD.
    {"miniupnpd", kind::upnp_daemon, "Debian's miniupnpd has no -T (the SSDP TTL): left out"},
    {"upnp_mirror", kind::upnp_mirror, nullptr},
    {"igmpproxy", kind::igmp_proxy, "Debian's igmpproxy takes the file without -c"},
    {"lld2", kind::daemon, nullptr},
    {"traffic_meter", kind::daemon, nullptr},
    // The debug console's enabling daemon.
    {"telnetenabled", kind::console_enabler, nullptr},
    // Downloaded programs a scenario places (a copy of this program, as the download would leave it):
    // the analytics engine /tmp/RWFS/VQR/VQR_sys_monitor, which stays and logs the updater's SIGUSR2,
    // and the photo app's /tmp/kwilt/daemon, which logs its word.
    {"VQR_sys_monitor", kind::daemon, nullptr},
    {"daemon", kind::tool, nullptr},
    // The radios' daemons: the 802.1X authenticators, band steering and the WPS UPnP daemon.
    {"rt2860apd", kind::daemon, nullptr},
    {"rtinicapd", kind::daemon, nullptr},
    {"bndstrg", kind::daemon, nullptr},
    {"miniupnpd_wsc", kind::daemon, nullptr},
    // IPv6: the DHCPv6 client (also as its information-only instance) and server; the WAN's
    // router-advertisement address daemon only stays (the kernel's own autoconfiguration does its work).
    {"dhcp6c", kind::dhcp6_client, nullptr},
    {"dhcp6c_infoonly", kind::dhcp6_client, nullptr},
    {"dhcp6s", kind::dhcp6_server, nullptr},
    {"ip6_autod", kind::daemon, nullptr},
    // IPv6: the LAN's DNS proxy, the WAN's MLD daemon and the NAT-PT daemon; no Debian package has
    // the last two, which only log and stay.
    {"totd", kind::dns_proxy, "dnsmasq answers for the proxy, on the router's IPv6 addresses"},
    {"mld", kind::daemon, nullptr},
    {"naptd", kind::natpt_daemon, nullptr},
    // IPv6 detection and bridging: the detection tool, the flow cache's switch, and the IPv6 PPPoE
    // session's pppd under its own name.
    {"ipv6_wizard", kind::ipv6_wizard, "the verdict is the one the scenario asked for, nothing is probed"},
    {"fc", kind::tool, nullptr},
    {"pppd_ip6", kind::pppd, nullptr},
    // The router cannot mount: the lab's mount service mounts its disks.
    {"mount", kind::mount, nullptr},
    {"umount", kind::mount, nullptr},
    // The read-write flash filesystem's UBI tools: the partition is an ordinary file.
    {"ubiattach", kind::ubi, nullptr},
    {"ubidetach", kind::ubi, nullptr},
    {"ubimkvol", kind::ubi, nullptr},
    // The USB shares' FTP server: bftpd is not in Debian 12; proftpd serves what its files say.
    {"bftpd", kind::ftp_server, nullptr},
    {"bftpd_ipv6", kind::ftp_server, "IPv4 only: the IPv4 instance's proftpd holds port 21"},
    // USB disks and printers: the lab makes a plugged disk's block nodes itself; the closed printer
    // daemons stay and log.
    {"mknod_sd", kind::tool, "the lab made the disk's block nodes when it plugged the disk"},
    {"KC_BONJOUR", kind::daemon, nullptr},
    {"KC_PRINT", kind::daemon, nullptr},
    // The download manager's closed daemons stay and log.
    {"download_manage", kind::daemon, nullptr},
    {"trcli", kind::daemon, nullptr},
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

// A "# name: note" line of the running stand-in.
std::string g_name;

void log_note(const std::string& note) {
    const std::string line = "# " + g_name + ": " + note + "\n";
    int fd = ::open(kLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

// The line a daemon logs for SIGALRM, made before the handler may run (which only writes it).
// The lines of the signals a stand-in daemon logs, by number, made before any can arrive.
std::array<std::string, NSIG> g_signal_lines;

void log_signal(int signal) {
    const int saved = errno;
    const std::string& line = g_signal_lines[static_cast<size_t>(signal)];
    const int fd = ::open(kLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t n = ::write(fd, line.data(), line.size());
        (void)n;
        ::close(fd);
    }
    errno = saved;
}

[[noreturn]] void stay_in_background() {
    standin_time::go_to_background();
    // Reload and log-rotation signals must not end a daemon; TERM, INT and KILL do. The firewall
    // wakes the access-log daemon with SIGALRM and the traffic meter's start wakes its daemon with
    // SIGUSR2: both are logged.
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGUSR1, SIG_IGN);
    for (const int logged : {SIGALRM, SIGUSR2}) {
        g_signal_lines[static_cast<size_t>(logged)] =
            "# " + g_name + ": signal " + std::to_string(logged) + "\n";
        struct sigaction action {};
        action.sa_handler = log_signal;
        action.sa_flags = SA_RESTART;
        ::sigaction(logged, &action, nullptr);
    }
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

// Runs a host program and waits for it: its exit status, 127 when it cannot run.
int run_and_wait(std::vector<std::string> words) {
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) exec_or_die(args[0], args.data());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// "vconfig add IF VID" makes IF.VID as one end of a veth pair whose other end (vp-IF.VID: one VID on
// two ports makes two pairs) stays down, so the interface exists without carrier, as a VLAN on a port
// with no tagged peer would; "vconfig rem IF.VID" removes it. The egress maps are only logged: the
// log shows what each interface was given.
int vlan_config(const standin& s, int argc, char** argv) {
    log_run(argc, argv, s.note);
    const std::string_view action = argc > 1 ? argv[1] : "";
    if (action == "add" && argc == 4)
        return run_and_wait({"/sbin/ip", "link", "add", std::string(argv[2]) + "." + argv[3], "type", "veth",
                             "peer", "name", "vp-" + std::string(argv[2]) + "." + argv[3]});
    if (action == "rem" && argc == 3) return run_and_wait({"/sbin/ip", "link", "del", argv[2]});
    return 0;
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

// ---- the platform's iptables ---------------------------------------------------------------------
//
// The board's kernel has targets of its own (CNAPT, HAIRPIN, CDMZ, CUDP, NATLIMIT, DLOG, the http-block
// and mac-block rejects). Each rule that names one becomes the stock rule of the same effect where the
// lab can give it, and is left out where it cannot; both are logged with what was done. Other rules
// go to the host's iptables unchanged.
constexpr const char* kRealIptables = "/usr/sbin/xtables-nft-multi";

struct rule_words {
    std::vector<std::string> words;  // after "iptables"
    std::string chain;               // of -A, -D or -I
    size_t target = 0;               // index of the word after -j; 0 when there is none

    std::string option(std::string_view name) const {
        for (size_t i = target; i + 1 < words.size(); ++i)
            if (words[i] == name) return words[i + 1];
        return "";
    }
    bool in_nat() const {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == "-t") return words[i + 1] == "nat";
        return false;
    }
    // The rule with everything from "-j" on replaced.
    std::vector<std::string> with_target(std::initializer_list<std::string> replacement) const {
        std::vector<std::string> out(words.begin(), words.begin() + static_cast<long>(target) - 1);
        out.insert(out.end(), replacement);
        return out;
    }
};

rule_words parse_rule(int argc, char** argv) {
    rule_words rule;
    rule.words.assign(argv + 1, argv + argc);
    for (size_t i = 0; i + 1 < rule.words.size(); ++i) {
        if (rule.words[i] == "-A" || rule.words[i] == "-D" || rule.words[i] == "-I")
            rule.chain = rule.words[i + 1];
        if (rule.words[i] == "-j" && rule.target == 0) rule.target = i + 1;
    }
    return rule;
}

struct translation {
    std::optional<std::vector<std::string>> words;  // nullopt: left out
    const char* note;
    bool marks_drop = false;  // a nat DROP made a mark that filter drops
};

// The nat table cannot drop: a nat DROP marks the packet instead, and the first rules of INPUT and
// FORWARD drop what carries the mark. The mark is the packet's, not the connection's: a dropped first
// packet leaves no connection, so its retry passes nat again.
constexpr const char* kNatDropMark = "0x40000";
constexpr const char* kNatDropMatch = "0x40000/0x40000";

// DLOG's level is the platform's own number; the kernel log takes 0..7.
std::string log_level(const std::string& level) {
    const int n = std::atoi(level.c_str());
    return std::to_string(n >= 0 && n <= 7 ? n : 6);
}

// ---- the NAPT entries, port triggering and the schedule condition ------------------------------------
//
// The NAPT library (platform/napt) renders its enabled entries into the nat chains CNAPT_ENTRIES
// (port maps) and CPT_ENTRIES (the ports triggers opened) and keeps what it rendered in kNaptRules. The
// CNAPT target (in) and the CPT target of PT_NAT jump there; a CPT rule of PT_<g> records the peer a
// LAN host's trigger packet goes to in the trigger's recent list. The kernel's condition "schedule"
// is the recent list cond_schedule read with mask 0.0.0.0: holding 0.0.0.0, it matches every packet
// (echo +0.0.0.0 >/proc/net/xt_recent/cond_schedule sets it, echo / clears it).
constexpr const char* kNaptRules = "/var/vendor/napt/cnapt_rules";

// The value of the option anywhere in the rule ("" when absent).
std::string word_after(const rule_words& rule, std::string_view name) {
    for (size_t i = 0; i + 1 < rule.words.size(); ++i)
        if (rule.words[i] == name) return rule.words[i + 1];
    return "";
}

std::optional<translation> translate_napt(const rule_words& rule) {
    const std::string& target = rule.words[rule.target];
    if (target == "CNAPT")
        return translation{rule.with_target({"-j", "CNAPT_ENTRIES"}), "CNAPT in as the NAPT entries' chain"};
    if (target == "CPT" && rule.in_nat())
        return translation{rule.with_target({"-j", "CPT_ENTRIES"}), "CPT in as the triggered ports' chain"};
    if (target != "CPT") return std::nullopt;
    const std::string host = word_after(rule, "-s");
    if (host == "0.0.0.0/0")
        return translation{std::nullopt,
                           "CPT of any host left out: the lab opens ports only to a known host"};
    const std::string list =
        napt::trigger_list(host, word_after(rule, "-p"), std::atoi(word_after(rule, "--dport").c_str()));
    return translation{rule.with_target({"-m", "recent", "--name", list, "--set", "--rdest"}),
                       "CPT as the trigger's recent list of peers"};
}

// "-m condition [!] --condition NAME" as the recent list cond_NAME; true when the rule had one.
bool condition_as_recent(rule_words& rule) {
    auto& w = rule.words;
    for (size_t i = 0; i + 3 < w.size(); ++i) {
        if (w[i] != "-m" || w[i + 1] != "condition") continue;
        const bool negated = w[i + 2] == "!";
        const size_t name = i + (negated ? 4 : 3);
        if (name >= w.size() || w[name - 1] != "--condition") return false;
        std::vector<std::string> match = {"-m", "recent", "--name", "cond_" + w[name]};
        if (negated) match.push_back("!");
        match.insert(match.end(), {"--rcheck", "--rsource", "--mask", "0.0.0.0"});
        w.erase(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(name) + 1);
        w.insert(w.begin() + static_cast<long>(i), match.begin(), match.end());
        if (rule.target > i) rule.target += match.size() - (name + 1 - i);
        return true;
    }
    return false;
}

std::optional<translation> translate(const rule_words& rule) {
    if (rule.target == 0 || rule.target >= rule.words.size()) return std::nullopt;
    const std::string& target = rule.words[rule.target];
    if (target == "CNAPT" && rule.option("--dir") == "out")
        return translation{rule.with_target({"-j", "SNAT", "--to-source", rule.option("--eaddr")}),
                           "CNAPT out as SNAT"};
    if (auto napt = translate_napt(rule)) return napt;
    if (target == "HAIRPIN" && rule.chain == "POST_CNAPT")
        return translation{rule.with_target({"-m", "conntrack", "--ctstate", "DNAT", "-j", "MASQUERADE"}),
                           "HAIRPIN out as MASQUERADE of DNATed connections"};
    if (target == "HAIRPIN")
        return translation{std::nullopt, "HAIRPIN in left out: the lab has no NAPT entries"};
    if (target == "CDMZ")
        return translation{rule.with_target({"-j", "DNAT", "--to-destination", rule.option("--to")}),
                           "CDMZ as DNAT"};
    if (target == "CUDP")
        return translation{std::nullopt, "CUDP left out: conntrack already filters by endpoint"};
    if (target == "NATLIMIT")
        return translation{std::nullopt, "NATLIMIT left out: no session limit in the lab"};
    if (target == "DLOG")
        return translation{
            rule.with_target({"-j", "LOG", "--log-level", log_level(rule.option("--log-level"))}),
            "DLOG as LOG"};
    // CNAPT_RACE is passed after filter: a mark made there would drop nothing.
    if (target == "DROP" && rule.in_nat() && rule.chain == "CNAPT_RACE")
        return translation{std::nullopt, "nat DROP left out: this kernel refuses DROP in the nat table"};
    if (target == "DROP" && rule.in_nat())
        return translation{rule.with_target({"-j", "MARK", "--or-mark", kNatDropMark}),
                           "nat DROP as a mark that INPUT and FORWARD drop", true};
    if (target == "SKIPLOG") return translation{rule.with_target({}), "SKIPLOG as a rule without a target"};
    const std::string reject = rule.option("--reject-with");
    if (target == "REJECT" && (reject == "http-block" || reject == "mac-block")) {
        // tcp-reset answers TCP only: a rule that names no protocol gets "-p tcp".
        std::vector<std::string> words = rule.with_target({"-j", "REJECT", "--reject-with", "tcp-reset"});
        if (word_after(rule, "-p").empty()) words.insert(words.end() - 4, {"-p", "tcp"});
        return translation{words, "block page as tcp-reset"};
    }
    return std::nullopt;
}

[[noreturn]] void run_iptables(std::vector<std::string> words) {
    words.insert(words.begin(), "iptables");
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    exec_or_die(kRealIptables, args.data());
}

// Runs the host's iptables under the name given and waits for it; its output is dropped. Its exit
// status, 127 when it did not run.
int run_quietly(std::vector<std::string> words) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (std::string& word : words) args.push_back(word.data());
        args.push_back(nullptr);
        exec_or_die(kRealIptables, args.data());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// The drops of the nat DROP mark stand first in INPUT and FORWARD (once each).
void drop_marked_packets() {
    for (const char* chain : {"FORWARD", "INPUT"}) {
        std::vector<std::string> rule = {"-m", "mark", "--mark", kNatDropMatch, "-j", "DROP"};
        std::vector<std::string> check = {"iptables", "-C", chain};
        check.insert(check.end(), rule.begin(), rule.end());
        if (run_quietly(check) == 0) continue;
        std::vector<std::string> insert = {"iptables", "-I", chain, "1"};
        insert.insert(insert.end(), rule.begin(), rule.end());
        run_quietly(insert);
    }
}

// ---- the URL keyword match -------------------------------------------------------------------------
//
// The board's "-m http_string --file F [--trust N]" matches the URI keywords of the pattern file F
// (written by iptpat_util; the lab's stand-in keeps one keyword a line). Here the rule becomes one
// rule per keyword with a string match; a file without keywords leaves the rule out.
struct keyword_match {
    size_t at;  // where the match stood among the words
    std::vector<std::string> keywords;
};

std::optional<keyword_match> take_keyword_match(rule_words& rule) {
    auto& w = rule.words;
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        if (w[i] != "-m" || w[i + 1] != "http_string") continue;
        size_t end = i + 2;
        std::string file;
        while (end + 1 < w.size() && (w[end] == "--file" || w[end] == "--trust")) {
            if (w[end] == "--file") file = w[end + 1];
            end += 2;
        }
        w.erase(w.begin() + static_cast<long>(i), w.begin() + static_cast<long>(end));
        if (rule.target > i) rule.target -= end - i;
        keyword_match match{i, {}};
        std::string text = sys::read_file(file).value_or("");
        for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            if (nl > start) match.keywords.push_back(text.substr(start, nl - start));
        return match;
    }
    return std::nullopt;
}

// One run of the host's iptables per keyword, in the file's order (inserted ones in reverse, so that
// they stand in that order at the top). The last failing status, else 0.
int run_per_keyword(const std::vector<std::string>& words, const keyword_match& match) {
    const bool inserted = std::find(words.begin(), words.end(), "-I") != words.end();
    std::vector<std::string> keywords = match.keywords;
    if (inserted) std::reverse(keywords.begin(), keywords.end());
    int result = 0;
    for (const std::string& keyword : keywords) {
        std::vector<std::string> one = {"iptables"};
        one.insert(one.end(), words.begin(), words.end());
        one.insert(one.begin() + 1 + static_cast<long>(std::min(match.at, words.size())),
                   {"-m", "string", "--algo", "bm", "--string", keyword});
        if (const int status = run_quietly(one); status != 0) result = status;
    }
    return result;
}

// A flush of the whole nat table keeps the NAPT entries, as the board's flush leaves the module's table.
bool flush_keeping_napt(const rule_words& rule, int argc, char** argv) {
    if (rule.words != std::vector<std::string>{"-t", "nat", "-F"}) return false;
    run_quietly({"iptables", "-t", "nat", "-F"});
    log_run(argc, argv, "nat flush: the NAPT entries rendered again");
    char* restore[] = {const_cast<char*>("iptables-restore"), const_cast<char*>("--noflush"),
                       const_cast<char*>(kNaptRules), nullptr};
    struct stat st;
    if (::stat(kNaptRules, &st) != 0 || st.st_size == 0) ::_exit(0);
    exec_or_die(kRealIptables, restore);
}

// The board's dnshj match picks the DNS queries the relay should answer; the lab's relay answers all.
bool drop_dnshj_match(rule_words& rule) {
    for (size_t i = 0; i + 1 < rule.words.size(); ++i) {
        if (rule.words[i] != "-m" || rule.words[i + 1] != "dnshj") continue;
        rule.words.erase(rule.words.begin() + static_cast<long>(i),
                         rule.words.begin() + static_cast<long>(i) + 2);
        if (rule.target > i) rule.target -= 2;
        return true;
    }
    return false;
}

int platform_iptables(int argc, char** argv) {
    rule_words rule = parse_rule(argc, argv);
    if (flush_keeping_napt(rule, argc, argv)) return 0;
    if (drop_dnshj_match(rule))
        log_run(argc, argv, "dnshj match left out: the lab's relay takes every query");
    const bool condition = condition_as_recent(rule);
    const std::optional<keyword_match> keywords = take_keyword_match(rule);
    std::optional<translation> done = translate(rule);
    if (!done && condition) done = translation{rule.words, "condition as a recent list"};
    if (!done && keywords) done = translation{rule.words, "http_string"};
    if (!done) run_iptables(rule.words);
    // The chains of the NAPT entries exist before a rule jumps to them.
    if (done->words && (done->words->back() == "CNAPT_ENTRIES" || done->words->back() == "CPT_ENTRIES"))
        run_quietly({"iptables", "-t", "nat", "-N", done->words->back()});
    std::string note = done->note;
    if (done->words) {
        note += ":";
        for (const std::string& word : *done->words) append_word(note += ' ', word);
    }
    if (keywords) note += " (a string match per keyword: " + std::to_string(keywords->keywords.size()) + ")";
    log_run(argc, argv, note.c_str());
    if (!done->words) return 0;
    if (done->marks_drop) drop_marked_packets();
    if (keywords) return run_per_keyword(*done->words, *keywords);
    run_iptables(*done->words);
}

// "iptpat_util -f FILE -t uri add KEYWORD": the keyword appended to FILE whole, one a line. A keyword
// with a line break would read as two: it is refused.
int keyword_tool(int argc, char** argv) {
    log_run(argc, argv, nullptr);
    std::string file;
    std::optional<std::string> keyword;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-f") == 0)
            file = argv[++i];
        else if (std::strcmp(argv[i], "-t") == 0)
            ++i;
        else if (std::strcmp(argv[i], "add") == 0)
            keyword = argv[++i];
    }
    if (file.empty() || !keyword || keyword->empty() || keyword->find('\n') != std::string::npos) {
        log_note("no keyword added: usage is -f FILE -t uri add KEYWORD, one line");
        return 1;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    const std::string line = *keyword + "\n";
    const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return whole ? 0 : 1;
}

// ---- the DHCP server ------------------------------------------------------------------------------
// The board's udhcpd reads the system's configuration file and the reservation records of its group
// (/etc/udhcpd.reserved_info<group_id>), and keeps its leases in /var/udhcpd.leases as 136-byte
// records. Here busybox udhcpd serves: it gets the system's file with the reservations as its
// static_lease lines, a lease file of its own that it rewrites every second, and this process turns
// that file into the board's records for as long as the server runs. Both carry the instance name,
// so the system's killall ends both.

std::optional<std::string> read_all(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

bool write_all(const std::string& path, std::string_view data) {
    std::string temporary = path + ".lab";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool whole = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ::close(fd);
    return whole && ::rename(temporary.c_str(), path.c_str()) == 0;
}

int group_of_conf(const std::string& conf) {
    size_t at = conf.find("\ngroup_id\t");
    return at == std::string::npos ? 1 : std::atoi(conf.c_str() + at + 10);
}

std::string static_leases(int group) {
    std::string lines;
    auto records = read_all("/etc/udhcpd.reserved_info" + std::to_string(group));
    if (!records) return lines;
    for (size_t at = 0; at + sizeof(udhcpd_lease) <= records->size(); at += sizeof(udhcpd_lease)) {
        udhcpd_lease r;
        std::memcpy(&r, records->data() + at, sizeof r);
        if (r.yiaddr == 0) continue;
        const auto* m = r.chaddr;
        const auto* a = reinterpret_cast<const unsigned char*>(&r.yiaddr);
        char line[80];
        std::snprintf(line, sizeof line, "static_lease %02x:%02x:%02x:%02x:%02x:%02x %u.%u.%u.%u\n", m[0],
                      m[1], m[2], m[3], m[4], m[5], a[0], a[1], a[2], a[3]);
        lines += line;
    }
    return lines;
}

// busybox's lease file: the time it was written (8 bytes), then 36-byte leases: the seconds left and
// the address in network order, the MAC, a 20-byte host name and 2 bytes of padding.
std::string board_records(const std::string& busybox_leases) {
    constexpr size_t kHead = 8, kLease = 36;
    std::string records;
    for (size_t at = kHead; at + kLease <= busybox_leases.size(); at += kLease) {
        const char* b = busybox_leases.data() + at;
        udhcpd_lease r{};
        uint32_t left;
        std::memcpy(&left, b, 4);
        r.expires = ntohl(left);
        std::memcpy(&r.yiaddr, b + 4, 4);
        std::memcpy(r.chaddr, b + 8, 6);
        std::memcpy(r.hostname, b + 14, 20);
        if (r.yiaddr == 0) continue;
        records.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    return records;
}

[[noreturn]] void run_dhcp_server(const standin& s, int argc, char** argv) {
    auto conf = argc > 1 ? read_all(argv[1]) : std::nullopt;
    if (!conf) {
        std::fprintf(stderr, "%s: no configuration file\n", argv[0]);
        ::_exit(1);
    }
    const std::string instance(base_name(argv[0]));
    const std::string dir = std::string(kInstanceDir) + "/";
    const std::string own_leases = dir + instance + ".leases";
    ::mkdir("/var/run", 0755);
    ::mkdir(kInstanceDir, 0755);
    std::string config = *conf + static_leases(group_of_conf(*conf)) + "lease_file " + own_leases +
                         "\npidfile " + dir + instance + ".pid\nauto_time 1\n";
    if (!write_all(dir + instance + ".conf", config)) ::_exit(1);
    pid_t server = ::fork();
    if (server == 0) {
        std::string path = dir + instance + ".conf";
        char* args[] = {argv[0], const_cast<char*>("-f"), path.data(), nullptr};
        run_applet(s, 3, args);
    }
    if (server < 0) ::_exit(1);
    for (;;) {
        ::sleep(1);
        int status;
        if (::waitpid(server, &status, WNOHANG) == server) ::_exit(0);
        if (auto leases = read_all(own_leases)) write_all("/var/udhcpd.leases", board_records(*leases));
    }
}

// ---- the LAN services' daemons ---------------------------------------------------------------------
// The board's relay (dnrd), web server (mini_httpd, also as httpshj_httpd) and lsof take options
// Debian's programs do not. Each runs the Debian program, copied into the lab's root at /lab/host/,
// from a link named after the instance, so that the process carries the name killall looks for.
constexpr const char* kHostPrograms = "/lab/host/";

[[noreturn]] void run_host_program(std::string_view program, const char* invoked_as,
                                   std::vector<std::string> args) {
    const std::string name(base_name(invoked_as));
    ::mkdir("/var/run", 0755);
    ::mkdir(kInstanceDir, 0755);
    const std::string link = std::string(kInstanceDir) + "/" + name;
    const std::string target = kHostPrograms + std::string(program);
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot link %s: %s\n", invoked_as, link.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    args.insert(args.begin(), invoked_as);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    exec_or_die(link.c_str(), argv.data());
}

// dnrd -a ADDRESS [-s SERVER]... [-g DOMAIN] [-b] ...: dnsmasq with the hosts file and the servers, or,
// with none, every name answered with the address; in the foreground unless -b.
[[noreturn]] void run_relay(int argc, char** argv) {
    std::string address;
    std::vector<std::string> args{"--conf-file=/dev/null", "--user=root", "--group=root", "--no-resolv",
                                  "--pid-file=/var/run/dnrd.pid"};
    bool detach = false, servers = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-b") detach = true;
        if (i + 1 >= argc) continue;
        if (a == "-a") address = argv[i + 1];
        if (a == "-s") {
            args.push_back(std::string("--server=") + argv[i + 1]);
            servers = true;
        }
    }
    // dnrd serves its -a address only: port 53 of the IPv6 addresses is the IPv6 proxy's (totd).
    if (!address.empty()) {
        args.push_back("--listen-address=" + address);
        args.push_back("--bind-dynamic");
    }
    if (!servers) args.push_back("--address=/#/" + address);
    if (!detach) args.push_back("--keep-in-foreground");
    run_host_program("dnsmasq", argv[0], args);
}

// mini_httpd: Debian's takes -r as its chroot switch and has no -t; the realm and the time-out go.
[[noreturn]] void run_webserver(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "-r" || a == "-t") && i + 1 < argc) {
            ++i;
            continue;
        }
        args.emplace_back(a);
    }
    run_host_program("mini_httpd", argv[0], args);
}

// lsof names ports by their services ("*:https") unless told not to.
[[noreturn]] void run_lsof(int argc, char** argv) {
    std::vector<std::string> args{"-P", "-n"};
    args.insert(args.end(), argv + 1, argv + argc);
    run_host_program("lsof", argv[0], args);
}

// miniupnpd -i WAN -a LAN -p PORT -U -t SECONDS -T TTL -u UUID: Debian's takes all but -T; its
// mappings reach the firewall's chains through the mirror.
[[noreturn]] void run_upnp_daemon(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-T") == 0 && i + 1 < argc) {
            ++i;
            continue;
        }
        args.emplace_back(argv[i]);
    }
    const std::vector<std::string> lab_conf = standin_upnp::prepare(log_note);
    args.insert(args.end(), lab_conf.begin(), lab_conf.end());
    standin_upnp::start_mirror();
    run_host_program("miniupnpd", argv[0], args);
}

// usb_httpd: lighttpd from the command line and the shares' access table.
int run_share_webserver(std::string_view name, int argc, char** argv) {
    const auto args = standin_webshare::usb_httpd_arguments(std::string(name), argc, argv, log_note);
    if (!args) return 1;
    run_host_program("lighttpd", argv[0], *args);
}

// igmpproxy -c FILE: Debian's takes the file as its argument.
[[noreturn]] void run_igmp_proxy(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-c") != 0) args.emplace_back(argv[i]);
    run_host_program("igmpproxy", argv[0], args);
}

// bftpd and bftpd_ipv6 check the board's files the same way; the IPv4 instance serves them.
int run_ftp_server(std::string_view name, int argc, char** argv) {
    const auto args = standin_ftp::bftpd_arguments(std::string(name), argc, argv, log_note);
    if (!args) return 1;
    if (standin_ftp::parse_options(argc, argv).ipv6) stay_in_background();
    run_host_program("proftpd", argv[0], *args);
}

// ---- the host scan ----------------------------------------------------------------------------------
//
// The board's hostscan asks the subnet's hosts for their names and writes one line per host that
// answered to /tmp/nbtscan.out: address, name and MAC separated by the byte 2. The lab's answers are
// the addresses a scenario wrote to /lab/hostscan.list, one per line (no list: no hosts).

constexpr const char* kHostScanList = "/lab/hostscan.list";
constexpr const char* kHostScanOut = "/tmp/nbtscan.out";

int run_host_scan() {
    std::string text;
    if (FILE* in = std::fopen(kHostScanList, "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, in) != nullptr) {
            std::string address(line, std::strcspn(line, " \t\r\n"));
            if (!address.empty()) text += address + "\x02" + "LAB-HOST\x02" + "00:00:00:00:00:00\n";
        }
        std::fclose(in);
    }
    FILE* out = std::fopen(kHostScanOut, "w");
    if (out == nullptr) return 1;
    std::fputs(text.c_str(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

// ---- the download manager's fetch tool ------------------------------------------------------------
//
// wget_kx -P DIR [-u ACCOUNT -p PASSWORD] HEX fetches the address HEX encodes into DIR; wget_kx -t HEX
// fetches a torrent file into the store. The transfer itself is GNU wget's, a real HTTP client talking
// to the ISP's server; around it the stand-in keeps what the board's tool keeps for the download
// library: its run registry entry, both status copies with the progress, and after a torrent fetch the
// name it chose in /tmp/<HEX>. The lab's store is on volume U. A SIGTERM ends the transfer and leaves
// entry and status to whoever stopped it.

constexpr const char* kWget = "/usr/bin/wget";
constexpr const char* kFetchStore = "/tmp/mnt/shares/U/quorvel_downloader";

struct fetch_request {
    std::string dir;
    std::string account;
    std::string password;
    std::string hex;
    bool torrent = false;
    bool login = false;
};

std::optional<fetch_request> fetch_arguments(int argc, char** argv) {
    fetch_request r;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "-t") {
            r.torrent = true;
        } else if ((a == "-P" || a == "-u" || a == "-p") && has_value) {
            std::string& value = a == "-P" ? r.dir : a == "-u" ? r.account : r.password;
            value = argv[++i];
            r.login = r.login || a != "-P";
        } else if (i == argc - 1) {
            r.hex = argv[i];
        } else {
            return std::nullopt;
        }
    }
    if (r.hex.empty() || r.hex.size() % 2 != 0 || (!r.torrent && r.dir.empty())) return std::nullopt;
    return r;
}

std::string from_hex(std::string_view hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text += static_cast<char>(std::strtol(std::string(hex.substr(i, 2)).c_str(), nullptr, 16));
    return text;
}

// The command line for the log, the password not shown.
void log_fetch(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    for (size_t i = 1; i + 1 < words.size(); ++i)
        if (words[i] == "-p") words[i + 1] = "(password)";
    std::vector<char*> shown;
    for (std::string& w : words) shown.push_back(w.data());
    log_run(argc, shown.data(), nullptr);
}

volatile sig_atomic_t g_stop_fetch = 0;

pid_t start_wget(std::vector<std::string> words, int err_fd) {
    words.insert(words.begin(), kWget);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(err_fd >= 0 ? err_fd : null, 2);
        exec_or_die(kWget, args.data());
    }
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<std::string> login_words(const fetch_request& r) {
    if (!r.login) return {};
    return {"--user=" + r.account, "--password=" + r.password};
}

// The size the server announces (a HEAD request), 0 when it tells none.
long long announced_size(const fetch_request& r, const std::string& address) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    std::vector<std::string> words = login_words(r);
    words.insert(words.end(), {"--spider", "-S", "--", address});
    pid_t pid = start_wget(words, fds[1]);
    ::close(fds[1]);
    std::string heard;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) heard.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    exit_status(pid);
    size_t at = heard.rfind("Content-Length:");
    return at == std::string::npos ? 0 : std::atoll(heard.c_str() + at + 15);
}

long long size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void write_whole(const std::string& path, const std::string& text) {
    std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
}

void write_fetch_status(const std::string& hex, const std::string& file_name, long long total, long long done,
                        int status) {
    long long percent = total > 0 ? done * 100 / total : 0;
    std::string text = "file_name=" + file_name + "\ntotal_size=" + std::to_string(total) +
                       "\nfinish_size=" + std::to_string(done) +
                       "\nfinish_percent=" + std::to_string(percent) +
                       "\ndown_speed=0\nup_speed=0\nresult=\ntask_status=" + std::to_string(status) +
                       "\npeer_number=0\nseeder_number=0\n";
    write_whole("/var/tmp/" + hex + ".status", text);
    write_whole(std::string(kFetchStore) + "/" + hex + ".status", text);
}

int fetch_torrent_file(const fetch_request& r, const std::string& address) {
    std::string name = address.substr(address.rfind('/') + 1);
    std::vector<std::string> words = {"-q", "-O", std::string(kFetchStore) + "/torrent/" + name, "--",
                                      address};
    int rc = exit_status(start_wget(words, -1));
    if (rc == 0) write_whole("/tmp/" + r.hex, name);
    return rc == 0 ? 0 : 1;
}

int fetch_download(const fetch_request& r, const std::string& address) {
    std::string entry = "/var/run/down/task." + std::to_string(::getpid());
    ::mkdir("/var/run/down", 0755);
    write_whole(entry, address);
    std::string name = address.substr(address.rfind('/') + 1);
    std::string target = r.dir + "/" + name;
    long long total = announced_size(r, address);
    ::signal(SIGTERM, [](int) { g_stop_fetch = 1; });
    std::vector<std::string> words = login_words(r);
    words.insert(words.end(), {"-q", "-P", r.dir, "--", address});
    pid_t wget = start_wget(words, -1);
    int status = 0;
    while (::waitpid(wget, &status, WNOHANG) == 0) {
        if (g_stop_fetch) {
            ::kill(wget, SIGTERM);
            exit_status(wget);
            return 0;
        }
        write_fetch_status(r.hex, name, total, size_of(target), 4);
        sys::usleep(200000);
    }
    bool whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    write_fetch_status(r.hex, name, total, size_of(target), whole ? 2 : 3);
    ::unlink(entry.c_str());
    return whole ? 0 : 1;
}

int run_fetch(int argc, char** argv) {
    log_fetch(argc, argv);
    std::optional<fetch_request> r = fetch_arguments(argc, argv);
    if (!r) {
        std::fputs("usage: wget_kx -P DIR [-u ACCOUNT -p PASSWORD] HEX | wget_kx -t HEX\n", stderr);
        return 1;
    }
    std::string address = from_hex(r->hex);
    return r->torrent ? fetch_torrent_file(*r, address) : fetch_download(*r, address);
}

// The lab has no DSL line: "adslctl info" reports showtime while /var/lab/adsl_line says
// "Showtime", and an idle line otherwise.
constexpr const char* kDslLineFile = "/var/lab/adsl_line";

int dsl_line_status(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "info") != 0) return 0;
    std::string state = read_all(kDslLineFile).value_or("");
    bool showtime = state.starts_with("Showtime");
    std::printf("adslctl: ADSL driver and PHY status\nStatus: %s\n", showtime ? "Showtime" : "Idle");
    return 0;
}

// telnetenabled ADDRESS MAC USER PASSWORD: the password never reaches the log, only its length.
void log_console_enabler(int argc, char** argv) {
    std::vector<std::string> words(argv, argv + argc);
    if (words.size() > 4) words[4] = "(password of " + std::to_string(words[4].size()) + " bytes)";
    std::vector<char*> shown;
    for (std::string& w : words) shown.push_back(w.data());
    log_run(argc, shown.data(), nullptr);
}

int list_names() {
    for (const standin& s : kStandins) std::printf("%.*s\n", static_cast<int>(s.name.size()), s.name.data());
    return 0;
}

}  // namespace

// The kernel modules whose control file the lab keeps as an ordinary file: insmod of the module makes
// it (empty, as a fresh module's list), rmmod removes it, so that a caller sees the module loaded or not.
// rmmod takes the module's file or its bare name.
struct module_file {
    std::string_view module;
    vendor_file file;
};
constexpr module_file kModuleFiles[] = {{"accessctl_block", vendor_file::accessctl_block},
                                        {"bt_igmp_forward", vendor_file::bt_igmp_forward},
                                        {"wifi_isolation", vendor_file::wifi_isolation},
                                        {"ipv6_br", vendor_file::ipv6_br}};

std::string_view module_name(std::string_view argument) {
    std::string_view name = base_name(argument);
    if (name.ends_with(".ko")) name.remove_suffix(3);
    return name;
}

void model_module_file(std::string_view tool, int argc, char** argv) {
    if ((tool != "insmod" && tool != "rmmod") || argc < 2) return;
    if (standin_vlan::bridge_control_module(tool, module_name(argv[1]))) return;
    for (const module_file& m : kModuleFiles) {
        if (module_name(argv[1]) != m.module) continue;
        const std::string path = vendor_path(m.file);
        if (tool == "insmod")
            sys::write_file(path, "");
        else
            sys::unlink(path);
    }
}

// A listing is busybox's; a disk's mount or unmount is the lab's mount service's; nothing else is done.
int run_mount(std::string_view name, int argc, char** argv) {
    if (name == "mount" && argc == 1) exec_or_die(kBusybox, argv);
    log_run(argc, argv, nullptr);
    if (const auto words = standin_mount::request_words(name, argc, argv))
        return standin_mount::ask(*words, log_note);
    log_note("the lab mounts a disk's block device on a share folder, or the flash volume, only");
    std::fprintf(stderr, "%.*s: not served in the lab\n", static_cast<int>(name.size()), name.data());
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 1) return 1;
    std::string_view name = base_name(argv[0]);
    if (name == "standin") {
        if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_names();
        std::fputs("usage: standin --list (run it under a stand-in's name)\n", stderr);
        return 1;
    }
    const standin* s = find_standin(name);
    g_name = std::string(name);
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
            model_module_file(name, argc, argv);
            return 0;
        case kind::refuse:
            log_run(argc, argv, s->note);
            std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), s->note);
            return 1;
        case kind::console_enabler:
            log_console_enabler(argc, argv);
            stay_in_background();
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
        case kind::iptables:
            return platform_iptables(argc, argv);
        case kind::dhcpd:
            log_run(argc, argv, nullptr);
            run_dhcp_server(*s, argc, argv);
        case kind::vlan:
            return vlan_config(*s, argc, argv);
        case kind::relay:
            log_run(argc, argv, s->note);
            run_relay(argc, argv);
        case kind::webserver:
            log_run(argc, argv, nullptr);
            run_webserver(argc, argv);
        case kind::share_webserver:
            log_run(argc, argv, s->note);
            return run_share_webserver(name, argc, argv);
        case kind::lsof:
            log_run(argc, argv, nullptr);
            run_lsof(argc, argv);
        case kind::host_scan:
            log_run(argc, argv, s->note);
            return run_host_scan();
        case kind::syslogd:
            log_run(argc, argv, nullptr);
            standin_time::syslogd(argc, argv, log_note);
        case kind::ntp_client:
            log_run(argc, argv, nullptr);
            standin_time::ntp_client(argc, argv, log_note);
        case kind::ddns_client:
            log_run(argc, argv, nullptr);
            return standin_time::ddns_client(argc, argv, log_note);
        case kind::fetch:
            return run_fetch(argc, argv);
        case kind::pppd:
            log_run(argc, argv, nullptr);
            return run_pppd(argc, argv);
        case kind::ppp_starter:
            log_run(argc, argv, nullptr);
            return run_ppp_starter(argc, argv);
        case kind::l2tp_client:
            log_run(argc, argv, nullptr);
            return run_openl2tpd(argc, argv);
        case kind::dsl_line:
            log_run(argc, argv, nullptr);
            return dsl_line_status(argc, argv);
        case kind::wifi:
            log_run(argc, argv, nullptr);
            return name == "iwpriv" ? run_iwpriv(argc, argv) : run_wlanconfig(argc, argv);
        case kind::patterns:
            return keyword_tool(argc, argv);
        case kind::upnp_daemon:
            log_run(argc, argv, s->note);
            run_upnp_daemon(argc, argv);
        case kind::upnp_mirror:
            standin_upnp::mirror(log_note);
        case kind::igmp_proxy:
            log_run(argc, argv, s->note);
            run_igmp_proxy(argc, argv);
        case kind::dhcp6_client:
            log_run(argc, argv, nullptr);
            run_host_program("dhcp6c", argv[0], standin_ipv6::dhcp6c_arguments(g_name, argc, argv, log_note));
        case kind::dhcp6_server:
            log_run(argc, argv, nullptr);
            run_host_program("dhcp6s", argv[0], standin_ipv6::dhcp6s_arguments(argc, argv, log_note));
        case kind::dns_proxy:
            log_run(argc, argv, s->note);
            run_host_program("dnsmasq", argv[0], standin_ipv6::totd_arguments(argc, argv, log_note));
        case kind::natpt_daemon:
            log_run(argc, argv, nullptr);
            log_note("/etc/naptd.conf: " + standin_ipv6::hex_bytes(read_all("/etc/naptd.conf").value_or("")));
            stay_in_background();
        case kind::ipv6_wizard:
            log_run(argc, argv, s->note);
            return run_ipv6_wizard(argc, argv);
        case kind::mount:
            return run_mount(name, argc, argv);
        case kind::ubi:
            log_run(argc, argv, nullptr);
            return run_ubi_tool(g_name.c_str(), argc, argv);
        case kind::ftp_server:
            log_run(argc, argv, s->note);
            return run_ftp_server(name, argc, argv);
        case kind::switch_table:
            log_run(argc, argv, nullptr);
            return standin_vlan::switch_tool(name, argc, argv, log_note);
    }
    return 1;
}
