// Whole-process cost of one applet run: posix_spawn of the controller through an applet link, its
// dispatch and a usage error (no action word), and the wait for its exit; measured against a static C
// program that returns 0, built in the same tree and run in the same process. The same for a script's
// `nvram get` of one key from a working copy of 2,000 keys, in a scratch root on a RAM file system.
//
// An applet writes fixed device paths (the console, /tmp, /var) and nothing of that may reach the
// build machine, so the benchmark and every program it starts run in a mount and network namespace of
// their own, where /tmp and /var are fresh and /dev/console is a file in that /tmp; both programs run
// there alike, so their ratio keeps its meaning. It needs root for that, and without it runs nothing.
// The programs run from copies made on /dev/shm before /tmp is replaced, so a build tree under /tmp
// (hidden by the fresh /tmp) serves as well as any other.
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
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"

extern char** environ;

namespace {

// Runs the program with these arguments (argv[0] first) and environment, its output discarded;
// false on failure.
bool spawn_and_wait(const std::vector<std::string>& args, char** env = environ) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status);
}

// A scratch folder, removed with everything in it at the end.
class scratch_dir {
  public:
    explicit scratch_dir(const std::filesystem::path& under) {
        dir_ = (under / "dispatch-bench-XXXXXX").string();
        if (::mkdtemp(dir_.data()) == nullptr) std::abort();
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

// Copies of the built programs the benchmark runs, outside /tmp and /var; the nvram tool is the
// multi-call program under the tool's name, as the device has it.
class program_copies {
  public:
    program_copies() : scratch_("/dev/shm") {}
    bool make() {
        std::error_code error;
        for (auto [from, to] :
             {std::pair{SVCMUX_BINARY, &svcmux}, {STATIC_TRUE, &static_true}, {PROGMUX_BINARY, &progmux}}) {
            *to = scratch_.dir() + "/" + std::filesystem::path(from).filename().string();
            if (!std::filesystem::copy_file(from, *to, error)) return false;
        }
        nvram = scratch_.dir() + "/nvram";
        std::filesystem::create_symlink(progmux, nvram, error);
        return !error;
    }
    std::string svcmux, static_true, progmux, nvram;

  private:
    scratch_dir scratch_;
};

program_copies& programs() {
    static program_copies copies;
    return copies;
}

// An applet link to the built controller, as the installed tree has them.
class applet_link {
  public:
    applet_link() : scratch_(std::filesystem::temp_directory_path()), path_(scratch_.dir() + "/rc_ntp") {
        std::filesystem::create_symlink(programs().svcmux, path_);
    }
    const std::string& path() const { return path_; }

  private:
    scratch_dir scratch_;
    std::string path_;
};

const applet_link& applet() {
    static applet_link link;
    return link;
}

// `nvram get key_1000` against a root whose /tmp/nvram holds 2,000 keys: the tool reads the root
// from SVCMUX_ROOT, so nothing of the machine's own store is read or made.
class nvram_get_run {
  public:
    nvram_get_run() : root_("/dev/shm") {
        std::filesystem::create_directory(root_.dir() + "/tmp");
        std::ofstream store(root_.dir() + "/tmp/nvram");
        for (int i = 0; i < 2000; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "key_%04d=value %d of a typical length\n", i, i);
            store << line;
        }
        env_text_ = "SVCMUX_ROOT=" + root_.dir();
        env_ = {env_text_.data(), nullptr};
    }
    bool run() { return spawn_and_wait({programs().nvram, "get", "key_1000"}, env_.data()); }

  private:
    scratch_dir root_;
    std::string env_text_;
    std::vector<char*> env_;
};

nvram_get_run& nvram_get() {
    static nvram_get_run get;
    return get;
}

bool run_static_c() {
    return spawn_and_wait({programs().static_true});
}
bool run_applet() {
    return spawn_and_wait({applet().path()});
}
bool run_nvram_get() {
    return nvram_get().run();
}

void run_program(benchmark::State& state, bool (*run)()) {
    for (auto _ : state) {
        if (!run()) state.SkipWithError("cannot run the program");
    }
}

// Both programs in turn in every iteration, so that both see the same machine load; the counters
// give the mean time of each and their ratio.
void against_static_c(benchmark::State& state, bool (*run)()) {
    using clock = std::chrono::steady_clock;
    clock::duration floor{}, program_time{};
    for (auto _ : state) {
        auto t0 = clock::now();
        bool ok = run_static_c();
        auto t1 = clock::now();
        ok = run() && ok;
        auto t2 = clock::now();
        if (!ok) state.SkipWithError("cannot run the programs");
        floor += t1 - t0;
        program_time += t2 - t1;
    }
    double n = static_cast<double>(state.iterations());
    double floor_us = std::chrono::duration<double, std::micro>(floor).count() / n;
    double program_us = std::chrono::duration<double, std::micro>(program_time).count() / n;
    state.counters["static_c_us"] = floor_us;
    state.counters["program_us"] = program_us;
    state.counters["ratio"] = program_us / floor_us;
}

void BM_StaticCProgram(benchmark::State& state) {
    run_program(state, run_static_c);
}
void BM_AppletUsageError(benchmark::State& state) {
    run_program(state, run_applet);
}
void BM_AppletOverStaticC(benchmark::State& state) {
    against_static_c(state, run_applet);
}
void BM_NvramGet(benchmark::State& state) {
    run_program(state, run_nvram_get);
}
void BM_NvramGetOverStaticC(benchmark::State& state) {
    against_static_c(state, run_nvram_get);
}

BENCHMARK(BM_StaticCProgram)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AppletUsageError)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AppletOverStaticC)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_NvramGet)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NvramGetOverStaticC)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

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
    if (!programs().make()) return failed("copies of the programs on /dev/shm");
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
