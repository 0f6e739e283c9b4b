// The seam between the control plane and the machine it runs on.
//
// Every device path, every command and every clock read goes through here, so that a unit test can
// point files at a scratch root, record commands instead of running them and move time by hand.
// Production code never opens an absolute path, runs a shell or reads the clock any other way.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// ---- files -------------------------------------------------------------------------------------

// The host path of a device path: the test root (if any) followed by the device path.
std::string path(std::string_view device_path);
// The kernel's own per-process files (/proc/<pid>/...) stay real unless a test sets a kernel root.
std::string kernel_path(std::string_view device_path);

void set_root(std::string root);  // "" = the real root
const std::string& root();
void set_kernel_root(std::string root);

FILE* fopen(std::string_view device_path, const char* mode);
int open(std::string_view device_path, int flags, mode_t mode = 0);
DIR* opendir(std::string_view device_path);
int unlink(std::string_view device_path);
int rename(std::string_view from, std::string_view to);
int mkdir(std::string_view device_path, mode_t mode = 0755);
int mkdir_p(std::string_view device_path, mode_t mode = 0755);
int rmdir(std::string_view device_path);  // an empty folder only
// Removes the file, or the folder with everything in it; a link is removed, never what it points at.
// False when something is left.
bool remove_tree(std::string_view device_path);
int chmod(std::string_view device_path, mode_t mode);
int stat(std::string_view device_path, struct stat* st);
int lstat(std::string_view device_path, struct stat* st);
int symlink(std::string_view target, std::string_view device_path);
// The target a symbolic link holds, as written; nullopt when the path is no link.
std::optional<std::string> read_link(std::string_view device_path);
int chown(std::string_view device_path, uid_t owner, gid_t group);
// chown of a link itself, never of what it points at.
int lchown(std::string_view device_path, uid_t owner, gid_t group);
bool exists(std::string_view device_path);

// Whole-file helpers. read_file gives nullopt when the file cannot be opened.
std::optional<std::string> read_file(std::string_view device_path);
// Writes the file from scratch (truncate); false when it cannot be written whole.
bool write_file(std::string_view device_path, std::string_view data, mode_t mode = 0644);
bool append_file(std::string_view device_path, std::string_view data, mode_t mode = 0644);
// Copies the file over `to`, with the source's mode and modification time; false when it cannot.
bool copy_file_keeping(std::string_view from, std::string_view to);
// Writes a temporary file beside the target, fsyncs it and renames it over the target, so readers
// see the old or the new file and never a torn one. The temporary file is made exclusively under an
// unpredictable name (never through a link). On failure errno tells what failed.
bool replace_file(std::string_view device_path, std::string_view data, mode_t mode = 0644);
// Whether a folder entry is a temporary file of replace_file for the target of that name in the
// same folder (one left behind when its writer was killed, or one being written).
bool is_replace_temporary(std::string_view name, std::string_view target_name);

// ---- processes -----------------------------------------------------------------------------------

// A program started without a shell: argv[0] is its device path and every other word reaches it as
// one argument, unchanged, whatever characters it holds.
struct program_start {
    std::vector<std::string> argv;
    // Standard output and error go to /dev/null.
    bool quiet = false;
    // Detached (a daemon's start): a process of its own session, not a child of the caller, working
    // in `dir` with the file-creation mask 0 and nice value 0; the call does not wait for it.
    bool detached = false;
    std::string dir = "/";
    // The index of a word the command log shows as "(secret)" (a password); 0: none.
    size_t secret = 0;
    // Written to the program's standard input, which then ends (a password a tool reads there, kept
    // off its command line); empty: the caller's standard input. A waited-for program only.
    std::string input = {};
    // A file of the caller's that takes the program's standard output (truncated, never opened
    // through a link; the program does not run when it cannot be opened); empty: as `quiet` says.
    std::string output = {};
};

class command_runner {
  public:
    virtual ~command_runner() = default;
    // Runs the command with /bin/sh and waits for the shell to end.
    virtual void run(const std::string& command) = 0;
    // Runs the command with its standard output read into `out`; -1 when it cannot be started.
    virtual int read(const std::string& command, std::string& out) = 0;
    virtual int signal(pid_t pid, int sig) = 0;
    // Starts the program with default signal handling. Waiting for it: its exit status, -1 when it
    // could not be started or did not exit normally; the caller's disposition of SIGCHLD, even
    // "ignored", does not lose the status. Detached: 0 once started, -1 when it could not fork.
    // This base runner starts nothing and gives -1.
    virtual int start(const program_start& program);
    // Splits the calling process in two (a child that goes on beside its caller): 0 in the child, the
    // child's id in the caller, -1 when it could not. This base runner splits nothing and gives -1.
    virtual pid_t fork_process();
    virtual void reboot() = 0;
    virtual void syslog(int priority, const std::string& line) = 0;
};

command_runner& runner();
// Installs a runner (tests); nullptr puts the production runner back. Returns the previous one.
command_runner* set_runner(command_runner* r);

// ---- network interfaces ------------------------------------------------------------------------

// What the control plane asks of a network interface: its IPv4 address and netmask (dotted quads),
// its MAC address (lower case) and whether its link is up. nullopt when the interface does not
// exist or has no such value. Production asks the kernel; a unit test answers from a table.
class interface_table {
  public:
    virtual ~interface_table() = default;
    virtual std::optional<std::string> address(std::string_view ifname) = 0;
    virtual std::optional<std::string> netmask(std::string_view ifname) = 0;
    virtual std::optional<std::string> mac(std::string_view ifname) = 0;
    virtual std::optional<bool> link_up(std::string_view ifname) = 0;
};

interface_table& interfaces();
// Installs a table (tests); nullptr puts the kernel's back. Returns the previous one.
interface_table* set_interfaces(interface_table* table);

// ---- time ----------------------------------------------------------------------------------------

class clock_source {
  public:
    virtual ~clock_source() = default;
    virtual time_t now() = 0;
    virtual long uptime() = 0;  // seconds since boot
    virtual void sleep_us(unsigned long long us) = 0;
};

clock_source& clock();
clock_source* set_clock(clock_source* c);

// The lab's time factor of this process: SVCMUX_TIME_FACTOR, a whole number from 1 to 1000000, else
// 1. The machine's clock sleeps 1/factor of each time asked, so that minute-long periods pass in
// seconds in a lab scenario; production never sets it.
long time_factor();

inline time_t now() {
    return clock().now();
}
inline long uptime() {
    return clock().uptime();
}
inline void sleep(unsigned seconds) {
    clock().sleep_us(seconds * 1000000ULL);
}
inline void usleep(unsigned long long us) {
    clock().sleep_us(us);
}

// ---- local time ------------------------------------------------------------------------------

// The device's local time of `t`. The board's C library reads the zone from /etc/TZ (a POSIX TZ
// text) when the environment has no TZ; glibc does not, so the zone is applied here: the first line
// of /etc/TZ, or UTC when the file is missing or empty.
struct tm local_time(time_t t);

}  // namespace sys
