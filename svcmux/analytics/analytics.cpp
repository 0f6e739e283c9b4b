/*
 * Runs the analytics daemons through shell commands and swaps in an engine unpacked under
 * /tmp/RWFS/VQR. The swap signals the running engine, checks the folders, sets execute bits, and
 * checks the engine file itself last, just before running it. A refusal is logged but still
 * returns 0, so a caller can't tell it from a start.
 */
#include "svcmux/analytics/analytics.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/store.h"

namespace analytics {
namespace {

constexpr const char* kFlashArea = "/tmp/RWFS";
constexpr const char* kEngineDir = "/tmp/RWFS/VQR";
constexpr const char* kEngine = "/tmp/RWFS/VQR/VQR_sys_monitor";

bool engine_dir_trusted() {
    if (is_trusted_dir(kFlashArea) && is_trusted_dir(kEngineDir)) return true;
    LOG_FILE("%s is not a folder of ours closed to others: nothing in it is run\n", kEngineDir);
    return false;
}

// What "chmod +x" of the folder's files did, for the files that pass the check only.
void make_trusted_files_executable() {
    DIR* dir = sys::opendir(kEngineDir);
    if (dir == nullptr) return;
    while (const struct dirent* entry = ::readdir(dir)) {
        std::string path = std::string(kEngineDir) + "/" + entry->d_name;
        struct stat st {};
        if (!is_trusted_file(path) || sys::lstat(path, &st) != 0) continue;
        // Adds execute for everyone and keeps the other mode bits: 0600 becomes 0711 and 0644
        // becomes 0755.
        sys::chmod(path, (st.st_mode & 07777) | 0111);
    }
    ::closedir(dir);
}

}  // namespace
}  // namespace analytics

int start_analytics() {
    if (!store::cfg_number_is_1("VQR_disableSysMonitor")) {
        if (store::cfg("VQR_stage") == "beta") store::cfg_set("VQR_stage", "prod");
        // Only the first character counts, and only as a capital: "Yes" starts reachmon, "y" or an
        // empty value does not.
        if (store::cfg("tc_ra_enable_2").starts_with('Y')) SYSTEM("/usr/sbin/reachmon &");
    }
    SYSTEM("/usr/sbin/agentupd &");
    return 0;
}

int stop_analytics() {
    SYSTEM("/usr/bin/killall VQR_sys_monitor");
    SYSTEM("/usr/bin/killall agentupd");
    SYSTEM("/usr/bin/killall reachmon");
    return 0;
}

int analytics_start_new_binary() {
    // Sent before the checks, so the running engine gets the signal even when the new one is then
    // refused.
    SYSTEM("/usr/bin/killall -SIGUSR2 VQR_sys_monitor");
    if (!analytics::engine_dir_trusted()) return 0;
    analytics::make_trusted_files_executable();
    sys::sleep(1);
    if (!is_trusted_file(analytics::kEngine)) {
        LOG_FILE("%s is not a regular file of ours closed to others: not run\n", analytics::kEngine);
        return 0;
    }
    SYSTEM("/usr/sbin/ln -sf /tmp/RWFS/VQR/VQR_sys_monitor /tmp/VQR_version");
    SYSTEM("/tmp/RWFS/VQR/VQR_sys_monitor --use_rwfs &");
    return 0;
}
