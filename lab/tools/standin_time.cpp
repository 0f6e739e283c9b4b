/*
 * Plays the router's log daemon, its time client and its dynamic DNS client, each reporting what
 * it did through the caller's log function. The log daemon binds its socket, detaches, then
 * appends datagrams to a file and notes two signals. The time client detaches, queries one server,
 * calls rc if it got an answer and then sleeps on. The DDNS client stays in the foreground: it
 * sends one update through curl, stores the result as a status code and calls rc.
 */
#include "lab/tools/standin_time.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/resolver.h"
#include "lab/tools/standin_util.h"

namespace standin_time {
namespace {

// The ISP host of the lab (lab/lib/common.sh): the NTP server of "-z" and the DDNS endpoint.
constexpr const char* kIspHost = "100.64.0.1";
constexpr const char* kDdnsEndpoint = "http://100.64.0.1:8245/cgi-bin/update";

// Gives the word after the first match. A name that is the last argument has no value and counts
// as not given.
std::optional<std::string> option(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::string(argv[i + 1]);
    return std::nullopt;
}

bool has_flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

bool write_text(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write must take the whole text; a short one counts as failure. The old content is
    // already gone by then, as the file is truncated on opening.
    bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

std::string read_text(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file reads the same as an empty one.
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// ---- syslogd -----------------------------------------------------------------------------------

volatile sig_atomic_t g_reread = 0;
// Both flags are set in the signal handler and cleared in the receive loop, which does the logging
// outside the handler.
volatile sig_atomic_t g_hangup = 0;

int settings_in(const std::string& conf) {
    int settings = 0;
    // Counts newlines, so comments and blank lines count too, a last line without a newline does
    // not, and an unreadable file gives 0.
    for (char c : read_text(conf)) settings += c == '\n';
    return settings;
}

// ---- SNTP --------------------------------------------------------------------------------------

constexpr long kNtpEpochOffset = 2208988800L;  // seconds from 1900 to 1970

// The server's name as the board's static client resolves it: without NSS.
std::optional<long> sntp_query(const std::string& host) {
    const std::optional<std::string> address = sys::resolver().ipv4(host, sys::kNoTotalLimit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(123);
    // An unresolved name gives up here, before a socket is opened.
    if (!address || ::inet_pton(AF_INET, address->c_str(), &server.sin_addr) != 1) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Limits each recv to one second, so a silent server costs about ten seconds over the ten
    // attempts.
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::optional<long> answer;
    for (int attempt = 0; attempt < 10 && !answer; ++attempt) {
        // Built anew for each attempt, since recv writes the reply into the same buffer. 0x23 is 4
        // << 3 | 3: the version, then the client mode.
        unsigned char packet[48] = {0x23};  // version 4, client
        ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
        // A timeout or a short reply leads to the next attempt.
        if (::recv(fd, packet, sizeof packet, 0) != static_cast<ssize_t>(sizeof packet)) continue;
        // Bytes 40 to 43 hold the seconds of the server's transmit time, highest byte first. The
        // top byte is widened before the shift, as 0x80 or more shifted by 24 would not fit an
        // int.
        const unsigned long seconds = (static_cast<unsigned long>(packet[40]) << 24) | (packet[41] << 16) |
                                      (packet[42] << 8) | packet[43];
        // Zero means the server has no time to give, so it is asked again. Otherwise the count
        // moves to the Unix epoch: 2208988860 becomes 60.
        if (seconds != 0) answer = static_cast<long>(seconds) - kNtpEpochOffset;
    }
    ::close(fd);
    return answer;
}

// ---- DDNS --------------------------------------------------------------------------------------

std::optional<std::string> address_of(const std::string& ifname) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> address;
    for (ifaddrs* a = list; a != nullptr && !address; a = a->ifa_next) {
        // An interface can be listed without an address, so the null test must come first. The
        // loop stops at the first IPv4 address of the interface.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || ifname != a->ifa_name) continue;
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        address = text;
    }
    ::freeifaddrs(list);
    return address;
}

// dyndns's answers as ez-ipupdate's status codes: 3 updated, 14 refused account, 1 anything else.
int status_of(const std::string& answer) {
    // Both are tested as prefixes, as more text may follow the word. "nochg" counts as success
    // because the name already has this address.
    if (answer.rfind("good", 0) == 0 || answer.rfind("nochg", 0) == 0) return 3;
    if (answer.rfind("badauth", 0) == 0) return 14;
    // An empty answer, as when the endpoint was not reached, also ends here.
    return 1;
}

// The account of the client's configuration file (-c): its "user=NAME\x01PASSWORD" line.
std::string account_in(const std::string& conf) {
    const std::string text = read_text(conf);
    for (size_t start = 0; start < text.size();) {
        // Without a final newline find gives npos, and min turns that into the end of the text.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("user=", 0) == 0) return line.substr(5);
        start = end + 1;
    }
    return "";
}

}  // namespace

void go_to_background() {
    pid_t pid = ::fork();
    // The starting process ends here, with 1 if the fork failed; just the child returns to the
    // caller. Descriptors opened before, such as the log socket, stay open in it.
    if (pid != 0) ::_exit(pid < 0 ? 1 : 0);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // If one of the standard descriptors was closed, null may itself be 0, 1 or 2, and closing
        // it would undo the redirection.
        if (null > 2) ::close(null);
    }
}

void syslogd(int argc, char** argv, void (*log)(const std::string& note)) {
    const std::string conf = option(argc, argv, "-f").value_or("/etc/syslog.conf");
    const std::string messages = option(argc, argv, "-O").value_or("/var/log/messages");
    struct sigaction on_signal {};
    // The flags stay zero, so SA_RESTART is not set: a signal breaks off the blocked recv, and the
    // loop reacts at once instead of at the next message.
    on_signal.sa_handler = [](int sig) { (sig == SIGUSR2 ? g_reread : g_hangup) = 1; };
    ::sigaction(SIGUSR2, &on_signal, nullptr);
    ::sigaction(SIGHUP, &on_signal, nullptr);
    // /dev/log is there before the starting command returns, as the board's daemon has it: the
    // first lines logged right after the start are kept.
    ::unlink("/dev/log");
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    // Checked before going to the background, so the starter sees the failure as exit status 1.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        log("cannot listen on /dev/log");
        ::_exit(1);
    }
    // The child inherits the bound socket, and messages sent in the meantime wait in its queue.
    go_to_background();
    log("read " + std::to_string(settings_in(conf)) + " settings from " + conf);
    ::chmod("/dev/log", 0666);
    for (;;) {
        char buf[1024];
        ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
        // Looked at before the result of recv, because a signal shows up as a recv that failed;
        // skipping on n first would delay the note.
        if (g_reread) {
            g_reread = 0;
            log("SIGUSR2: read " + std::to_string(settings_in(conf)) + " settings from " + conf);
        }
        if (g_hangup) {
            g_hangup = 0;
            log("SIGHUP");
        }
        if (n <= 0) continue;
        std::string line(buf, static_cast<size_t>(n));
        // "<13>text" becomes "text". Without a '>' find gives npos, which plus one is 0, so
        // nothing is erased.
        if (line[0] == '<') line.erase(0, line.find('>') + 1);  // the priority
        while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
        // Opened for each message, so a log file that was moved away or deleted is created again
        // with the next line.
        int out = ::open(messages.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (out < 0) continue;
        line += '\n';
        ssize_t written = ::write(out, line.data(), line.size());
        (void)written;
        ::close(out);
    }
}

void ntp_client(int argc, char** argv, void (*log)(const std::string& note)) {
    // "-z" wins over a host given with "-h".
    const std::string host = has_flag(argc, argv, "-z") ? kIspHost : option(argc, argv, "-h").value_or("");
    // Detached before the query, which may take many seconds, so the starting command does not
    // wait for it.
    go_to_background();
    if (auto seconds = sntp_query(host)) {
        log("time from " + host + ": " + std::to_string(*seconds) + " (the lab never sets the clock)");
        run_program({"/usr/sbin/rc", "ntp", "up"});
    } else {
        log("no answer from " + host);
    }
    // The process stays after success and failure alike and does not ask again; the loop goes back
    // to sleep should pause return.
    for (;;) ::pause();
}

int ddns_client(int argc, char** argv, void (*log)(const std::string& note)) {
    const std::string account = account_in(option(argc, argv, "-c").value_or(""));
    const size_t split = account.find('\x01');
    // Without the separator split is npos: the whole account becomes the user name and the
    // password stays empty.
    const std::string user = account.substr(0, split);
    const std::string password = split == std::string::npos ? "" : account.substr(split + 1);
    const std::string host = option(argc, argv, "-h").value_or("");
    const std::string cache = option(argc, argv, "-b").value_or("");
    const std::string address = address_of(option(argc, argv, "-i").value_or("")).value_or("");
    // Handed to curl as configuration text, which "-K -" reads from standard input, so the
    // password does not show in the process list. The quoting keeps a quote or backslash in a
    // value from ending its string early.
    const std::string config =
        "url = " + double_quoted(std::string(kDdnsEndpoint) + "?hostname=" + host + "&myip=" + address) +
        "\nuser = " + double_quoted(user + ":" + password) + "\n";
    std::string answer;
    run_program({"/usr/bin/curl", "-s", "-K", "-"}, config, &answer);
    const int status = status_of(answer);
    log("endpoint answered \"" + answer.substr(0, answer.find('\n')) + "\": status " +
        std::to_string(status));
    // Written before rc is called, so the status is there for what rc runs.
    write_text("/tmp/ddns_update.log", std::to_string(status) + "\n");
    // Just a successful update renews the cache, as "seconds,address"; after a refusal the
    // previous entry stays.
    if (status == 3 && !cache.empty())
        write_text(cache, std::to_string(std::time(nullptr)) + "," + address + "\n");
    run_program({"/usr/sbin/rc", "ddns", "up"});
    // The same for each outcome: the result is in the status file, not in the exit status.
    return 0;
}

}  // namespace standin_time
