#include "common/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "common/proc.h"
#include "common/sys/sys.h"

namespace {

constexpr const char* kLock = "/var/lock/test/held";

// Runs `body` in a child process and gives its exit status; a child still waiting after `seconds`
// (for a lock) is killed by its alarm and gives -1.
int in_child(const std::function<int()>& body, unsigned seconds = 10) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether some process holds the lock file's flock, asked from a child (this process's own lock
// would not show).
bool taken_by_someone(const char* device_path) {
    return in_child([device_path] {
               const int fd = sys::open(device_path, O_RDWR);
               return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1;
           }) == 0;
}

std::string holders() {
    const char* value = std::getenv(kLockHoldersVariable);
    return value == nullptr ? "" : value;
}

struct environment_guard {
    environment_guard() { ::unsetenv(kLockHoldersVariable); }
    ~environment_guard() { ::unsetenv(kLockHoldersVariable); }
};

}  // namespace

// The WAN applet's chains: an action holds the lock while the applets it runs ask for it again. Each
// row: how the holder shares it, and whether its child must go on without waiting.
TEST(FileLock, ADescendantOfTheHolderGoesOnOnlyWhenTheLockIsShared) {
    struct row {
        const char* name;
        file_lock::sharing holder;
        file_lock::sharing child;
        bool child_goes_on;
    };
    const row rows[] = {
        {"shared by the holder, asked shared", file_lock::sharing::descendants,
         file_lock::sharing::descendants, true},
        {"kept by the holder", file_lock::sharing::process, file_lock::sharing::descendants, false},
        {"shared, asked for the child alone", file_lock::sharing::descendants, file_lock::sharing::process,
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        environment_guard env;
        const file_lock holder(kLock, r.holder);
        ASSERT_TRUE(holder.held());
        // A child that waits is ended by its alarm (one second where waiting is right); one that goes on
        // says whether it counts as held.
        const int status = in_child(
            [&] {
                const file_lock child(kLock, r.child);
                return child.held() ? 0 : 1;
            },
            r.child_goes_on ? 10 : 1);
        EXPECT_EQ(status, r.child_goes_on ? 0 : -1);
    }
}

// A process the environment names as the holder but that is no ancestor (a sibling started before the
// holder's background child was handed on, or any process that inherited the name) waits for the lock.
TEST(FileLock, TheNamedHolderMustBeAnAncestor) {
    environment_guard env;
    int to_holder[2];
    int from_holder[2];
    ASSERT_EQ(::pipe(to_holder), 0);
    ASSERT_EQ(::pipe(from_holder), 0);
    const std::string released = "/var/lock/test/released";
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::alarm(20);
        {
            const file_lock lock(kLock, file_lock::sharing::descendants);
            char c = 'l';
            if (::write(from_holder[1], &c, 1) != 1 || ::read(to_holder[0], &c, 1) != 1) ::_exit(2);
            sys::write_file(released, "yes");
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(from_holder[0], &c, 1), 1);
    // The sibling inherits an environment that names the holder, as a program started by it would.
    ::setenv(kLockHoldersVariable, (std::to_string(holder) + "@" + kLock).c_str(), 1);
    const pid_t sibling = ::fork();
    if (sibling == 0) {
        ::alarm(20);
        const file_lock lock(kLock, file_lock::sharing::descendants);
        // Taken only after the holder let go: it wrote its mark first.
        ::_exit(lock.held() && sys::read_file(released).value_or("") == "yes" ? 0 : 1);
    }
    ::usleep(200000);
    ASSERT_EQ(::write(to_holder[1], "r", 1), 1);
    int status = 0;
    ::waitpid(sibling, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the sibling took the lock beside its holder";
    ::waitpid(holder, &status, 0);
    for (int fd : {to_holder[0], to_holder[1], from_holder[0], from_holder[1]}) ::close(fd);
}

// A holder that is gone (killed, its name left in the environment of what it started) holds nothing:
// the lock is taken for real and the environment names the new holder alone.
TEST(FileLock, AStaleHolderIsReplaced) {
    environment_guard env;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    ::setenv(kLockHoldersVariable, (std::to_string(gone) + "@" + kLock + " 1@/var/lock/test/other").c_str(),
             1);
    {
        const file_lock lock(kLock, file_lock::sharing::descendants);
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(taken_by_someone(kLock));
        EXPECT_EQ(holders(), "1@/var/lock/test/other " + std::to_string(::getpid()) + "@" + kLock);
    }
    EXPECT_FALSE(taken_by_someone(kLock));
    EXPECT_EQ(holders(), "1@/var/lock/test/other") << "the entries of other locks stay";
}

// One process asking twice (an action whose step takes the lock again) does not wait for itself.
TEST(FileLock, TheHolderItselfAsksAgain) {
    environment_guard env;
    EXPECT_EQ(in_child([] {
                  const file_lock outer(kLock, file_lock::sharing::descendants);
                  const file_lock inner(kLock, file_lock::sharing::descendants);
                  return inner.held() ? 0 : 1;
              }),
              0);
}

TEST(Ancestry, ParentChainOfTheCallingProcess) {
    EXPECT_EQ(parent_of(::getpid()), ::getppid());
    EXPECT_TRUE(is_ancestor(::getppid()));
    EXPECT_FALSE(is_ancestor(::getpid())) << "a process is not its own ancestor";
    const pid_t parent = ::getpid();
    EXPECT_EQ(in_child([parent] { return is_ancestor(parent) ? 0 : 1; }), 0) << "a child's parent";
    EXPECT_EQ(in_child([parent] {
                  // A grandchild: its parent's parent is the test.
                  return in_child([parent] { return is_ancestor(parent) ? 0 : 1; });
              }),
              0);
    const pid_t sibling = ::fork();
    if (sibling == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_EQ(in_child([sibling] { return is_ancestor(sibling) ? 1 : 0; }), 0) << "a sibling";
    ::kill(sibling, SIGKILL);
    ::waitpid(sibling, nullptr, 0);
    EXPECT_EQ(parent_of(sibling), 0) << "a process that is gone";
}
