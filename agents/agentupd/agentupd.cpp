#include "agents/agentupd/agentupd.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "agents/common/download.h"
#include "agents/common/updater.h"
#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace agentupd {
namespace {

volatile sig_atomic_t reset_requested = 0;

constexpr const char* kPolicy = "/tmp/VQR/VQR_policy.json";
constexpr const char* kFileinfo = "/tmp/VQR/VQR_fileinfo.txt";
constexpr const char* kBinary = "/tmp/VQR/VQR_binary";
constexpr const char* kUnsealed = "/tmp/VQR/VQR_binary_output.zip";
constexpr std::string_view kEngine = "/tmp/RWFS/VQR/VQR_sys_monitor";
constexpr std::string_view kCompanion = "/tmp/RWFS/VQR/Quorvel_aws_iot_app";

// Whether the last fetch came over HTTPS with a verified server certificate.
bool last_fetch_verified = false;

// The product name of the download locations: a leading "R" lowered, at most 31 characters, of
// letters, digits, '.', '_' and '-' (another form fetches nothing).
std::optional<std::string> product() {
    std::string name = store::cfg("product_name").substr(0, 31);
    if (!name.empty() && name[0] == 'R') name[0] = 'r';
    if (name.empty() ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
            std::string::npos ||
        name.find("..") != std::string::npos) {
        std::printf("VQR: product_name %s is no product name\n", visible(name).c_str());
        return std::nullopt;
    }
    return name;
}

// First by HTTPS, then by FTP; 0 when one of them brought the file.
int fetch(const char* file, const char* destination, int max_wait) {
    last_fetch_verified = false;
    std::optional<std::string> name = product();
    if (!name) return -1;
    updater::settings s = updater::read_settings();
    std::string path = "/sw-apps/router-analytics/" + *name;
    VQR_transport_https = 1;
    if (download_file((s.analytics_https + path + "/").c_str(), file, destination, max_wait) == 0) {
        last_fetch_verified = !sys::exists("/tmp/debug_VQR");
        return 0;
    }
    VQR_transport_https = 0;
    return download_file((s.analytics_ftp + path).c_str(), file, destination, max_wait);
}

bool engine_installed() {
    return sys::exists(kEngine) && sys::exists(kCompanion);
}

// The analytics applet starts it: it makes executable and runs only files of ours that no one
// else can write, in folders of ours.
void start_engine() {
    SYSTEM("/usr/sbin/rc VQR start_new_binary");
}

int interval_of(std::string_view text) {
    return std::atoi(std::string(text).c_str());
}

// VQR_updaterInternal, else its factory default, else the fallback.
int configured_interval() {
    int minutes = interval_of(store::cfg("VQR_updaterInternal"));
    if (minutes > 0) return minutes;
    store::parsed_store defaults = store::parse_store(sys::read_file(store::kDefaults).value_or(""));
    auto factory = defaults.entries.find("VQR_updaterInternal");
    minutes = factory == defaults.entries.end() ? 0 : interval_of(factory->second);
    return minutes > 0 ? minutes : kFallbackIntervalMinutes;
}

void update_engine() {
    if (VQR_download_fileinfo() != 0 || VQR_check_fileinfo() != 0 || VQR_is_newer_version() != 0) return;
    if (!last_fetch_verified) {
        std::printf("VQR: fileinfo.txt came over FTP or plain HTTP: no engine is installed on its word\n");
        return;
    }
    std::printf("Found new version.\n");
    if (process_exist("VQR_sys_monitor")) {
        std::printf("Stop current running VQR_sys_monitor.\n");
        SYSTEM("/usr/bin/killall -SIGUSR2 VQR_sys_monitor");
    }
    if (VQR_download_binary() == 0 && VQR_check_binary_md5() == 0) {
        SYSTEM("/usr/sbin/pkgunseal -f %s -o %s", kBinary, kUnsealed);
        SYSTEM("/usr/sbin/unzip -o %s -d %s", kUnsealed, "/tmp/RWFS/VQR/");
    }
    if (engine_installed()) {
        std::printf("new binary is ready...\n");
        start_engine();
    }
}

}  // namespace

void reset_run_time(int) {
    reset_requested = 1;
}

bool start_up(state& s) {
    if (!sys::exists("/tmp/VQR/")) SYSTEM("/usr/sbin/mkdir /tmp/VQR/");
    if (!sys::exists("/tmp/RWFS/VQR/")) SYSTEM("/usr/sbin/mkdir /tmp/RWFS/VQR/");
    if (!sys::exists("/tmp/RWFS/VQR/")) {
        std::printf("VQR: RWFS not ready!\n");
        return false;
    }
    updater::ensure_curl_link("/tmp/VQR/curl_for_VQR");
    s.interval_minutes = configured_interval();
    std::signal(SIGUSR1, reset_run_time);
    return true;
}

void wait_until_ready() {
    while (store::cfg("config_state").substr(0, 1) != "s" || updater::wan_connected() == 0) {
        std::printf("VQR: Waiting Wan-up & Wizard Finish...\n");
        sys::sleep(60);
    }
    sys::sleep(60);
}

void tick(state& s) {
    if (reset_requested) {
        reset_requested = 0;
        s.run_time = 0;
        std::printf("VQR: run_time is reset to 0 because user agreed T&C...\n");
    }
    if (s.run_time % (s.interval_minutes * 60) == 0) run_cycle(s);
    std::printf("VQR: Monitor going to sleep %ds...Total run time is %dmin\n", 60, s.run_time / 60);
    std::fflush(stdout);
    s.run_time += 60;
    sys::sleep(60);
}

void run_cycle(state& s) {
    if (VQR_download_policy() == 0 && VQR_update_policy(s) == 0) {
        std::printf("VQR_update_policy success...\n");
        if (process_exist("VQR_sys_monitor")) SYSTEM("/usr/bin/killall -SIGCONT VQR_sys_monitor");
    }
    update_engine();
    // Kept as it is: the watchdog starts an installed engine also after a shut-down flag.
    if (!process_exist("VQR_sys_monitor") && engine_installed()) {
        std::printf("VQR_sys_monitor not exist after check. start it..\n");
        start_engine();
    }
    for (const char* file : {kFileinfo, kPolicy, kBinary, kUnsealed}) sys::unlink(file);
}

}  // namespace agentupd

int VQR_download_policy() {
    return agentupd::fetch("policy.json", agentupd::kPolicy, 60);
}

int VQR_download_fileinfo() {
    return agentupd::fetch("fileinfo.txt", agentupd::kFileinfo, 60);
}

int VQR_download_binary() {
    return agentupd::fetch(server_para.remote_file, agentupd::kBinary, 300);
}
