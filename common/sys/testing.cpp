/*
 * Installs substitutes for the process-wide hooks in sys (root, runner, clock, resolver,
 * interfaces) and runs child programs whose output a test can compare. Each double swaps itself in
 * when constructed, keeps what was there before and puts that back when destroyed, so doubles of
 * one kind must end in the reverse order of their creation. The child helpers share one path: make
 * two pipes, start the child, close the parent's write ends, drain both pipes, then reap the child
 * for its status. The rest turns golden files, texts and word lists into the forms tests need.
 */
#include "common/sys/testing.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/quote.h"
#include "common/sys/resolver_testing.h"

// POSIX leaves it to the program to declare this variable; environment_with() reads it.
extern char** environ;

namespace sys::testing {

namespace {
// Scratch roots live on tmpfs where the machine has one: a test binary heavy on files runs in a
// fraction of the time it takes on disk.
std::filesystem::path scratch_parent() {
    // Chosen once per process. Creating an entry in a directory takes both write and search
    // permission, hence the two access bits.
    static const std::filesystem::path parent = [] {
        if (::access("/dev/shm", W_OK | X_OK) == 0) return std::filesystem::path("/dev/shm");
        return std::filesystem::temp_directory_path();
    }();
    return parent;
}
}  // namespace

scoped_root::scoped_root() : previous_(sys::root()) {
    // mkdtemp overwrites the six X's in this buffer with a unique suffix, so the string must be
    // writable and holds the real path afterwards. The root is switched only after that succeeds;
    // a throw leaves the old one in force.
    std::string templ = (scratch_parent() / "svcmux-root-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    sys::set_root(dir_);
}

// The root is restored before the tree is deleted, so device paths never point at a half-removed
// directory. The error_code overload reports a failed removal through ec, as an exception leaving
// a destructor would end the test binary.
scoped_root::~scoped_root() {
    sys::set_root(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void scoped_root::put(const std::string& device_path, const std::string& data) const {
    // "/etc/ppp/options" gives "/etc/ppp"; "/options" gives "", which is the root itself and needs
    // no folder.
    std::string parent = device_path.substr(0, device_path.rfind('/'));
    if (!parent.empty()) sys::mkdir_p(parent);
    if (!sys::write_file(device_path, data)) throw std::runtime_error("cannot write " + device_path);
}

std::string scoped_root::get(const std::string& device_path) const {
    return sys::read_file(device_path).value_or("");
}

// previous_ is the last member declared, so the lists and maps already exist when the runner
// becomes reachable through set_runner().
recording_runner::recording_runner() : previous_(sys::set_runner(this)) {}
recording_runner::~recording_runner() {
    sys::set_runner(previous_);
}

void recording_runner::answer(const std::string& command, std::string output) {
    answers_[command] = std::move(output);
}
void recording_runner::fail(const std::string& command) {
    failing_[command] = true;
}

void recording_runner::run(const std::string& command) {
    commands.push_back(command);
    if (on_run) on_run(command);
}

// The command is recorded even when it is set to fail, and a failure wins over a scripted answer.
// Output is appended to `out`, so text the caller already had there stays; an unscripted command
// leaves it untouched and succeeds.
int recording_runner::read(const std::string& command, std::string& out) {
    commands.push_back(command);
    if (failing_.count(command) != 0) return -1;
    auto it = answers_.find(command);
    if (it != answers_.end()) out += it->second;
    return 0;
}

int recording_runner::signal(pid_t pid, int sig) {
    signals.emplace_back(pid, sig);
    return 0;
}
int recording_runner::start(const program_start& program) {
    started.push_back(program);
    return on_start ? on_start(program) : 0;
}
pid_t recording_runner::fork_process() {
    ++forks;
    return fork_result;
}
void recording_runner::reboot() {
    ++reboots;
}
void recording_runner::syslog(int, const std::string& line) {
    syslog_lines.push_back(line);
}

test_clock::test_clock(time_t start, long uptime)
    : now_(start), uptime_(uptime), previous_(sys::set_clock(this)) {}
test_clock::~test_clock() {
    sys::set_clock(previous_);
}

// The clock counts whole seconds, so the remainder is carried to the next sleep. Two sleeps of
// 1500000 us advance it by 1 (500000 left over) and then by 2 (nothing left), 3 seconds in all;
// without the carry many short sleeps would never move time.
void test_clock::sleep_us(unsigned long long us) {
    slept_us += us;
    frac_us_ += us;
    advance(static_cast<long>(frac_us_ / 1000000ULL));
    frac_us_ %= 1000000ULL;
}

// Wall time and uptime move together here; only set() can change the distance between them.
void test_clock::advance(long seconds) {
    now_ += seconds;
    uptime_ += seconds;
}

fake_resolver::fake_resolver() : previous_(sys::set_resolver(this)) {}
fake_resolver::~fake_resolver() {
    sys::set_resolver(previous_);
}

// The limit is noted before any lookup, so a test can check it for a name that does not resolve
// too. Text that passes check_ipv4() is answered without the table.
std::optional<std::string> fake_resolver::ipv4(std::string_view host, int limit_ms) {
    last_limit_ms = limit_ms;
    if (const std::optional<std::string> address = check_ipv4(host)) return address;
    auto it = table_.find(host);
    return it != table_.end() ? std::optional<std::string>(it->second) : std::nullopt;
}

fake_interfaces::fake_interfaces() : previous_(sys::set_interfaces(this)) {}
fake_interfaces::~fake_interfaces() {
    sys::set_interfaces(previous_);
}

// Null for an unknown interface, which the getters turn into nullopt. For link_up() that differs
// from false, which means a known interface whose link is down.
const fake_interfaces::entry* fake_interfaces::find(std::string_view ifname) const {
    auto it = table_.find(ifname);
    return it != table_.end() ? &it->second : nullptr;
}

std::optional<std::string> fake_interfaces::address(std::string_view ifname) {
    const entry* e = find(ifname);
    return e != nullptr ? e->address : std::nullopt;
}
std::optional<std::string> fake_interfaces::netmask(std::string_view ifname) {
    const entry* e = find(ifname);
    return e != nullptr ? e->netmask : std::nullopt;
}
std::optional<std::string> fake_interfaces::mac(std::string_view ifname) {
    const entry* e = find(ifname);
    return e != nullptr ? e->mac : std::nullopt;
}
std::optional<bool> fake_interfaces::link_up(std::string_view ifname) {
    const entry* e = find(ifname);
    return e != nullptr ? std::optional<bool>(e->link_up) : std::nullopt;
}

console_capture::console_capture() {
    // Non-blocking matters to take(): this object holds the write end open, so the pipe never
    // reports its end, and a blocking read would hang once the pipe is empty.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    sys::mkdir_p("/dev");
    // A symlink cannot replace an existing name, so a console file left under the root goes first.
    // Opening the link through /proc/self/fd reaches the pipe only in a process that has this
    // descriptor open.
    sys::unlink("/dev/console");
    sys::symlink("/proc/self/fd/" + std::to_string(fds_[1]), "/dev/console");
}

console_capture::~console_capture() {
    sys::unlink("/dev/console");
    ::close(fds_[0]);
    ::close(fds_[1]);
}

std::string console_capture::take() {
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fds_[0], buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(got));
    // Hands over the text and leaves text_ empty for the next call.
    return std::exchange(text_, std::string());
}

std::vector<std::string> golden_lines(const std::string& file, const golden_values& values) {
    std::ifstream in(std::string(ROUTER_SOURCE_DIR) + "/" + file);
    if (!in) throw std::runtime_error("no golden file " + file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        for (const auto& [name, value] : values) {
            const std::string mark = "{" + name + "}";
            for (size_t at; (at = line.find(mark)) != std::string::npos;)
                line.replace(at, mark.size(), value);
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// Reads both pipes to their end at once, so a child filling one of them never blocks.
void collect(int out_fd, int err_fd, program_run& run) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a pipe whose writers are gone may report only
            // a hang-up, and the read must still happen to see the end. poll() skips entries whose
            // descriptor is -1.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
}

// Reaps the child. One killed by a signal gives -1, which no normal exit can, as those lie in 0 to
// 255.
int exit_status(pid_t pid) {
    int wstatus = 0;
    if (::waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
    return WEXITSTATUS(wstatus);
}

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& change : changes) {
            // The name keeps its '=', so "PATH=/bin" replaces "PATH=..." but not "PATH_INFO=...".
            std::string_view name = std::string_view(change).substr(0, change.find('=') + 1);
            replaced = replaced || entry.substr(0, name.size()) == name;
        }
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// The pointers lead into `texts`, which must outlive the result and not be altered meanwhile. The
// closing null is what exec expects.
std::vector<char*> c_vector(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const program_run& run) {
    return os << "{status " << run.status << ", out \"" << run.out << "\", err \"" << run.err << "\"}";
}

program_run run_program(const std::string& path, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
    program_run run;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies at 1 and 2 lose the close-on-exec flag and survive into the program, while the
    // original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> arg_texts = args;
    std::vector<std::string> env_texts = environment_with(env);
    std::vector<char*> argv = c_vector(arg_texts);
    std::vector<char*> envp = c_vector(env_texts);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends must be closed by now, or the pipes would never end. Draining comes
    // before waiting, since a child blocked on a full pipe could not exit. After a failed spawn
    // both pipes end at once and the status stays -1.
    collect(out[0], err[0], run);
    if (rc == 0) run.status = exit_status(pid);
    return run;
}

program_run run_in_child(const std::function<int()>& body) {
    program_run run;
    int out[2], err[2];
    if (::pipe(out) != 0) return run;
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    // Empties the stdio buffers before the fork; otherwise text pending in them would be copied to
    // the child and printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        int status = body();
        // _exit() does not flush stdio, so body's buffered output is pushed out here. It also
        // skips exit handlers and static destructors, which belong to the parent.
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(out[1]);
    ::close(err[1]);
    collect(out[0], err[0], run);
    if (pid > 0) run.status = exit_status(pid);
    return run;
}

// "a\n\nb\n" gives "a", "" and "b": an empty line is kept, a final line end adds nothing, and an
// empty text has no lines.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

int call_applet(int (*handler)(int, char*[]), const std::string& name, std::vector<std::string> words) {
    // The name goes in before any pointer is taken, because inserting moves the strings. `words`
    // is the function's own copy, so the handler may modify its arguments.
    words.insert(words.begin(), name);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return handler(static_cast<int>(words.size()), argv.data());
}

}  // namespace sys::testing
