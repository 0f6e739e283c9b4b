// Whole-process cost of one applet run: posix_spawn of the controller through an applet link, its
// dispatch and a usage error (no action word), and the wait for its exit; measured against a static C
// program that returns 0, built in the same tree and run in the same process.
//
// An applet writes fixed device paths (the console, /tmp, /var) and nothing of that may reach the
// build machine, so the benchmark and every program it starts run in a mount and network namespace of
// their own, where /tmp and /var are fresh and /dev/console is a file in that /tmp; both programs run
// there alike, so their ratio keeps its meaning. It needs root for that, and without it runs nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/sys/sys.h"

extern char** environ;

namespace {

// Runs the program with argv[0] = path and no arguments, its output discarded; false on failure.
bool spawn_and_wait(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

// An applet link to the built controller, as the installed tree has them.
class AppletLink {
  public:
    AppletLink() {
        dir_ = (std::filesystem::temp_directory_path() / "dispatch-bench-XXXXXX").string();
        if (::mkdtemp(dir_.data()) == nullptr) std::abort();
        path_ = dir_ + "/rc_ntp";
        std::filesystem::create_symlink(SVCMUX_BINARY, path_);
    }
    ~AppletLink() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string dir_;
    std::string path_;
};

const AppletLink& applet() {
    static AppletLink link;
    return link;
}

void run_program(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (!spawn_and_wait(path)) state.SkipWithError("cannot run the program");
    }
}

void BM_StaticCProgram(benchmark::State& state) {
    run_program(state, STATIC_TRUE);
}
void BM_AppletUsageError(benchmark::State& state) {
    run_program(state, applet().path());
}

// Both programs in turn in every iteration, so that both see the same machine load; the counters
// give the mean time of each and their ratio.
void BM_AppletOverStaticC(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    clock::duration floor{}, applet_time{};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = spawn_and_wait(STATIC_TRUE);
        auto t1 = clock::now();
        ok = spawn_and_wait(applet().path()) && ok;
        auto t2 = clock::now();
        if (!ok) state.SkipWithError("cannot run the programs");
        floor += t1 - t0;
        applet_time += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double floor_us = std::chrono::duration<double, std::micro>(floor).count() / n;
    double applet_us = std::chrono::duration<double, std::micro>(applet_time).count() / n;
    state.counters["static_c_us"] = floor_us;
    state.counters["applet_us"] = applet_us;
    state.counters["ratio"] = applet_us / floor_us;
}

BENCHMARK(BM_StaticCProgram)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AppletUsageError)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AppletOverStaticC)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

bool failed(const char* step) {
    std::fprintf(stderr,
                 "dispatch_bench: cannot make its private root (%s: %s); it runs applets nowhere else\n",
                 step, std::strerror(errno));
    return false;
}

// Before any thread exists: a process with threads cannot leave its mount namespace.
bool enter_private_root() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return failed("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("private mounts");
    if (::mount("dispatch-bench", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return failed("/tmp");
    if (::mount("dispatch-bench", "/var", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0)
        return failed("/var");
    if (!sys::write_file("/tmp/console", "", 0600)) return failed("/tmp/console");
    if (::mount("/tmp/console", "/dev/console", nullptr, MS_BIND, nullptr) != 0)
        return failed("/dev/console");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!enter_private_root()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
