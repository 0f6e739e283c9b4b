#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "svcmux/applets.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_script.h"
#include "svcmux/netutil.h"

namespace fw {
namespace {

constexpr action_row kActions[] = {
    {"init", fw_init},     {"start", fw_cmd_start}, {"restart", fw_cmd_start},
    {"save", fw_cmd_save}, {"group", fw_group},     {"wan", fw_wan},
};

// Runs of the applet overlap (boot, the WAN scripts, the LAN applet, the web server): one lock keeps
// each run's script, records and forwarding switch to itself.
constexpr std::string_view kLockDir = "/var/lock";
constexpr std::string_view kLockFile = "/var/lock/firewall_lock";

class run_lock {
  public:
    run_lock() {
        sys::mkdir_p(kLockDir, 0755);
        fd_ = sys::open(kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        if (fd_ < 0) LOG_FUNC("firewall: cannot take %s, running unserialised\n", kLockFile.data());
    }
    ~run_lock() {
        if (fd_ >= 0) ::close(fd_);
    }
    run_lock(const run_lock&) = delete;
    run_lock& operator=(const run_lock&) = delete;

  private:
    int fd_ = -1;
};

// IPv4 forwarding off for the life of the object and back as it was after, whatever the script did.
class forwarding_off {
  public:
    forwarding_off() { ip_forward_disable(&saved_); }
    ~forwarding_off() { ip_forward_restore(saved_); }
    forwarding_off(const forwarding_off&) = delete;
    forwarding_off& operator=(const forwarding_off&) = delete;

  private:
    int saved_ = -1;
};

void count_ifs() {
    gWanN = ifgmap_get_if_num(IFGMAP_WAN);
    if (gWanN <= 0) gWanN = 1;
    if (gGroupN < 1) gGroupN = 1;
}

const action_row* find_action(std::string_view word) {
    for (const action_row& row : kActions)
        if (row.word == word) return &row;
    return nullptr;
}

}  // namespace
}  // namespace fw

int fw_cmd_dispatch(int count, char* words[]) {
    if (count < 1 || words[0] == nullptr || words[0][0] == '\0') return -1;
    const action_row* row = fw::find_action(words[0]);
    if (row == nullptr) return -1;
    fw::count_ifs();
    if (!fw::open_script()) {
        std::printf("firewall: open %s error\n", fw::kRuleScript);
        return -1;
    }
    const int result = row->handler(count - 1, words + 1);
    fw::close_script();
    return result;
}

int firewall_main(int argc, char* argv[]) {
    fw::run_lock lock;
    LOG_FUNC("before fw_exe\n");
    if (fw_cmd_dispatch(argc - 1, argv + 1) < 0) return 0;
    LOG_FUNC("end fw_exe\n");
    fw::forwarding_off off;
    SYSTEM("/bin/sh /tmp/rule");
    return 0;
}
