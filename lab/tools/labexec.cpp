// labexec: the one way into the router of the lab.
//
//   labexec --boot          PID 1 of the router's namespaces, after pivot_root: detaches the old
//                           root, takes /dev/console as its terminal and becomes /sbin/init.
//   labexec COMMAND [ARG..] a command of `lab exec`, already inside the router's namespaces.
//
// Both give up, for good, the capabilities that reach past the router's namespaces (kernel modules,
// the clock, mounts, device nodes, raw I/O, the kernel log, ...): nothing the router runs can get them
// back, so its insmod, date, mount or mknod can never touch the machine the lab runs on. Both also
// start from the router's own environment, with the command log of the service controller set.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kOldRoot = "/.lab-oldroot";

// What a router needs: its own files and processes, its network namespace, and nothing more.
constexpr int kKeptCapabilities[] = {
    CAP_CHOWN,    CAP_DAC_OVERRIDE, CAP_FOWNER,           CAP_FSETID,        CAP_KILL,      CAP_SETGID,
    CAP_SETUID,   CAP_SETPCAP,      CAP_NET_BIND_SERVICE, CAP_NET_BROADCAST, CAP_NET_ADMIN, CAP_NET_RAW,
    CAP_IPC_LOCK, CAP_IPC_OWNER,    CAP_SYS_CHROOT,       CAP_SYS_PTRACE,    CAP_SYS_NICE,  CAP_SYS_RESOURCE,
    CAP_LEASE,    CAP_AUDIT_WRITE,  CAP_SETFCAP,
};

bool kept(int cap) {
    for (int k : kKeptCapabilities)
        if (k == cap) return true;
    return false;
}

bool drop_capabilities() {
    for (int cap = 0; cap <= 63; ++cap) {
        if (kept(cap)) continue;
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
            if (errno == EINVAL) break;  // past the last capability this kernel knows
            std::fprintf(stderr, "labexec: cannot drop capability %d: %s\n", cap, std::strerror(errno));
            return false;
        }
    }
    return true;
}

std::vector<std::string> router_environment() {
    std::vector<std::string> env = {
        "PATH=/bin:/sbin:/usr/bin:/usr/sbin", "HOME=/", "SHELL=/bin/sh", "USER=root",
        "SVCMUX_CMD_TRACE=/lab/log/commands",
    };
    const char* term = std::getenv("TERM");
    env.push_back(std::string("TERM=") + (term != nullptr && *term != '\0' ? term : "vt100"));
    return env;
}

void close_other_descriptors() {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
}

bool take_console() {
    int fd = ::open("/dev/console", O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    for (int i = 0; i < 3; ++i) ::dup2(fd, i);
    if (fd > 2) ::close(fd);
    return true;
}

[[noreturn]] void run(char** argv, bool search_path) {
    std::vector<std::string> env = router_environment();
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (search_path) {
        ::setenv("PATH", "/bin:/sbin:/usr/bin:/usr/sbin", 1);
        ::execvpe(argv[0], argv, envp.data());
    } else {
        ::execve(argv[0], argv, envp.data());
    }
    std::fprintf(stderr, "labexec: %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
    bool boot = argc == 2 && std::strcmp(argv[1], "--boot") == 0;
    int first = argc > 1 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    if (!boot && first >= argc) {
        std::fputs("usage: labexec --boot | labexec [--] COMMAND [ARGUMENTS...]\n", stderr);
        return 2;
    }
    if (boot) {
        if (::umount2(kOldRoot, MNT_DETACH) != 0 || ::rmdir(kOldRoot) != 0) {
            std::fprintf(stderr, "labexec: cannot detach %s: %s\n", kOldRoot, std::strerror(errno));
            return 1;
        }
        if (!take_console()) {
            std::fprintf(stderr, "labexec: no /dev/console: %s\n", std::strerror(errno));
            return 1;
        }
        if (::chdir("/") != 0) return 1;
    }
    close_other_descriptors();
    if (!drop_capabilities()) return 1;
    if (boot) {
        char init[] = "/sbin/init";
        char* init_argv[] = {init, nullptr};
        run(init_argv, false);
    }
    run(argv + first, true);
}
