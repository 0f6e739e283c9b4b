// Pieces shared by the sources of the store library (not for its users).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store.h"

namespace store {

// ---- store files as text (store_file.cpp) ---------------------------------------------------------

// One entry as it stands in a store file: views into the file's text.
struct raw_entry {
    std::string_view key;
    std::string_view text;  // the value as written, escapes not undone
};

// The entries of a store file in key order, the last line of each key; built without copying a
// value, so a reader pays for unescaping only the values it asks for.
struct store_index {
    std::vector<raw_entry> entries;
    std::vector<int> bad_lines;
};

store_index index_store(std::string_view text);
// The entry of one key as the index would hold it (its last good line), found by scanning the text
// without indexing it: cheaper for a process that reads one key of a store it has not read yet.
std::optional<raw_entry> scan_store(std::string_view text, std::string_view key);
// The value of an indexed entry with its escapes undone.
std::string value_of(const raw_entry& entry);
// The text of the store file with key set to *value, or removed for nullptr; nullopt when that
// changes nothing. Other lines, comments and their order stay as they are; a new key goes before
// the first entry that sorts after it.
std::optional<std::string> edit_store(std::string_view text, std::string_view key, const std::string* value);

// ---- shared files and their lock (store_engine.cpp) -----------------------------------------------

// The lock file beside a store file; it also holds the store's generation counter.
std::string lock_path(std::string_view file);

// Removes the temporary files of replace_file beside the file. Under the file's lock they can only
// be what writers killed midway left (each a whole copy of the store, kept in RAM).
void remove_leftover_temporaries(std::string_view file);

// An exclusive flock on the lock file for the life of the object. The lock file is made (0600, and
// its folder) when missing; a lock file that was replaced while we waited is opened again, so two
// writers can never hold locks on two different files. A link or anything but a regular file at
// its name is never opened through: the lock is then not held.
class file_lock {
  public:
    explicit file_lock(std::string_view file);
    ~file_lock();
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Counts one more change of the store; the new generation.
    unsigned long long bump_generation();

  private:
    int fd_ = -1;
};

// One entry of a store: NULL or invalid keys fail with -1; a NULL value is stored as "". Setting
// the value a key already has writes nothing. With `create`, a store file that does not exist yet
// counts as an empty store; without it the call fails.
int set_entry(const store_ref& store, bool create, const char* key, const char* value);
int unset_entry(const store_ref& store, bool create, const char* key);
// The value as a malloc'ed copy; NULL when the file or the key is absent.
char* get_entry(const store_ref& store, const char* key);
// Replaces the whole store file (made when missing) with the entries.
int replace_store(const store_ref& store, const entry_map& entries);

}  // namespace store
