// The configuration store on a 2,000-key working copy held in RAM, as on a device: a get served
// from the parsed cache, a get right after another process changed the store (read and parse), and a
// set (lock, rewrite, fsync, rename). Measured in the same run: a plain in-memory std::map lookup
// and one rename of a file of the same size.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"

namespace {

constexpr int kKeys = 2000;

std::string key_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "key_%04d", i);
    return name;
}

std::string value_of(int i) {
    return "value " + std::to_string(i) + " of a typical length";
}

// A scratch root on a RAM file system whose working copy holds kKeys keys.
std::unique_ptr<sys::testing::scoped_root> store_of_2000_keys() {
    setenv("TMPDIR", "/dev/shm", 1);
    auto root = std::make_unique<sys::testing::scoped_root>();
    std::string defaults;
    for (int i = 0; i < kKeys; ++i) defaults += key_name(i) + "=" + value_of(i) + "\n";
    root->put("/etc/default", defaults);
    nvram_load();
    return root;
}

void BM_nvram_get_cached(benchmark::State& state) {
    auto root = store_of_2000_keys();
    usleep(200000);  // let the fresh file settle, as a store does between changes
    for (auto _ : state) {
        char* value = nvram_get("key_1000");
        benchmark::DoNotOptimize(value);
        std::free(value);
    }
}
BENCHMARK(BM_nvram_get_cached);

// Another process that sets key_0001 to a new value each time it is asked (over a pipe), so the
// benchmark does not pay a fork's copy-on-write faults in every round.
class other_process {
  public:
    other_process() {
        if (pipe(ask_) != 0 || pipe(done_) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ask_[1]);
            close(done_[0]);
            serve();
        }
        close(ask_[0]);
        close(done_[1]);
    }
    ~other_process() {
        close(ask_[1]);
        close(done_[0]);
        waitpid(pid_, nullptr, 0);
    }
    void change() {
        char c = 'x';
        if (write(ask_[1], &c, 1) != 1 || read(done_[0], &c, 1) != 1) std::abort();
    }

  private:
    [[noreturn]] void serve() {
        char c;
        for (int round = 1; read(ask_[0], &c, 1) == 1; ++round) {
            nvram_set("key_0001", std::to_string(round).c_str());
            if (write(done_[1], &c, 1) != 1) break;
        }
        _exit(0);
    }
    int ask_[2];
    int done_[2];
    pid_t pid_;
};

void BM_nvram_get_after_change_by_another_process(benchmark::State& state) {
    auto root = store_of_2000_keys();
    other_process other;
    for (auto _ : state) {
        state.PauseTiming();
        other.change();
        state.ResumeTiming();
        char* value = nvram_get("key_1000");
        benchmark::DoNotOptimize(value);
        std::free(value);
    }
}
BENCHMARK(BM_nvram_get_after_change_by_another_process)->Unit(benchmark::kMicrosecond);

void BM_nvram_set(benchmark::State& state) {
    auto root = store_of_2000_keys();
    int round = 0;
    for (auto _ : state) nvram_set("key_1000", (++round & 1) != 0 ? "on" : "off");
}
BENCHMARK(BM_nvram_set)->Unit(benchmark::kMicrosecond);

void BM_std_map_lookup(benchmark::State& state) {
    std::map<std::string, std::string> map;
    for (int i = 0; i < kKeys; ++i) map[key_name(i)] = value_of(i);
    const std::string key = "key_1000";
    for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(BM_std_map_lookup);

void BM_rename_of_the_store_file(benchmark::State& state) {
    auto root = store_of_2000_keys();
    bool there = false;
    for (auto _ : state) {
        sys::rename(there ? "/tmp/nvram.moved" : "/tmp/nvram", there ? "/tmp/nvram" : "/tmp/nvram.moved");
        there = !there;
    }
}
BENCHMARK(BM_rename_of_the_store_file)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
