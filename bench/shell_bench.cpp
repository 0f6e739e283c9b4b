// Cost of one SYSTEM and one myPipe call against a bare posix_spawn + wait of /bin/true.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "common/shell.h"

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

BENCHMARK_MAIN();
