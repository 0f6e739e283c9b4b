#include "agents/apppkgd/apppkgd.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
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
#include "platform/sdlist/sd_list.h"
#include "platform/store/store.h"

namespace apppkgd {
namespace {

constexpr const char* kLive = "/tmp/kwilt";
constexpr const char* kFlashArea = "/tmp/RWFS";
constexpr const char* kKeep = "/tmp/RWFS/kwilt";
constexpr const char* kVersionFile = "/tmp/kwilt/version.txt";
constexpr const char* kList = "/tmp/kwilt/kwilt_app_list.txt";
constexpr size_t kLineLimit = 1023;
constexpr const char* kNameCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";

std::string head(const char* path, size_t bytes) {
    return sys::read_file(path).value_or("").substr(0, bytes);
}

std::string first_line(const char* path) {
    std::string text = head(path, kLineLimit);
    return text.substr(0, text.find('\n'));
}

// The listed name from "kwilt" on, cut at the first character that is not safe on a command line.
std::string package_name(const std::string& line) {
    std::string name = line.substr(line.find("kwilt"));
    std::printf("name=%s\n", name.c_str());
    size_t end = name.find_first_not_of(kNameCharacters);
    name = name.substr(0, end);
    std::printf("app_pkg_name=%s\n", name.c_str());
    return name;
}

std::string best_listed_line() {
    std::istringstream list(sys::read_file(kList).value_or(""));
    std::string line;
    std::string best;
    while (std::getline(list, line)) {
        line = line.substr(0, kLineLimit);
        if (line.find("kwilt") == std::string::npos || valid_app_version(line.c_str()) == 0) continue;
        std::printf("tmp2=%s\n", line.c_str());
        if (best.empty() || newer_app(line.c_str(), best.c_str()) != 0) best = line;
        std::printf("tmp=%s\n", best.c_str());
    }
    return best;
}

// Seeded from the kernel's pool: every boot of every router draws its own delays.
void seed_delays() {
    unsigned seed = static_cast<unsigned>(sys::now());
    if (FILE* pool = sys::fopen("/dev/urandom", "rb")) {
        if (std::fread(&seed, sizeof seed, 1, pool) != 1) seed = static_cast<unsigned>(sys::now());
        std::fclose(pool);
    }
    std::srand(seed);
}

// The app's folder, made root's (whatever another user made at its name first); false, with a
// console line, when it cannot be.
bool live_folder_ours() {
    return own_folder(kLive, 0755);
}

// The kept package's folder in the read-write flash area, root's; false, with a console line, when
// the flash area is not a folder of root's closed to others.
bool keep_folder_ours() {
    if (is_trusted_dir(kFlashArea)) return own_folder(kKeep, 0755);
    std::printf("apppkgd: %s is not a folder of root's closed to others: no package is kept there\n",
                kFlashArea);
    return false;
}

bool unpack_and_go_live(const std::string& archive, const std::string& name,
                        updater::staging_folder& staging) {
    if (std::optional<std::string> why = updater::refused_members(archive)) {
        std::printf("apppkgd: %s refused: %s\n", visible(name).c_str(), visible(*why, 200).c_str());
        return false;
    }
    std::string status_file = staging.path() + "/tar_result.txt";
    echoing::SYSTEM("/usr/sbin/tar -xzvf %s -C %s/;/usr/sbin/echo $? >%s", shell_quote(archive).c_str(),
                    shell_quote(staging.unpacked()).c_str(), shell_quote(status_file).c_str());
    std::string status = head(status_file.c_str(), 4);
    std::printf("tar result=%s\n", status.c_str());
    if (!status.starts_with('0')) {
        std::printf("apppkgd: %s refused: the test unpack failed\n", visible(name).c_str());
        return false;
    }
    if (std::optional<std::string> why = staging.go_live()) {
        std::printf("apppkgd: %s refused: %s\n", visible(name).c_str(), visible(*why, 200).c_str());
        return false;
    }
    return true;
}

// Checks the archive's members, test-unpacks it into the staging folder and unpacks what it holds
// over the app's live folder; false, with the live folder as it was, when it is refused. Nothing a
// package holds ends the daemon: what its handling raises refuses it.
bool unpack_into_live(const std::string& archive, updater::staging_folder& staging) {
    std::string name = archive.substr(archive.rfind('/') + 1);
    try {
        return unpack_and_go_live(archive, name, staging);
    } catch (const std::exception& e) {
        std::printf("apppkgd: %s refused: %s\n", visible(name).c_str(), visible(e.what()).c_str());
        return false;
    }
}

void wait_until_ready() {
    std::printf("check if kwilt ready for check\n");
    while (!kwilt_ready_for_check()) {
        std::printf("kwilt wait for wan/usb/non-blank\n");
        sys::sleep(30);
    }
    std::printf("ready for kwilt check\n");
    sys::sleep(30);
}

}  // namespace

int backoff_delay(int attempt, unsigned r) {
    switch (attempt) {
        case 1:
            return static_cast<int>(r % 30);
        case 2:
            return 30 + static_cast<int>(r % 30);
        case 3:
            return 300 + static_cast<int>(r % 60);
        case 4:
            return 600 + static_cast<int>(r % 300);
        default:
            return 1800 + static_cast<int>(r % 3600);
    }
}

void start_up() {
    // Its lines reach the console as they happen, beside those of the commands it runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    updater::ensure_curl_link("/tmp/curl_for_kwilt");
    live_folder_ours();
    seed_delays();
}

void watchdog_round() {
    bool ready_to_run = store::cfg_is_exactly_1("kwilt_ready_run");
    bool media_server = process_exist("minidlna");
    bool app_server = process_exist("lighttpd");
    bool app_index = process_exist("kwilt-index");
    if (media_server && !app_server && ready_to_run && kwilt_ready_for_check()) {
        std::printf("!!!kwilt ready\n");
        echoing::SYSTEM("/usr/sbin/rc kwilt stop");
        sys::sleep(10);
        echoing::SYSTEM("/usr/sbin/rc kwilt start&");
    }
    sys::sleep(30);
    // The list of before the pause, as the round took it.
    if (((app_server && !media_server) || !kwilt_ready_for_check()) && (app_server || app_index)) {
        std::printf("!!!kwilt stop\n");
        echoing::SYSTEM("/usr/sbin/rc kwilt stop&");
    }
    sys::sleep(30);
}

}  // namespace apppkgd

