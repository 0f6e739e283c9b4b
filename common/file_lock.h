// An exclusive advisory lock on a file, held for the life of the object. Short processes that read,
// change and write back one shared record take it around the whole sequence, so that two of them
// running at once do not lose each other's change.
#pragma once

#include <string>

class file_lock {
  public:
    // Waits for the lock on `device_path` (made, with its folder, when missing). When the file cannot
    // be opened the lock is not held and the caller goes on unguarded.
    explicit file_lock(const std::string& device_path);
    ~file_lock();
    file_lock(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    file_lock& operator=(file_lock&&) = delete;

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};
