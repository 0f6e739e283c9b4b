// Running tasks: the download programs started detached, stopped one by one or all together, and the
// download manager told to look again.
#include "libfetchq/task_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"
#include "platform/store/store.h"

namespace fetchq {

namespace {

constexpr std::string_view kShares = "/tmp/mnt/shares";
constexpr const char* kTorrentClient = "/usr/sbin/trcli";
constexpr std::string_view kManagerPidFile = "/var/run/down_manager.pid";
constexpr std::string_view kClientLocks = "/var/run/lock/";
// The share's users own what the download programs make.
constexpr uid_t kShareOwner = 502;
constexpr gid_t kShareGroup = 501;
constexpr int kStartRounds = 31;  // 2 s each
constexpr unsigned kStopPause = 5;
constexpr unsigned kInterruptPause = 3;
constexpr int kDrainRounds = 45;  // 2 s each, per kind of task
constexpr int kHandshakeChecks = 50;
constexpr unsigned long long kHandshakePauseUs = 500;
constexpr int kCappedDown = 500;
constexpr int kCappedUp = 100;

bool is_dir(const std::string& path) {
    struct stat st {};
    return sys::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The client's folders live on the share as /tmp/mnt/shares/...: the store's /mnt is a link to /tmp/mnt.
std::string client_dir(std::string_view sub) {
    return "/tmp" + base_dir() + "/" + std::string(sub);
}

// The fetch tool takes the password only on its command line; the command log never shows it.
sys::program_start fetch_program(const down_task& t, const std::string& dir) {
    sys::program_start program{{kFetchTool, "-P", dir}, true, true, "/"};
    if (std::string_view(t.auth_enable) == "yes") {
        program.argv.insert(program.argv.end(), {"-u", t.account, "-p", t.password});
        program.secret = program.argv.size() - 1;
    }
    program.argv.push_back(hex_name(t.task_name));
    return program;
}

std::vector<std::string> client_words(const down_task& t, const std::string& dir, int port, const speeds& s) {
    std::vector<std::string> words{kTorrentClient,      "-w", dir, "-g", client_dir("conf"), "-p",
                                   std::to_string(port)};
    std::vector<std::string> options = speed_options(s);
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-m", client_dir("torrent/") + t.task_name});
    return words;
}

// Starts the task's download program; false when nothing was started.
bool start_program(const down_task& t, int port, const speeds& s) {
    std::string dir = download_dir(t);
    CheckPath(std::string(kShares).c_str(), dir.c_str());
    if (t.proto == 0) {
        RecordStartFinTime(t.task_name, 0);
        return sys::runner().start(fetch_program(t, dir)) == 0;
    }
    // The client works in its configuration folder; without one it would end at once.
    std::string conf = client_dir("conf");
    if (!is_dir(conf)) return false;
    if (t.start_time[0] == '\0') RecordStartFinTime(t.task_name, 0);
    return sys::runner().start({client_words(t, dir, port, s), false, true, conf}) == 0;
}

// Whether the task showed up in the run registry or ended, looked at for about 62 s.
bool seen_started(std::string_view name) {
    for (int round = 1;; ++round) {
        if (is_running(name)) return true;
        sys::sleep(2);
        if (round == kStartRounds) return false;
        down_task_status st{};
        read_status(st, name);
        if (st.task_status == 2 || st.task_status == 3) return true;
    }
}

int run_task(const down_task& t, int port) {
    // A task file sits on a share anyone may write: a stored task is checked as an added one is.
    down_task checked = t;
    if (CheckDownTask(&checked) != 0) return 0;
    speeds s{store::cfg_int("kx_down_speed"), store::cfg_int("kx_up_speed"),
             store::cfg_first_is_1("bt_no_limit")};
    if (NumofHTTPFTPRunTasks() + NumofBTRunTasks() >= MaxRunTasks()) return 0;
    start_program(t, port, s);
    // The download programs are never waited for: the system reaps whatever the caller starts from
    // here on (the library's own waits set SIGCHLD back to default around their child).
    ::signal(SIGCHLD, SIG_IGN);
    return seen_started(t.task_name) ? 1 : 0;
}

// A registry entry's process: the number after the last "." of its name.
std::optional<pid_t> pid_of(const std::string& entry) {
    size_t dot = entry.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return static_cast<pid_t>(std::atoi(entry.c_str() + dot + 1));
}

bool process_gone(pid_t pid) {
    std::string proc = sys::kernel_path("/proc/" + std::to_string(pid));
    return ::access(proc.c_str(), F_OK) != 0;  // raw-call: the kernel's own /proc, via sys::kernel_path
}

// The registry entry of a task: the first whose first line is the name; `kind` narrows the entries
// looked at to names holding it. "" with `opened` false when the registry cannot be opened.
std::optional<std::string> entry_of(std::string_view name, std::string_view kind, bool* opened = nullptr) {
    std::optional<std::string> found;
    bool ok = for_each_entry(std::string(kRegistry), [&](std::string_view entry, const std::string& path) {
        if (!found && entry.find(kind) != std::string_view::npos && first_line(path) == std::string(name))
            found = path;
    });
    if (opened != nullptr) *opened = ok;
    return found;
}

int stop_task(std::string_view name) {
    std::string task(name);
    std::optional<std::string> entry = entry_of(name, "");
    if (!entry) return DOWN_ModTaskStatus(task.c_str(), 1), 0;
    std::optional<pid_t> pid = pid_of(*entry);
    if (!pid) return 0;
    if (*pid >= 2) {
        sys::runner().signal(*pid, SIGTERM);
        sys::sleep(kStopPause);
    }
    if (process_gone(*pid)) {
        sys::unlink(*entry);
        DOWN_ModTaskStatus(task.c_str(), 1);
    }
    return 0;
}

void wait_drained(int (*running)()) {
    for (int round = 0; round < kDrainRounds && running() != 0; ++round) sys::sleep(2);
}

int stop_all_tasks() {
    for_each_entry(std::string(kRegistry), [](std::string_view entry, const std::string& path) {
        std::optional<pid_t> pid = pid_of(std::string(entry));
        if (!pid || !first_line(path)) return;
        if (process_gone(*pid)) sys::unlink(path);
        if (*pid >= 2) {
            sys::runner().signal(*pid, SIGINT);
            sys::sleep(kInterruptPause);
        }
    });
    wait_drained(NumofBTRunTasks);
    wait_drained(NumofHTTPFTPRunTasks);
    return 0;
}

// The client of a task on a FAT volume shows it is alive by making its lock file again after the
// file was removed.
int check_stop_task(std::string_view name) {
    down_task t{};
    if (read_task(t, name) != 0) return 0;
    if (!is_fat(std::string(kShares) + "/" + t.share_name)) return 0;
    std::optional<std::string> entry = entry_of(name, "bt");
    if (!entry || !pid_of(*entry)) return 0;
    std::string lock = std::string(kClientLocks) + entry->substr(entry->rfind('/') + 1) + ".lck";
    if (!sys::exists(lock)) return 0;
    sys::unlink(lock);
    for (int check = 1;; ++check) {
        if (sys::exists(lock)) return 0;
        if (check == kHandshakeChecks) break;
        sys::usleep(kHandshakePauseUs);
    }
    sys::write_file(lock, "");
    return -1;
}

}  // namespace

std::vector<std::string> speed_options(const speeds& s) {
    auto option = [](const char* flag, int value) {
        return std::vector<std::string>{flag, std::to_string(value)};
    };
    std::vector<std::string> down;
    std::vector<std::string> up;
    if (s.no_limit) {
        down = s.down != 0 ? option("-d", s.down) : std::vector<std::string>{"-D"};
        up = s.up != 0 ? option("-u", s.up) : std::vector<std::string>{"-U"};
    } else {
        down = option("-d", s.down != 0 && s.down < kCappedDown ? s.down : kCappedDown);
        up = option("-u", s.up != 0 && s.up < kCappedUp ? s.up : kCappedUp);
    }
    down.insert(down.end(), up.begin(), up.end());
    return down;
}

int check_path(std::string_view base, std::string_view path) {
    if (path.size() <= base.size()) return 0;
    std::string full(path);
    int rc = 0;
    for (size_t at = base.size(); at < path.size();) {
        at = path.find_first_not_of('/', at);
        if (at == std::string_view::npos) break;
        size_t end = std::min(path.find('/', at), path.size());
        std::string walked(path.substr(0, end));
        if (!is_dir(walked) && sys::mkdir(walked, 0777) != 0) return -1;
        sys::chmod(walked, 0777);
        // The owner goes to the whole path, which exists once the last folder is made.
        rc = sys::chown(full, kShareOwner, kShareGroup);
        at = end;
    }
    return rc;
}

}  // namespace fetchq

extern "C" {

int MaxRunTasks(void) {
    return fetchq::guarded(0, [] { return store::cfg_int("kx_down_task_num"); });
}

int RunTask(down_task* task, int port) {
    if (task == nullptr) return 0;
    return fetchq::guarded(0, [&] { return fetchq::run_task(*task, port); });
}

int StopTask(const char* name) {
    if (name == nullptr) return 0;
    return fetchq::guarded(0, [&] { return fetchq::stop_task(name); });
}

int StopAllTasks(void) {
    return fetchq::guarded(0, [] { return fetchq::stop_all_tasks(); });
}

int CheckStopTask(const char* name) {
    if (name == nullptr || *name == '\0') return 0;
    return fetchq::guarded(0, [&] { return fetchq::check_stop_task(name); });
}

int CheckPath(const char* base, const char* path) {
    if (base == nullptr || path == nullptr) return -1;
    return fetchq::guarded(-1, [&] { return fetchq::check_path(base, path); });
}

int GetManagerPid(void) {
    return fetchq::guarded(-1, [] {
        std::optional<std::string> text = sys::read_file(fetchq::kManagerPidFile);
        int pid = -1;
        if (!text || std::sscanf(text->c_str(), "%d", &pid) != 1) return -1;
        return pid;
    });
}

int NotifyManager(void) {
    int pid = GetManagerPid();
    if (pid <= 0) return pid;
    return fetchq::guarded(-1, [&] { return sys::runner().signal(pid, SIGHUP) == 0 ? 0 : -1; });
}

}  // extern "C"