int kwilt_ready_for_check() {
    if (updater::wan_connected() && is_inserted("sd") && is_mounted("sd") &&
        !store::cfg("config_state").starts_with('b'))
        return 1;
    if (!trusted_file_else_removed("/tmp/kwilt_force_check")) return 0;
    std::printf("not ready for check, but force for debug\n");
    return 1;
}

void unpack_stored_app() {
    if (!apppkgd::live_folder_ours()) return;
    if (apppkgd::keep_folder_ours())
        echoing::SYSTEM("/usr/sbin/ls /tmp/RWFS/kwilt/*.tar.gz > /tmp/kwilt/version.txt");
    else
        sys::unlink(apppkgd::kVersionFile);
    if (apppkgd::head(apppkgd::kVersionFile, 64).empty())
        echoing::SYSTEM("/usr/sbin/ls /usr/sbin/kwilt*.tar.gz > /tmp/kwilt/version.txt");
    std::string archive = apppkgd::first_line(apppkgd::kVersionFile);
    updater::staging_folder staging(apppkgd::kLive);
    if (!archive.empty() && staging.made()) apppkgd::unpack_into_live(archive, staging);
    sys::sleep(5);
}

int integrity_check() {
    int flag = 0;
    if (sys::exists(apppkgd::kVersionFile)) {
        flag = valid_app_version(apppkgd::first_line(apppkgd::kVersionFile).c_str());
        std::printf("integrity_flag= %d\n", flag);
    } else {
        std::printf("--integrity check fail--\n");
    }
    return flag;
}

