// The disk and share list at its limit: a stored value of nearly 8191 bytes (eight partitions with
// long labels and a few folder shares each) parsed from the configuration store, and saved back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/sys/testing.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

// Eight entries whose 800-byte volume names alone make 6400 bytes of the value; device names,
// serial numbers and 32 folder shares add to that.
SD_LIST full_list() {
    SD_LIST list;
    for (int i = 0; i < 8; ++i) {
        SD_T sd;
        sd.device_name = "Acme Portable Disk " + std::to_string(i);
        sd.volume_name = std::string(800, static_cast<char>('a' + i));
        sd.capacity = "976762584";
        sd.serial_num = "57584731413535304C413536:" + std::to_string(i + 1);
        sd.type = "EXT4";
        sd.approved = true;
        // Counts down from U, so the last entry, i = 7, gets N.
        sd.letter = static_cast<char>('U' - i);
        sd.dev_node = "sda" + std::to_string(i + 1);
        for (int s = 0; s < 4; ++s)
            sd.shares.push_back({"folder/" + std::to_string(s), "Share" + std::to_string(s), 1, 0});
        list.push_back(sd);
    }
    return list;
}

// Saves the full list into a fresh scratch store. The caller keeps the returned root alive for as
// long as it uses the store.
std::unique_ptr<sys::testing::scoped_root> store_with_full_list() {
    // Set before the root is made, so that the root lands on the RAM file system and not on a
    // disk.
    setenv("TMPDIR", "/dev/shm", 1);
    auto root = std::make_unique<sys::testing::scoped_root>();
    root->put("/etc/default", "");
    nvram_load();
    SD_LIST list = full_list();
    SDL_save_shares(0, list);
    return root;
}

void BM_sd_share_load(benchmark::State& state) {
    auto root = store_with_full_list();
    for (auto _ : state) {
        SD_LIST list = SDL_get_shares(0);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["bytes"] = static_cast<double>(store::cfg("sd_share").size());
}
BENCHMARK(BM_sd_share_load);

void BM_sd_share_save(benchmark::State& state) {
    auto root = store_with_full_list();
    // Loaded once outside the loop, so the rounds time the save alone.
    SD_LIST list = SDL_get_shares(0);
    for (auto _ : state) benchmark::DoNotOptimize(SDL_save_shares(0, list));
}
BENCHMARK(BM_sd_share_save);

}  // namespace

BENCHMARK_MAIN();
