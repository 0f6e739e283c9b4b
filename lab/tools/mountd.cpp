// The lab's mount service: mounts a USB disk for the router, whose own processes hold no mount
// capability.
//
//   mountd SOCKET ROUTER_PID
//
// Runs outside the router, as the lab, and listens on SOCKET (a path inside the router's root, so
// that the router's mount and umount stand-ins reach it at /lab/mountd.sock). One request a
// connection, one line of words, one answer line "STATUS TEXT":
//
//   mount TYPE OPTIONS DEVICE FOLDER     OPTIONS "-" for none
//   umount DEVICE-OR-FOLDER
//
// What it serves is narrow, as the router is not trusted: a block device node of the router's /dev
// (only the lab can make one there) mounted with nosuid,nodev on a folder right below
// /tmp/mnt/shares, of a disk file system type, with the options the system gives its disks; the
// read-write flash volume ubi0:vol_name on /tmp/RWFS, a bind of the folder the UBI stand-ins keep
// for it; and the unmount of such mounts. Everything else is refused. Each request is served by a child that
// joins the router's mount namespace, so that paths are the router's and the mount is the router's alone.
//
// The board's NTFS driver (type "ufsd") is a closed kernel module; here Debian's ntfs-3g stands for it,
// a FUSE file system whose daemon runs in the router's mount and process namespaces (it ends with its
// unmount, or with the router). The machine's kernel may lack a type (vfat): its mount then fails as
// it would on a board without the module.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kSharesDir = "/tmp/mnt/shares/";
constexpr const char* kFlashVolume = "ubi0:vol_name";
constexpr const char* kFlashVolumeFolder = "/var/vendor/ubi0/vol_name";
constexpr const char* kFlashMountPoint = "/tmp/RWFS";
constexpr size_t kMostRequest = 512;
constexpr std::array kTypes = {"ext2", "ext3", "ext4", "vfat", "xfs", "hfsplus", "ufsd"};
constexpr const char* kNtfsType = "ufsd";
constexpr const char* kNtfsDaemon = "/usr/bin/ntfs-3g";

// Opened before the service joins the router, as neither is in the router's root.
struct outside {
    int router_mounts = -1;
    int router_processes = -1;
    int ntfs_daemon = -1;
};

struct answer {
    int status;
    std::string text;
};

answer refused(const std::string& why) {
    return {1, "refused: " + why};
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool known_type(const std::string& type) {
    for (const char* known : kTypes)
        if (type == known) return true;
    return false;
}

// The options the system gives its disks: the flags become mount flags, the rest the file
// system's data. nosuid and nodev are always added, whatever was asked.
bool take_options(const std::string& options, unsigned long& flags, std::string& data) {
    static const std::regex kData(
        "(uid|gid)=[0-9]{1,5}|umask=[0-7]{1,4}|(iocharset|nls)=[a-z0-9]{1,16}|force");
    flags = MS_NOSUID | MS_NODEV;
    if (options == "-") return true;
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');) {
        if (option == "rw") continue;
        if (option == "ro") {
            flags |= MS_RDONLY;
        } else if (option == "noatime") {
            flags |= MS_NOATIME;
        } else if (std::regex_match(option, kData)) {
            data += (data.empty() ? "" : ",") + option;
        } else {
            return false;
        }
    }
    return true;
}

bool is_block_node(const std::string& device) {
    static const std::regex kNode("/dev/[a-z][a-z0-9]{0,15}");
    struct stat st {};
    return std::regex_match(device, kNode) && ::lstat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The folder's real path when it is a folder right below the shares folder, else "". The router's
// links (/mnt is /tmp/mnt) are followed; whatever it does meanwhile stays in its own namespace.
std::string share_folder(const std::string& folder) {
    static const std::regex kShare("/tmp/mnt/shares/[A-Za-z0-9_][A-Za-z0-9_.-]{0,31}");
    char real[PATH_MAX];
    if (::realpath(folder.c_str(), real) == nullptr) return "";
    struct stat st {};
    if (!std::regex_match(real, kShare) || ::lstat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return real;
}

std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) == nullptr ? "" : real;
}

// The volume's folder is the router's, so it must still be the folder itself, not a link elsewhere.
answer serve_flash_mount(const std::vector<std::string>& w) {
    if (w[2] != "-" || w[3] != kFlashVolume)
        return refused("ubifs mounts " + std::string(kFlashVolume) + " only");
    if (real_path(w[4]) != kFlashMountPoint) return refused(w[4] + " is not " + kFlashMountPoint);
    if (real_path(kFlashVolumeFolder) != kFlashVolumeFolder)
        return {32, std::string("mount: no volume ") + kFlashVolume};
    if (::mount(kFlashVolumeFolder, kFlashMountPoint, nullptr, MS_BIND, nullptr) != 0)
        return {32, std::string("mount: ") + kFlashMountPoint + ": " + std::strerror(errno)};
    return {0, std::string("mounted ") + kFlashVolume + " on " + kFlashMountPoint + " (its folder, bound)"};
}

// The FUSE daemon's options: the checked ones as mount flags and data words say them.
std::string ntfs_options(unsigned long flags, const std::string& data) {
    std::string options = (flags & MS_RDONLY) ? "ro" : "rw";
    options += ",nosuid,nodev";
    if (flags & MS_NOATIME) options += ",noatime";
    return data.empty() ? options : options + "," + data;
}