void query_kwilt_list() {
    if (!apppkgd::live_folder_ours()) return;
    apppkgd::fetch_kwilt_list();
    std::string best = apppkgd::best_listed_line();
    if (best.find("kwilt") == std::string::npos) return;
    store::cfg_set("kwilt_pkg_name", apppkgd::package_name(best));
}

int version_check() {
    query_kwilt_list();
    std::string listed = store::cfg("kwilt_pkg_name");
    std::optional<std::string> installed = sys::read_file(apppkgd::kVersionFile);
    if (listed.empty() || !installed) {
        std::printf("--ver check fail--\n");
        return 0;
    }
    std::string mine = installed->substr(0, 1024);
    std::printf("kwilt_fw_ver=%s\n", mine.c_str());
    int flag = !mine.empty() && newer_app(mine.c_str(), listed.c_str()) != 0 ? 1 : 0;
    std::printf("version_check_flag=%d\n", flag);
    return flag;
}

namespace {
// The stored name reaches a command line and a path, so it is used only in the list's own form.
bool plain_package_name(const std::string& name) {
    return name.starts_with("kwilt") && name.find_first_not_of(apppkgd::kNameCharacters) == std::string::npos;
}
}  // namespace

int download_kwilt_app() {
    std::string name = store::cfg("kwilt_pkg_name");
    if (name.empty()) {
        query_kwilt_list();
        return 0;
    }
    if (!plain_package_name(name)) {
        std::printf("apppkgd: package name %s refused\n", visible(name).c_str());
        return 0;
    }
    // The package arrives, is checked and unpacked in the staging folder, which goes with whatever
    // it still holds on every way out.
    if (!apppkgd::live_folder_ours()) return 0;
    updater::staging_folder staging(apppkgd::kLive);
    if (!staging.made()) return 0;
    std::string destination = staging.path() + "/" + name;
    bool verified = false;
    if (download_kwilt_file(apppkgd::ftp_location().c_str(), name.c_str(), destination.c_str(), &verified) !=
        0)
        return 0;
    if (!verified) {
        std::printf("apppkgd: %s did not come over verified HTTPS: not unpacked\n", name.c_str());
        return 0;
    }
    if (!apppkgd::unpack_into_live(destination, staging)) return 0;
    if (!apppkgd::keep_folder_ours()) return 0;
    echoing::SYSTEM("/usr/sbin/rm -rf /tmp/RWFS/kwilt/*.gz");
    echoing::SYSTEM("/usr/sbin/mv %s  /tmp/RWFS/kwilt/", destination.c_str());
    echoing::SYSTEM("/usr/sbin/ls /tmp/RWFS/kwilt/*.tar.gz > /tmp/kwilt/version.txt");
    store::cfg_set("kwilt_ready_run", "1");
    return 1;
}

void start_check_kwilt() {
    apppkgd::wait_until_ready();
    store::cfg_set("kwilt_ready_run", "0");
    store::cfg_set("kwilt_pkg_name", "");
    unpack_stored_app();
    int integrity = integrity_check();
    std::printf("flag1=%d\n", integrity);
    if ((integrity == 1 || integrity == 2) && version_check() == 1) {
        store::cfg_set("kwilt_ready_run", "1");
        return;
    }
    if (store::cfg("kwilt_pkg_name").empty()) query_kwilt_list();
    for (int attempt = 1;; ++attempt) {
        if (download_kwilt_app() == 1) return;
        if (attempt == 2 && integrity == 1) {
            store::cfg_set("kwilt_ready_run", "1");
            return;
        }
        int delay = apppkgd::backoff_delay(attempt, static_cast<unsigned>(std::rand()));
        std::printf("dleay=%d\n", delay);
        sys::sleep(delay);
    }
}
