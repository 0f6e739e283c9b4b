#include "agents/agentupd/agentupd.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "agents/common/download.h"
#include "agents/common/staging.h"
#include "agents/common/updater.h"
#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/store.h"

namespace agentupd {
namespace {

volatile sig_atomic_t reset_requested = 0;

constexpr const char* kPolicy = "/tmp/VQR/VQR_policy.json";
constexpr const char* kFileinfo = "/tmp/VQR/VQR_fileinfo.txt";
constexpr const char* kBinary = "/tmp/VQR/VQR_binary";
constexpr const char* kUnsealed = "/tmp/VQR/VQR_binary_output.zip";
constexpr const char* kDownloads = "/tmp/VQR";
constexpr const char* kFlashArea = "/tmp/RWFS";
constexpr const char* kEngineDir = "/tmp/RWFS/VQR";
constexpr std::string_view kEngine = "/tmp/RWFS/VQR/VQR_sys_monitor";
constexpr std::string_view kCompanion = "/tmp/RWFS/VQR/Quorvel_aws_iot_app";

// Whether the last fetch ended well at HTTPS (curl's report of the whole transfer, redirects too).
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
    int result = download_file((s.analytics_https + path + "/").c_str(), file, destination, max_wait);
    bool came_verified = updater::transfer_verified(destination);
    if (result == 0) {
        last_fetch_verified = came_verified;
        return 0;
    }
    VQR_transport_https = 0;
    result = download_file((s.analytics_ftp + path).c_str(), file, destination, max_wait);
    updater::transfer_verified(destination);  // FTP proves nothing: only its empty report goes
    return result;
}

// The engine is unzipped into a staging folder beside its folder and goes live over it only whole
// and checked.
void install_unsealed() {
    updater::staging_folder staging(kEngineDir);
    if (!staging.made()) return;
    SYSTEM("/usr/sbin/unzip -o %s -d %s", kUnsealed, shell_quote(staging.unpacked()).c_str());
    if (std::optional<std::string> why = staging.go_live())
        std::printf("VQR: the engine's package refused: %s\n", visible(*why, 200).c_str());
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
        std::printf(
            "VQR: fileinfo.txt did not come over verified HTTPS: no engine is installed on its word\n");
        return;
    }
    std::printf("Found new version.\n");
    if (process_exist("VQR_sys_monitor")) {
        std::printf("Stop current running VQR_sys_monitor.\n");
        SYSTEM("/usr/bin/killall -SIGUSR2 VQR_sys_monitor");
    }
    bool arrived = VQR_download_binary() == 0;
    if (arrived && !last_fetch_verified)
        std::printf("VQR: the engine did not come over verified HTTPS: not installed\n");
    if (arrived && last_fetch_verified && VQR_check_binary_md5() == 0) {
        SYSTEM("/usr/sbin/pkgunseal -f %s -o %s", kBinary, kUnsealed);
        install_unsealed();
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
    // Root fetches into, runs curl from and installs the engine into these folders: they are root's,
    // whatever another user made at their names first.
    if (!own_folder(kDownloads, 0755)) return false;
    if (!is_trusted_dir(kFlashArea) || !own_folder(kEngineDir, 0755)) {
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
    if (s.run_time % (s.interval_minutes * 60) == 0) {
        // What a cycle raises (a package it handles, say) ends the cycle, never the daemon.
        try {
            run_cycle(s);
        } catch (const std::exception& e) {
            std::printf("VQR: the cycle ended: %s\n", visible(e.what()).c_str());
        }
    }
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
