#include "common/proc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sys/sys.h"

namespace {
// The whole command line of a live process, its arguments joined by blanks.
std::string command_line(pid_t pid) {
    std::ifstream in(sys::kernel_path("/proc/" + std::to_string(pid) + "/cmdline"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : text) c = (c == '\0') ? ' ' : c;
    return text;
}

// The kernel's short name of a live process (its comm).
std::string short_name(pid_t pid) {
    std::ifstream in(sys::kernel_path("/proc/" + std::to_string(pid) + "/comm"));
    std::string name;
    std::getline(in, name);
    return name;
}

// Starts argv as a child whose standard input is a pipe kept open by the caller (so a shell that
// reads it waits), and waits until the kernel shows the child's own command line and short name: an
// exec shows the new command line a moment before the new name, and the lookups read the name.
pid_t start_child(const std::vector<std::string>& args, int& input) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[0]);
    input = fds[1];
    const std::string name = std::filesystem::path(args.front()).filename().string().substr(0, 15);
    for (int i = 0;
         i < 2000 && (command_line(pid).find(args.back()) == std::string::npos || short_name(pid) != name);
         ++i)
        usleep(5000);
    return pid;
}

void stop_child(pid_t pid, int input) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(input);
}
}  // namespace

TEST(ProcessExist, MatchesTheProgramPathNotLaterArguments) {
    auto dir = std::filesystem::temp_directory_path() / ("procexist." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string daemon = (dir / "udhcpd").string();
    std::filesystem::copy_file("/bin/sleep", daemon, std::filesystem::copy_options::overwrite_existing);

    // A live shell whose second argument mentions the pattern: only its program path may match.
    const std::string marker = "udhcpd_marker_" + std::to_string(getpid());
    int other_input = -1;
    pid_t other = start_child({"/bin/sh", "-c", "read line # " + marker}, other_input);
    ASSERT_GT(other, 0);
    ASSERT_NE(command_line(other).find(marker), std::string::npos) << "the shell does not run";
    EXPECT_EQ(process_exist(marker), 0);

    int daemon_input = -1;
    pid_t d = start_child({daemon, "30"}, daemon_input);
    ASSERT_GT(d, 0);
    EXPECT_EQ(process_exist(daemon), 1);
    EXPECT_EQ(process_exist("procexist." + std::to_string(getpid()) + "/udhcpd"), 1);
    EXPECT_GT(find_pid_by_comm_name("udhcpd"), 0);
    stop_child(d, daemon_input);
    stop_child(other, other_input);
    EXPECT_EQ(process_exist(daemon), 0);
    std::filesystem::remove_all(dir);
}

TEST(ProcessExist, NoMatchGivesZero) {
    EXPECT_EQ(process_exist("no-such-process-name-4711"), 0);
    EXPECT_EQ(find_pid_by_comm_name("no-such-comm-4711"), 0);
}

// A client killed but not yet reaped keeps its name in /proc: a stop that waits for it to end must
// not count it as running, nor a sweep of a dead daemon's files count it as live.
TEST(FindLiveProcess, ExactNameAndNotAZombie) {
    auto dir = std::filesystem::temp_directory_path() / ("proclive." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string name = "lv" + std::to_string(getpid() % 100000) + "_1";
    const std::string program = (dir / name).string();
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);

    int input = -1;
    pid_t child = start_child({program, "30"}, input);
    ASSERT_GT(child, 0);
    EXPECT_EQ(find_live_process(name), child);
    EXPECT_EQ(find_live_process(name.substr(0, name.size() - 2)), 0) << "a prefix of the name";
    EXPECT_TRUE(process_live(child));

    kill(child, SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);  // exited, not reaped
    EXPECT_EQ(find_pid_by_comm_name(name), child) << "the zombie still carries the name";
    EXPECT_EQ(find_live_process(name), 0);
    EXPECT_FALSE(process_live(child)) << "a zombie";
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(process_live(child)) << "reaped";
    close(input);
    std::filesystem::remove_all(dir);
}

// A recorded process id is signalled only while it still runs the recorder's program: the id of an
// exited controller may since have gone to any other process.
TEST(ProcessRuns, ProgramNameOfTheCommandLineOnly) {
    auto dir = std::filesystem::temp_directory_path() / ("procruns." + std::to_string(getpid()));
    auto put = [&](const std::string& pid, const std::string& cmdline) {
        std::filesystem::create_directories(dir / "proc" / pid);
        std::ofstream(dir / "proc" / pid / "cmdline", std::ios::binary) << cmdline;
    };
    put("100", std::string("/usr/sbin/svcmux/rc_ipv6\0restart\0", 33));
    put("101", std::string("rc_ipv6\0start\0", 14));
    put("102", std::string("/usr/sbin/udhcpd\0rc_ipv6\0", 25));
    put("103", std::string("/usr/sbin/rc_ipv6x\0", 19));
    put("104", "");
    sys::set_kernel_root(dir.string());
    EXPECT_TRUE(process_runs(100, "rc_ipv6"));
    EXPECT_TRUE(process_runs(101, "rc_ipv6"));
    EXPECT_FALSE(process_runs(102, "rc_ipv6")) << "the name as a later argument";
    EXPECT_FALSE(process_runs(103, "rc_ipv6")) << "a longer name";
    EXPECT_FALSE(process_runs(104, "rc_ipv6")) << "a kernel thread";
    EXPECT_FALSE(process_runs(105, "rc_ipv6")) << "no such process";
    EXPECT_FALSE(process_runs(0, "rc_ipv6"));
    EXPECT_FALSE(process_runs(-100, "rc_ipv6"));
    sys::set_kernel_root("");
    std::filesystem::remove_all(dir);
}
