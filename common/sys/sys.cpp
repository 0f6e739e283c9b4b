#include "common/sys/sys.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/reboot.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "common/quote.h"
#include "common/sys/installed.h"
#include "common/sys/lab_clock.h"

namespace sys {
namespace {

std::string g_root;
std::string g_kernel_root;

std::string join(const std::string& root, std::string_view p) {
    std::string out;
    out.reserve(root.size() + p.size());
    out += root;
    out += p;
    return out;
}

// Commands are appended to the file named by SVCMUX_CMD_TRACE (the lab's command log) before they
// run, each behind the name of the program that ran it ("rc_wan: /usr/sbin/ip ..."), so that a scenario
// can check what one applet ran and in which order while the applets it notifies run their own.
void trace(const std::string& command) {
    static const char* file = std::getenv("SVCMUX_CMD_TRACE");
    if (file == nullptr || *file == '\0') return;
    int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = std::string(program_invocation_short_name) + ": " + command + "\n";
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

// A program's words as the command log shows them: each one a shell word, quoted only when needed,
// a secret word never.
std::string traced_words(const program_start& program) {
    std::string line;
    for (size_t i = 0; i < program.argv.size(); ++i) {
        const std::string& word = program.secret != 0 && i == program.secret ? "(secret)" : program.argv[i];
        bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:=@%+,-") == std::string::npos;
        line += (line.empty() ? "" : " ") + (plain ? word : shell_quote(word));
    }
    return line;
}

// SIGCHLD at its default for the life of the object: with it ignored, the kernel reaps a child at
// once and its exit status is lost to waitpid.
class default_sigchld {
  public:
    default_sigchld() {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &dfl, &previous_);
    }
    ~default_sigchld() { ::sigaction(SIGCHLD, &previous_, nullptr); }
    default_sigchld(const default_sigchld&) = delete;
    default_sigchld& operator=(const default_sigchld&) = delete;

  private:
    struct sigaction previous_ {};
};

// In the forked child, up to exec: only calls that are safe after fork.
[[noreturn]] void exec_program(const char* file, char* const argv[], const char* dir, const char* output,
                               const program_start& program) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    if (program.detached) {
        if (::chdir(dir) != 0) ::_exit(255);
        ::umask(0);
        ::setpriority(PRIO_PROCESS, 0, 0);
    }
    if (program.quiet) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
    }
    if (*output != '\0') {
        int out = ::open(output, O_WRONLY | O_TRUNC | O_NOFOLLOW);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    }
    ::execv(file, argv);
    ::_exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program, detached through a middle process of a session of its own that ends at once,
// so that the program is not the caller's child.
// Writes the text and closes the connection, so that the program's reading ends; a program that
// stops reading early ends the writing (no SIGPIPE: the send fails instead).
void feed(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

int start_program(const program_start& program) {
    if (program.argv.empty()) return -1;
    std::string file = path(program.argv[0]);
    std::string dir = path(program.dir);
    std::string output = program.output.empty() ? "" : path(program.output);
    std::vector<char*> argv;
    for (const std::string& word : program.argv) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    default_sigchld reaped_here;
    int input[2] = {-1, -1};
    if (!program.input.empty() && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (input[0] >= 0) ::dup2(input[0], STDIN_FILENO);
        if (program.detached) {
            ::setsid();
            pid_t program_pid = ::fork();
            if (program_pid != 0) ::_exit(0);
        }
        exec_program(file.c_str(), argv.data(), dir.c_str(), output.c_str(), program);
    }
    if (input[0] >= 0) {
        ::close(input[0]);
        feed(input[1], program.input);
    }
    int status = wait_status(pid);
    return program.detached ? 0 : status;
}

class shell_runner final : public command_runner {
  public:
    void run(const std::string& command) override {
        trace(command);
        int rc = std::system(command.c_str());
        (void)rc;
    }
    int read(const std::string& command, std::string& out) override {
        trace(command);
        FILE* p = ::popen(command.c_str(), "r");
        if (p == nullptr) return -1;
        char buf[4096];
        // Pieces of at most 4095 bytes, each taken up to its first zero byte.
        while (std::fgets(buf, sizeof buf, p) != nullptr) out.append(buf);
        ::pclose(p);
        return 0;
    }
    int signal(pid_t pid, int sig) override { return ::kill(pid, sig); }
    pid_t fork_process() override {
        // Output buffered so far is the caller's: the child must not write it a second time.
        std::fflush(nullptr);
        return ::fork();
    }
    int start(const program_start& program) override {
        trace(traced_words(program));
        return start_program(program);
    }
    // The reboot system call, after the file systems are synced; it returns only when the restart
    // cannot happen (the lab's log shows the request).
    void reboot() override {
        trace("reboot");
        ::sync();
        ::reboot(RB_AUTOBOOT);
    }
    void syslog(int priority, const std::string& line) override { ::syslog(priority, "%s", line.c_str()); }
};

class machine_clock final : public clock_source {
  public:
    time_t now() override {
        std::optional<time_t> lab_start = time_start();
        if (!lab_start) return ::time(nullptr);
        if (!began_) began_ = monotonic_seconds();
        return *lab_start +
               static_cast<time_t>((monotonic_seconds() - *began_) * static_cast<double>(time_factor()));
    }
    long uptime() override {
        struct sysinfo info {};
        return ::sysinfo(&info) == 0 ? info.uptime : 0;
    }
    void sleep_us(unsigned long long us) override {
        us /= static_cast<unsigned long long>(time_factor());
        struct timespec ts {
            static_cast<time_t>(us / 1000000ULL), static_cast<long>((us % 1000000ULL) * 1000ULL)
        };
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }

  private:
    static double monotonic_seconds() {
        struct timespec ts {};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    std::optional<double> began_;
};

}  // namespace

pid_t command_runner::fork_process() {
    return -1;
}

int command_runner::start(const program_start&) {
    return -1;
}

namespace {

shell_runner g_shell_runner;
installed<command_runner> g_runner(g_shell_runner);
machine_clock g_system_clock;
installed<clock_source> g_clock(g_system_clock);

}  // namespace

std::string path(std::string_view device_path) {
    return join(g_root, device_path);
}
std::string kernel_path(std::string_view device_path) {
    return join(g_kernel_root, device_path);
}
void set_root(std::string r) {
    g_root = std::move(r);
}
const std::string& root() {
    return g_root;
}
void set_kernel_root(std::string r) {
    g_kernel_root = std::move(r);
}

// Every stream is opened close-on-exec ('e'), as sys::open is: the commands an applet starts must
// not inherit its files.
FILE* fopen(std::string_view p, const char* mode) {
    std::string with_cloexec = std::string(mode) + "e";
    return std::fopen(path(p).c_str(), with_cloexec.c_str());
}
int open(std::string_view p, int flags, mode_t mode) {
    return ::open(path(p).c_str(), flags | O_CLOEXEC, mode);
}
DIR* opendir(std::string_view p) {
    return ::opendir(path(p).c_str());
}
int unlink(std::string_view p) {
    return ::unlink(path(p).c_str());
}
int rename(std::string_view from, std::string_view to) {
    return ::rename(path(from).c_str(), path(to).c_str());
}
int mkdir(std::string_view p, mode_t mode) {
    return ::mkdir(path(p).c_str(), mode);
}
int rmdir(std::string_view p) {
    return ::rmdir(path(p).c_str());
}

namespace {
int remove_entry(const char* entry, const struct stat*, int, struct FTW*) {
    return ::remove(entry) == 0 || errno == ENOENT ? 0 : -1;
}
}  // namespace

bool remove_tree(std::string_view p) {
    // Depth first and without following links: a folder is empty when its turn comes.
    const std::string host = path(p);
    return ::nftw(host.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0 || errno == ENOENT;
}

int chmod(std::string_view p, mode_t mode) {
    return ::chmod(path(p).c_str(), mode);
}
int stat(std::string_view p, struct stat* st) {
    return ::stat(path(p).c_str(), st);
}
int lstat(std::string_view p, struct stat* st) {
    return ::lstat(path(p).c_str(), st);
}
int chown(std::string_view p, uid_t owner, gid_t group) {
    return ::chown(path(p).c_str(), owner, group);
}
int lchown(std::string_view p, uid_t owner, gid_t group) {
    return ::lchown(path(p).c_str(), owner, group);
}
int symlink(std::string_view target, std::string_view p) {
    return ::symlink(std::string(target).c_str(), path(p).c_str());
}
std::optional<std::string> read_link(std::string_view p) {
    char target[4096];
    ssize_t n = ::readlink(path(p).c_str(), target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) == sizeof target) return std::nullopt;
    return std::string(target, static_cast<size_t>(n));
}
bool exists(std::string_view p) {
    return ::access(path(p).c_str(), F_OK) == 0;
}

int mkdir_p(std::string_view p, mode_t mode) {
    std::string dir(p);
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (sys::mkdir(part, mode) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

std::optional<std::string> read_file(std::string_view p) {
    int fd = sys::open(p, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool write_with(std::string_view p, std::string_view data, mode_t mode, int flags) {
    int fd = sys::open(p, O_WRONLY | O_CREAT | flags, mode);
    if (fd < 0) return false;
    bool ok = write_all(fd, data);
    return ::close(fd) == 0 && ok;
}
}  // namespace

bool write_file(std::string_view p, std::string_view data, mode_t mode) {
    return write_with(p, data, mode, O_TRUNC);
}

bool append_file(std::string_view p, std::string_view data, mode_t mode) {
    return write_with(p, data, mode, O_APPEND);
}

bool copy_file_keeping(std::string_view from, std::string_view to) {
    struct stat st {};
    const std::optional<std::string> data = read_file(from);
    if (!data || stat(from, &st) != 0 || !write_file(to, *data, st.st_mode & 07777)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return ::chmod(path(to).c_str(), st.st_mode & 07777) == 0 &&
           ::utimensat(AT_FDCWD, path(to).c_str(), times, 0) == 0;
}

namespace {
constexpr std::string_view kTempInfix = ".tmp.";
constexpr std::string_view kTempRandom = "XXXXXX";  // mkostemp's pattern, filled with random letters

// Makes the temporary file beside the target exclusively, under a name that cannot be guessed, so
// that a link or file planted in a shared folder is never written through; its host path in *tmp.
int make_temporary_beside(std::string_view p, std::string* tmp) {
    *tmp = path(p);
    tmp->append(kTempInfix).append(kTempRandom);
    return ::mkostemp(tmp->data(), O_CLOEXEC | O_NOFOLLOW);  // O_CREAT | O_EXCL, mode 0600
}
}  // namespace

bool replace_file(std::string_view p, std::string_view data, mode_t mode) {
    std::string tmp;
    int fd = make_temporary_beside(p, &tmp);
    if (fd < 0) return false;
    bool ok = write_all(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path(p).c_str()) == 0) return true;
    int error = errno;  // what failed, for the caller's message
    ::unlink(tmp.c_str());
    errno = error;
    return false;
}

bool is_replace_temporary(std::string_view name, std::string_view target_name) {
    return name.size() == target_name.size() + kTempInfix.size() + kTempRandom.size() &&
           name.substr(0, target_name.size()) == target_name &&
           name.substr(target_name.size(), kTempInfix.size()) == kTempInfix;
}

command_runner& runner() {
    return g_runner.get();
}
command_runner* set_runner(command_runner* r) {
    return g_runner.set(r);
}

long time_factor() {
    const char* setting = std::getenv("SVCMUX_TIME_FACTOR");
    if (setting == nullptr) return 1;
    return check_int(setting, 1, 1000000).value_or(1);
}

std::optional<time_t> time_start() {
    const char* setting = std::getenv("SVCMUX_TIME_START");
    if (setting == nullptr) return std::nullopt;
    return check_int(setting, 0, std::numeric_limits<int32_t>::max());
}

clock_source& clock() {
    return g_clock.get();
}
clock_source* set_clock(clock_source* c) {
    return g_clock.set(c);
}

namespace {

// TZ of this process for the life of the object, then back to what it was.
class scoped_tz {
  public:
    explicit scoped_tz(const std::string& zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~scoped_tz() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    scoped_tz(const scoped_tz&) = delete;
    scoped_tz& operator=(const scoped_tz&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace

struct tm local_time(time_t t) {
    std::string zone = read_file("/etc/TZ").value_or("");
    zone = zone.substr(0, zone.find('\n'));
    scoped_tz tz(zone.empty() ? "UTC0" : zone);
    struct tm out {};
    ::localtime_r(&t, &out);
    return out;
}

}  // namespace sys
