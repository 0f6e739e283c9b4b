// Reading and writing store files shared by every process of the system.
//
// Readers keep each store file in memory (its text, and a sorted index of its entries from the second
// read of a copy on) and read it again only when it changed. A change is seen by two means together:
//   - the generation counter in the lock file, which every writer of this library bumps under the
//     lock. It catches quick writes that leave the file's identity unchanged (same size, a time
//     stamp within one clock tick, an inode number handed out again after a rename);
//   - the file's identity (device, inode, size, change and modification times in nanoseconds), which
//     catches writers outside this library, such as a `cp` over the working copy.
// A file whose last change is younger than kSettleNs when it is read could still change within the
// same time stamp, so until it has settled every read compares the file's bytes with the cached
// ones: a read is never served from a stale copy.
//
// Writers lock the store, edit the line of their key in the text and replace the file whole
// (temporary file, fsync, rename), so a reader or a crash sees the old or the new store and never a
// torn one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>

#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "platform/store/store_internal.h"

namespace store {
namespace {

constexpr long long kSettleNs = 100'000'000;  // far above the coarsest file time stamp tick
constexpr size_t kMaxCachedFiles = 64;        // a device has a dozen; scratch roots of tests pile up
constexpr mode_t kStoreMode = 0600;           // stores hold passwords

struct file_identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime = 0;
    long long ctime = 0;
    bool operator==(const file_identity&) const = default;
};

file_identity identity_of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

// File time stamps come from the kernel's wall clock, so they are compared with that clock and not
// with the seam's (which a test may stop).
long long wall_clock_ns() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

unsigned long long read_generation(int fd) {
    unsigned long long generation = 0;
    if (::pread(fd, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation)) return 0;
    return generation;
}

// The file's bytes and the identity of what was read. Only a regular file is a store: a link or a
// pipe planted at its name in /tmp is neither followed nor waited on, and the next write replaces it.
std::optional<std::string> read_whole(std::string_view file, file_identity& identity) {
    int fd = sys::open(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        identity = identity_of(st);
        text.emplace();
        text->resize(static_cast<size_t>(st.st_size) + 1);  // one byte more shows a file that grew
        size_t got = 0;
        for (;;) {
            if (got == text->size()) text->resize(text->size() * 2);
            ssize_t n = ::read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text->resize(got);
    }
    ::close(fd);
    return text;
}

const raw_entry* find(const store_index& index, std::string_view key) {
    auto it = std::lower_bound(index.entries.begin(), index.entries.end(), key,
                               [](const raw_entry& entry, std::string_view k) { return entry.key < k; });
    return it != index.entries.end() && it->key == key ? &*it : nullptr;
}

struct cached_store {
    bool valid = false;
    bool settled = false;
    file_identity identity;
    unsigned long long generation = 0;
    std::string raw;
    std::optional<store_index> index;  // views into raw, made on the second read after a change
    bool scanned = false;              // one read of this copy was served by a scan
    int generation_fd = -1;

    void take(std::string text) {
        raw = std::move(text);
        index.reset();
        scanned = false;
    }
    const store_index& indexed() {
        if (!index) index = index_store(raw);
        return *index;
    }
    // Most processes are a script's `nvram get` of one key: the first read of a new copy scans for
    // its key, and only a process that reads again pays for the index, which then serves it.
    std::optional<raw_entry> entry(std::string_view key) {
        if (!index && !scanned) {
            scanned = true;
            return scan_store(raw, key);
        }
        const raw_entry* found = find(indexed(), key);
        return found == nullptr ? std::nullopt : std::optional<raw_entry>(*found);
    }
    void forget() {
        if (generation_fd >= 0) ::close(generation_fd);
    }
};

std::mutex g_mutex;
std::map<std::string, cached_store>* g_cache =
    new std::map<std::string, cached_store>;  // by host path; never freed

cached_store& cached(const store_ref& store) {
    std::string host = sys::path(store.file);
    auto it = g_cache->find(host);
    if (it != g_cache->end()) return it->second;
    if (g_cache->size() >= kMaxCachedFiles) {
        for (auto& [path, entry] : *g_cache) entry.forget();
        g_cache->clear();
    }
    return (*g_cache)[host];
}

bool is_regular_file(std::string_view file) {
    struct stat st {};
    return sys::lstat(file, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the lock file, made (0600) when missing. A link or anything else planted at its name is
// refused, not followed; it is not removed either, as no lock guards its removal against a writer
// that makes the lock file at the same moment.
int open_lock_file(const std::string& path, int access) {
    int fd = sys::open(path, access | O_CREAT | O_NOFOLLOW | O_NONBLOCK, kStoreMode);
    struct stat st {};
    if (fd < 0 || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) return fd;
    ::close(fd);
    errno = EINVAL;
    return -1;
}

unsigned long long current_generation(cached_store& c, const store_ref& store) {
    if (!store.tracked) return 0;
    if (c.generation_fd < 0) c.generation_fd = open_lock_file(lock_path(store.file), O_RDONLY);
    return c.generation_fd < 0 ? 0 : read_generation(c.generation_fd);
}

// Brings the cached copy of the store file up to date; false when the file cannot be read. Call
// with g_mutex held.
bool refresh(cached_store& c, const store_ref& store) {
    unsigned long long generation = current_generation(c, store);
    long long now = wall_clock_ns();
    struct stat st {};
    if (sys::lstat(store.file, &st) != 0) {
        c.valid = false;
        return false;
    }
    if (c.valid && c.settled && c.identity == identity_of(st) && c.generation == generation) return true;

    file_identity identity;
    std::optional<std::string> raw = read_whole(store.file, identity);
    if (!raw) {
        c.valid = false;
        return false;
    }
    if (!c.valid || *raw != c.raw) c.take(std::move(*raw));
    // The identity is that of the bytes read, taken before reading them: a change after it carries
    // a newer time stamp, so a settled entry cannot hide it.
    c.valid = true;
    c.identity = identity;
    c.generation = generation;
    c.settled = now - identity.mtime > kSettleNs && now - identity.ctime > kSettleNs;
    return true;
}

// Read-modify-write under the store's lock: `change` gives the new text of the file, or nullopt
// when nothing changes (then nothing is written). A file that does not exist counts as empty with
// `create`, else the update fails. 0, or -1 when the store cannot be locked or written.
int update(const store_ref& store, bool create,
           const std::function<std::optional<std::string>(const std::string& raw)>& change) {
    file_lock lock(store.file);
    if (!lock.held()) return -1;
    remove_leftover_temporaries(store.file);
    std::lock_guard guard(g_mutex);
    cached_store& c = cached(store);
    if (!refresh(c, store)) {
        if (!create || is_regular_file(store.file)) return -1;
        c.take("");
    }
    std::optional<std::string> raw = change(c.raw);
    if (!raw) return 0;
    if (!sys::replace_file(store.file, *raw, kStoreMode)) {
        c.valid = false;
        return -1;
    }
    unsigned long long generation = lock.bump_generation();
    struct stat st {};
    c.valid = sys::lstat(store.file, &st) == 0;
    c.identity = identity_of(st);
    c.generation = generation;
    c.settled = false;
    c.take(std::move(*raw));
    return 0;
}

}  // namespace

std::string lock_path(std::string_view file) {
    return std::string(file) + ".lock";
}

std::optional<std::string> taken(char* value) {
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

void remove_leftover_temporaries(std::string_view file) {
    size_t slash = file.rfind('/');
    std::string_view name = file.substr(slash + 1);
    std::string_view folder = slash == 0 ? "/" : file.substr(0, slash);
    DIR* dir = sys::opendir(folder);
    if (dir == nullptr) return;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (sys::is_replace_temporary(entry->d_name, name))
            sys::unlink(std::string(file.substr(0, slash + 1)) + entry->d_name);
    }
    ::closedir(dir);
}

file_lock::file_lock(std::string_view file) {
    std::string path = lock_path(file);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        int fd = open_lock_file(path, O_RDWR);
        if (fd < 0) {
            if (errno != ENOENT || attempt > 0) return;
            sys::mkdir_p(path.substr(0, path.rfind('/')), 0700);
            continue;
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {
        }, named{};
        if (rc == 0 && ::fstat(fd, &held) == 0 && sys::lstat(path, &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
        } else {
            ::close(fd);
            if (rc != 0) return;
        }
    }
}

file_lock::~file_lock() {
    int error = errno;  // of the write under the lock, for the caller's message
    if (fd_ >= 0) ::close(fd_);
    errno = error;
}

unsigned long long file_lock::bump_generation() {
    unsigned long long generation = read_generation(fd_) + 1;
    ssize_t n = ::pwrite(fd_, &generation, sizeof generation, 0);
    (void)n;  // a lost count only costs readers a compare of the bytes, never a stale value
    return generation;
}

store_ref working_copy() {
    return {std::string(kWorkingCopy), true};
}
store_ref volatile_store() {
    return {std::string(kVolatile), true};
}

char* get_entry(const store_ref& store, const char* key) {
    if (key == nullptr) return nullptr;
    std::lock_guard guard(g_mutex);
    cached_store& c = cached(store);
    if (!refresh(c, store)) return nullptr;
    const std::optional<raw_entry> entry = c.entry(key);
    if (!entry) return nullptr;
    if (entry->text.find('\\') == std::string_view::npos)
        return ::strndup(entry->text.data(), entry->text.size());
    return ::strdup(value_of(*entry).c_str());
}

std::optional<entry_map> snapshot(const store_ref& store) {
    std::lock_guard guard(g_mutex);
    cached_store& c = cached(store);
    if (!refresh(c, store)) return std::nullopt;
    entry_map entries;
    for (const raw_entry& entry : c.indexed().entries)
        entries.emplace_hint(entries.end(), entry.key, value_of(entry));
    return entries;
}

int set_entry(const store_ref& store, bool create, const char* key, const char* value) {
    if (key == nullptr || !valid_key(key)) return -1;
    std::string text = value != nullptr ? value : "";
    return update(store, create, [&](const std::string& raw) { return edit_store(raw, key, &text); });
}

int unset_entry(const store_ref& store, bool create, const char* key) {
    if (key == nullptr || !valid_key(key)) return -1;
    return update(store, create, [&](const std::string& raw) { return edit_store(raw, key, nullptr); });
}

int replace_store(const store_ref& store, const entry_map& entries) {
    return update(store, true, [&](const std::string&) { return format_store(entries); });
}

}  // namespace store
