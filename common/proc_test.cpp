#include "common/proc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {
// Starts argv as a child and gives the kernel a moment to publish its command line.
pid_t start_child(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 200 && !process_exist(args[0]); ++i) usleep(5000);
    return pid;
}

void stop_child(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
}  // namespace

TEST(ProcessExist, MatchesTheProgramPathNotLaterArguments) {
    auto dir = std::filesystem::temp_directory_path() / ("procexist." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string daemon = (dir / "udhcpd").string();
    std::filesystem::copy_file("/bin/sleep", daemon, std::filesystem::copy_options::overwrite_existing);

    pid_t other = start_child({"/bin/sh", "-c", "exec sleep 30", "udhcpd_xyz_marker"});
    EXPECT_EQ(process_exist("udhcpd_xyz_marker"), 0);
    pid_t d = start_child({daemon, "30"});
    EXPECT_EQ(process_exist(daemon), 1);
    EXPECT_EQ(process_exist("procexist." + std::to_string(getpid()) + "/udhcpd"), 1);
    EXPECT_GT(find_pid_by_comm_name("udhcpd"), 0);
    stop_child(d);
    stop_child(other);
    EXPECT_EQ(process_exist(daemon), 0);
    std::filesystem::remove_all(dir);
}

TEST(ProcessExist, NoMatchGivesZero) {
    EXPECT_EQ(process_exist("no-such-process-name-4711"), 0);
    EXPECT_EQ(find_pid_by_comm_name("no-such-comm-4711"), 0);
}
