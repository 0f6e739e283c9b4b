// Cost of one SYSTEM and one myPipe call and of the runner's start without a shell, against a bare
// posix_spawn + wait of /bin/true.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "common/shell.h"
#include "common/sys/sys.h"

extern char** environ;

static void BM_bare_spawn_true(benchmark::State& state) {
    char arg0[] = "/bin/true";
    char* argv[] = {arg0, nullptr};
    for (auto _ : state) {
        pid_t pid;
        posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
        int status;
        waitpid(pid, &status, 0);
    }
}
BENCHMARK(BM_bare_spawn_true)->Unit(benchmark::kMicrosecond);

static void BM_SYSTEM_true(benchmark::State& state) {
    for (auto _ : state) SYSTEM("/bin/true");
}
BENCHMARK(BM_SYSTEM_true)->Unit(benchmark::kMicrosecond);

static void BM_myPipe_echo(benchmark::State& state) {
    for (auto _ : state) {
        char* out = nullptr;
        myPipe("echo x", &out);
        std::free(out);
    }
}
BENCHMARK(BM_myPipe_echo)->Unit(benchmark::kMicrosecond);

// The runner's start without a shell: waited for, and detached (the call ends with the middle process).
static void BM_start_true(benchmark::State& state) {
    sys::program_start program{{"/bin/true"}, false, state.range(0) != 0};
    for (auto _ : state) sys::runner().start(program);
}
BENCHMARK(BM_start_true)->Arg(0)->Arg(1)->ArgName("detached")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
