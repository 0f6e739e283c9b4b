// An exclusive advisory lock on a file, held for the life of the object. Short processes that read,
// change and write back one shared record take it around the whole sequence, so that two of them
// running at once do not lose each other's change.
//
// An applet that holds a lock across the programs it runs may run, through them, an applet that asks
// for the same lock (the WAN applet runs the address check, which runs the LAN applet, which runs the
// WAN applet again). Such a lock is shared with the holder's descendants: the holder names itself in
// the environment its children inherit, and a process whose ancestor holds the lock goes on at once,
// since the holder only waits for it. A program the holder started in the background, once handed to
// the first process, is no descendant any more and waits for the lock like any other.
#pragma once

#include <string>

class file_lock {
  public:
    enum class sharing { process, descendants };

    // Waits for the lock on `device_path` (made, with its folder, when missing). When the file cannot
    // be opened the lock is not held and the caller goes on unguarded.
    explicit file_lock(const std::string& device_path, sharing shared = sharing::process);
    ~file_lock();
    file_lock(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    file_lock& operator=(file_lock&&) = delete;

    // Held by this object, or by this process or an ancestor for a lock shared with descendants.
    bool held() const { return fd_ >= 0 || by_ancestor_; }

  private:
    int fd_ = -1;
    bool by_ancestor_ = false;
    // The environment entry naming this process as the holder; empty when it put none there.
    std::string announced_;
};

// The environment variable that names the holders of locks shared with descendants: entries
// "<pid>@<lock file>" separated by blanks.
inline constexpr const char* kLockHoldersVariable = "SVCMUX_LOCK_HOLDERS";
