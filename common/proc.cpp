#include "common/proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "common/sys/sys.h"

namespace {

// Up to 1023 bytes of /proc/<pid>/<file>, cut at one trailing newline and at the first byte below 0x20.
bool read_proc_text(const char* pid, const char* file, std::string& out) {
    std::string p = sys::kernel_path("/proc/") + pid + "/" + file;
    int fd =
        ::open(p.c_str(), O_RDONLY | O_CLOEXEC);  // raw-call: the kernel's own /proc, via sys::kernel_path
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n < 0) return false;
    buf[n] = '\0';
    if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = '\0';
    size_t len = 0;
    while (buf[len] != '\0' && static_cast<unsigned char>(buf[len]) >= 0x20) ++len;
    out.assign(buf, len);
    return true;
}

// Whether /proc/<pid>/stat shows a process that has not exited: a zombie keeps its name until reaped.
bool is_live(const char* pid) {
    std::string stat;
    if (!read_proc_text(pid, "stat", stat)) return false;
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z' &&
           stat[name_end + 2] != 'X';
}

// The first process whose /proc/<pid>/<file> text matches; `match` also gets the process id's text.
template <typename Match>
pid_t scan_proc(const char* file, Match match) {
    DIR* dir = ::opendir(sys::kernel_path("/proc").c_str());  // raw-call: the kernel's own /proc
    if (dir == nullptr) return 0;
    pid_t found = 0;
    std::string text;
    while (struct dirent* e = ::readdir(dir)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        if (!read_proc_text(e->d_name, file, text)) continue;
        if (match(text, e->d_name)) {
            found = static_cast<pid_t>(std::atoi(e->d_name));
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

int process_exist(std::string_view pattern) {
    return scan_proc("cmdline", [&](const std::string& t,
                                    const char*) { return t.find(pattern) != std::string::npos; }) != 0
               ? 1
               : 0;
}

pid_t find_pid_by_comm_name(std::string_view pattern) {
    return scan_proc("comm",
                     [&](const std::string& t, const char*) { return t.find(pattern) != std::string::npos; });
}

pid_t find_live_process(std::string_view name) {
    return scan_proc("comm",
                     [&](const std::string& t, const char* pid) { return t == name && is_live(pid); });
}

bool process_live(pid_t pid) {
    return pid > 0 && is_live(std::to_string(pid).c_str());
}

bool process_runs(pid_t pid, std::string_view name) {
    if (pid <= 0) return false;
    std::string program;
    if (!read_proc_text(std::to_string(pid).c_str(), "cmdline", program)) return false;
    const size_t slash = program.rfind('/');
    return std::string_view(program).substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

pid_t parent_of(pid_t pid) {
    std::string stat;
    if (pid <= 0 || !read_proc_text(std::to_string(pid).c_str(), "stat", stat)) return 0;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses of its own.
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size()) return 0;
    return static_cast<pid_t>(std::atoi(stat.c_str() + name_end + 4));
}

bool is_ancestor(pid_t pid) {
    if (pid <= 0) return false;
    // A chain longer than this is no chain of ours (a loop read across exits and reused ids).
    constexpr int kLongestChain = 256;
    pid_t p = ::getppid();
    for (int depth = 0; p > 0 && depth < kLongestChain; ++depth) {
        if (p == pid) return true;
        if (p == 1) return false;
        p = parent_of(p);
    }
    return false;
}
