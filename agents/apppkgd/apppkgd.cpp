#include "agents/apppkgd/apppkgd.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "agents/common/download.h"
#include "agents/common/updater.h"
#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/usb_service/sd_list.h"

namespace apppkgd {
namespace {

constexpr const char* kVersionFile = "/tmp/kwilt/version.txt";
constexpr const char* kList = "/tmp/kwilt/kwilt_app_list.txt";
constexpr const char* kTarResult = "/tmp/kwilt/tar_result.txt";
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
    seed_delays();
}

void watchdog_round() {
    bool ready_to_run = store::cfg("kwilt_ready_run") == "1";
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
    if (!sys::exists("/tmp/kwilt_force_check")) return 0;
    std::printf("not ready for check, but force for debug\n");
    return 1;
}

void unpack_stored_app() {
    if (!sys::exists("/tmp/kwilt")) echoing::SYSTEM("/usr/sbin/mkdir /tmp/kwilt/");
    echoing::SYSTEM("/usr/sbin/mkdir -p /tmp/RWFS/kwilt/");
    echoing::SYSTEM("/usr/sbin/ls /tmp/RWFS/kwilt/*.tar.gz > /tmp/kwilt/version.txt");
    if (!apppkgd::head(apppkgd::kVersionFile, 64).empty())
        echoing::SYSTEM(
            "/usr/sbin/tar -xzvf /tmp/RWFS/kwilt/kwilt*.tar.gz -C /tmp/kwilt/;/usr/sbin/ls "
            "/tmp/RWFS/kwilt/*.tar.gz >/tmp/kwilt/version.txt");
    else
        echoing::SYSTEM(
            "/usr/sbin/tar -xzvf /usr/sbin/kwilt*.tar.gz -C /tmp/kwilt/;/usr/sbin/ls /usr/sbin/*.tar.gz > "
            "/tmp/kwilt/version.txt");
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
    std::string destination = "/tmp/kwilt/" + name;
    bool verified = false;
    if (download_kwilt_file(apppkgd::ftp_location().c_str(), name.c_str(), destination.c_str(), &verified) !=
        0)
        return 0;
    if (!verified) {
        std::printf("apppkgd: %s came over FTP or plain HTTP: not unpacked\n", name.c_str());
        sys::unlink(destination);
        return 0;
    }
    echoing::SYSTEM("/usr/sbin/tar -xzvf %s -C /tmp/kwilt/;/usr/sbin/echo $? >/tmp/kwilt/tar_result.txt",
                    destination.c_str());
    std::string status = apppkgd::head(apppkgd::kTarResult, 4);
    std::printf("tar result=%s\n", status.c_str());
    // Kept as the updater has it: only a status beginning with "1" drops the package.
    if (status.starts_with('1')) return 0;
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