// ntfs-3g, started in the router's process namespace so that it ends with the router, returns once the
// volume is mounted and stays as the file system's daemon.
answer mount_ntfs(const outside& o, const std::string& device, const std::string& folder,
                  const std::string& options) {
    if (o.ntfs_daemon < 0) return {32, std::string("mount: no ") + kNtfsDaemon + " on the lab's machine"};
    if (::setns(o.router_processes, CLONE_NEWPID) != 0)
        return {32, std::string("mount: cannot join the router's processes: ") + std::strerror(errno)};
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        const int quiet = ::open("/dev/null", O_RDWR);
        if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
        const char* args[] = {"ntfs-3g", "-o", options.c_str(), device.c_str(), folder.c_str(), nullptr};
        ::execveat(o.ntfs_daemon, "", const_cast<char* const*>(args), environ, AT_EMPTY_PATH);
        ::_exit(127);
    }
    int status = 0;
    if (daemon < 0 || ::waitpid(daemon, &status, 0) != daemon || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {32, "mount: ntfs-3g could not mount " + device + " on " + folder};
    return {0, "mounted " + device + " on " + folder + " (ufsd by ntfs-3g, " + options + ")"};
}

answer serve_mount(const outside& o, const std::vector<std::string>& w) {
    if (w.size() != 5) return refused("mount TYPE OPTIONS DEVICE FOLDER");
    if (w[1] == "ubifs") return serve_flash_mount(w);
    if (!known_type(w[1])) return refused("file system type " + w[1]);
    unsigned long flags = 0;
    std::string data;
    if (!take_options(w[2], flags, data)) return refused("options " + w[2]);
    if (!is_block_node(w[3])) return refused(w[3] + " is no block device of the router's /dev");
    const std::string folder = share_folder(w[4]);
    if (folder.empty()) return refused(w[4] + " is no folder right below " + kSharesDir);
    if (w[1] == kNtfsType) return mount_ntfs(o, w[3], folder, ntfs_options(flags, data));
    if (::mount(w[3].c_str(), folder.c_str(), w[1].c_str(), flags, data.empty() ? nullptr : data.c_str()) !=
        0)
        return {32, "mount: mounting " + w[3] + " on " + folder + " failed: " + std::strerror(errno)};
    return {0, "mounted " + w[3] + " on " + folder + " (" + w[1] + ", nosuid,nodev)"};
}

// The mount point of the topmost share mount of DEVICE or on FOLDER; "" when there is none. The
// router's init (process 1 of its process namespace) sees the router's mounts.
std::string share_mount_point(const std::string& target) {
    const std::string real = share_folder(target);
    std::ifstream mounts("/proc/1/mounts");
    std::string found;
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() < 2 || !w[1].starts_with(kSharesDir)) continue;
        if (w[0] == target || w[1] == real) found = w[1];
    }
    return found;
}

std::string flash_mount_point() {
    std::ifstream mounts("/proc/1/mounts");
    for (std::string line; std::getline(mounts, line);) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() >= 2 && w[1] == kFlashMountPoint) return kFlashMountPoint;
    }
    return "";
}

answer serve_umount(const std::vector<std::string>& w) {
    if (w.size() != 2) return refused("umount DEVICE-OR-FOLDER");
    const std::string point =
        real_path(w[1]) == kFlashMountPoint ? flash_mount_point() : share_mount_point(w[1]);
    if (point.empty()) return {1, "umount: " + w[1] + " is no share or flash mount"};
    if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) != 0)
        return {1, "umount: " + point + ": " + std::strerror(errno)};
    return {0, "unmounted " + point};
}

answer serve(const outside& o, const std::string& line) {
    if (::setns(o.router_mounts, CLONE_NEWNS) != 0)
        return {1, std::string("cannot join the router: ") + std::strerror(errno)};
    if (::chdir("/") != 0) return {1, "cannot reach the router's root"};
    const std::vector<std::string> w = words_of(line);
    if (!w.empty() && w[0] == "mount") return serve_mount(o, w);
    if (!w.empty() && w[0] == "umount") return serve_umount(w);
    return refused("no such request");
}

// One line, read within a few seconds: a client that says nothing is dropped.
std::string read_request(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < kMostRequest) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1 || ::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

void write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Printable characters only, for the service's own log.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

void handle(const outside& o, int client) {
    const std::string request = read_request(client);
    const pid_t child = ::fork();
    if (child == 0) {
        const answer a = serve(o, request);
        write_all(client, std::to_string(a.status) + " " + a.text + "\n");
        std::printf("%s -> %d %s\n", printable(request).c_str(), a.status, printable(a.text).c_str());
        std::fflush(stdout);
        ::_exit(0);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::close(client);
}

int listen_on(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 8) != 0)
        return -1;
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: mountd SOCKET ROUTER_PID\n", stderr);
        return 2;
    }
    const std::string ns = std::string("/proc/") + argv[2] + "/ns/";
    // Held from the start: the router's namespaces themselves, whatever becomes of the process id.
    outside o;
    o.router_mounts = ::open((ns + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    o.router_processes = ::open((ns + "pid").c_str(), O_RDONLY | O_CLOEXEC);
    o.ntfs_daemon = ::open(kNtfsDaemon, O_PATH | O_CLOEXEC);
    const int server = listen_on(argv[1]);
    if (o.router_mounts < 0 || o.router_processes < 0 || server < 0) {
        std::fprintf(stderr, "mountd: cannot serve %s for %s: %s\n", argv[1], ns.c_str(),
                     std::strerror(errno));
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("mountd: serving the router's mounts on %s\n", argv[1]);
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) handle(o, client);
    }
}
