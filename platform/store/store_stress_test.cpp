// Many processes on one store at once, and writers killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace {

using sys::testing::scoped_root;

// A value that proves itself: "<seq>|" followed by filler computed from the key and seq, holding
// the bytes a store must carry (newline, '=', backslash, 0x01, 0x02). A torn or mixed value fails.
std::string make_value(const std::string& key, unsigned seq, size_t length) {
    static const char kBytes[] = "ab=\n\\\x01\x02 z";
    std::string value = std::to_string(seq) + "|";
    unsigned h = seq * 2654435761u;
    for (char c : key) h = h * 31 + static_cast<unsigned char>(c);
    while (value.size() < length) {
        h = h * 1103515245u + 12345u;
        value += kBytes[(h >> 16) % (sizeof kBytes - 1)];
    }
    return value;
}

bool is_made_value(const std::string& key, const std::string& value) {
    size_t bar = value.find('|');
    if (bar == std::string::npos || bar == 0) return false;
    unsigned seq = static_cast<unsigned>(std::strtoul(value.substr(0, bar).c_str(), nullptr, 10));
    return value == make_value(key, seq, value.size());
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

// Stress tests run on a RAM file system, as the stores do on a device.
class RamRoot {
  public:
    RamRoot() : previous_tmpdir_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
        if (access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
        root_.emplace();
        if (previous_tmpdir_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
    }
    const scoped_root& root() const { return *root_; }

  private:
    std::string previous_tmpdir_;
    std::optional<scoped_root> root_;
};

std::string writer_key(int writer, int k) {
    return "w" + std::to_string(writer) + "_k" + std::to_string(k);
}

TEST(StoreStress, EightWritersLoseNoUpdateWhileAReaderNeverSeesATornValue) {
    constexpr int kWriters = 8;
    constexpr int kKeys = 500;
    RamRoot ram;
    nvram_load();

    pid_t reader = fork();
    if (reader == 0) {
        // Keys are only ever added: a key that was there and is gone again was lost, and a value
        // that is not one a writer made whole is torn.
        std::vector<bool> seen(kWriters * kKeys);
        for (unsigned i = 0;; ++i) {
            int w = static_cast<int>(i % kWriters);
            int k = static_cast<int>(i * 7919 % kKeys);
            std::string key = writer_key(w, k);
            char* value = nvram_get(key.c_str());
            if (value == nullptr && seen[w * kKeys + k]) _exit(4);
            if (value != nullptr && !is_made_value(key, value)) _exit(5);
            if (value != nullptr) seen[w * kKeys + k] = true;
            std::free(value);
        }
    }

    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = writer_key(w, k);
                if (nvram_set(key.c_str(), make_value(key, w * 1000 + k, 8 + k % 40).c_str()) != 0) _exit(2);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) EXPECT_EQ(wait_status(pid), 0) << "a writer's set failed";
    kill(reader, SIGKILL);
    int reader_status = wait_status(reader);
    ASSERT_TRUE(WIFSIGNALED(reader_status))
        << "the reader saw a value lost or torn (exit " << WEXITSTATUS(reader_status) << ")";

    store::entry_map expected;
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            std::string key = writer_key(w, k);
            expected[key] = make_value(key, w * 1000 + k, 8 + k % 40);
        }
    }
    store::parsed_store file = store::parse_store(ram.root().get("/tmp/nvram"));
    EXPECT_TRUE(file.bad_lines.empty());
    EXPECT_EQ(file.entries.size(), expected.size());
    EXPECT_TRUE(file.entries == expected) << "lost or changed updates";
}

// Writers of the working copy and of the flash copy killed at random points: both files still parse
// and every value in them is one that was written whole.
TEST(StoreStress, KilledSetterAndCommitterLeaveWholeStores) {
    constexpr int kRounds = 200;
    constexpr int kKeys = 10;
    RamRoot ram;
    nvram_load();
    auto key_of = [](unsigned n) { return "c" + std::to_string(n % kKeys); };
    for (int k = 0; k < kKeys; ++k)
        ASSERT_EQ(nvram_set(key_of(k).c_str(), make_value(key_of(k), 0, 3000).c_str()), 0);
    ASSERT_EQ(nvram_commit(), 0);

    std::mt19937 random(20240611);
    for (int round = 1; round <= kRounds; ++round) {
        pid_t setter = fork();
        if (setter == 0) {
            for (unsigned seq = round * 100000u;; ++seq) {
                std::string key = key_of(seq);
                nvram_set(key.c_str(), make_value(key, seq, 200 + seq % 6000).c_str());
            }
        }
        pid_t committer = fork();
        if (committer == 0) {
            for (;;) nvram_commit();
        }
        usleep(std::uniform_int_distribution<unsigned>(0, 4000)(random));
        kill(setter, SIGKILL);
        kill(committer, SIGKILL);
        wait_status(setter);
        wait_status(committer);

        const std::string flash = ram.root().get("/dev/mtd22");
        store::checked_flash flash_copy = store::check_flash_copy(flash);
        ASSERT_EQ(flash_copy.state, store::flash_state::whole) << "flash copy torn in round " << round;
        const std::string working = ram.root().get("/tmp/nvram");
        for (auto [file, text] :
             {std::pair{"/tmp/nvram", std::string_view(working)}, {"/dev/mtd22", flash_copy.text}}) {
            store::parsed_store parsed = store::parse_store(text);
            ASSERT_TRUE(parsed.bad_lines.empty()) << file << " torn in round " << round;
            ASSERT_EQ(parsed.entries.size(), static_cast<size_t>(kKeys)) << file << " in round " << round;
            for (const auto& [key, value] : parsed.entries) {
                ASSERT_TRUE(is_made_value(key, value))
                    << file << " holds a torn value of " << key << " in round " << round;
            }
        }
    }
    // The library itself still works on what the killed writers left.
    EXPECT_EQ(nvram_set("after", "1"), 0);
    EXPECT_EQ(nvram_commit(), 0);
}

}  // namespace
