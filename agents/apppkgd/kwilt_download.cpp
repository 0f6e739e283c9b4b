#include <cstdio>
#include <string>

#include "agents/apppkgd/apppkgd.h"
#include "agents/common/download.h"
#include "agents/common/updater.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/update/fileinfo.h"

namespace apppkgd {
namespace {

constexpr std::string_view kCurlLink = "/tmp/curl_for_kwilt";
constexpr const char* kList = "/tmp/kwilt/kwilt_app_list.txt";
constexpr int kStepLimit = 600;
constexpr int kListLimit = 12;

std::string location(const std::string& host) {
    return host + "/sw-apps/kwilt/" + modelinfo_get_autoupg_productname() + "/";
}

bool plain_http() {
    return sys::exists("/tmp/debug_kwilt");
}

// The HTTPS location's file (plain HTTP under the debug marker), by the curl link.
std::vector<std::string> https_argv(const std::string& file, const char* destination) {
    bool plain = plain_http();
    std::string url = std::string(plain ? "http" : "https") + "://" + https_location() + file;
    return updater::curl_argv(kCurlLink, url, destination, updater::read_settings().ca_bundle,
                              plain ? transfer::start_scheme::http_or_https : transfer::start_scheme::https);
}

// Waits for the step's transfer; false, with the transfer killed, when it reached the limit.
bool step_finished(std::string_view tool, const char* file, int poll, int limit) {
    int waited = updater::wait_for_transfer({tool}, poll, limit);
    if (waited < limit) return true;
    std::printf("file=%s \n", file);
    std::printf("wait timeout, download file %s timeout\n", file);
    echoing::SYSTEM("/usr/sbin/killall %.*s >/dev/null 2>&1", static_cast<int>(tool.size()), tool.data());
    return false;
}

}  // namespace

std::string https_location() {
    return location(updater::read_settings().kwilt_https);
}

std::string ftp_location() {
    return location(updater::read_settings().kwilt_ftp);
}

void fetch_kwilt_list() {
    sys::unlink(kList);
    int waited = 0;
    if (updater::start_transfer(https_argv("fileinfo.txt", kList), kList))
        waited = updater::wait_for_transfer({"curl_for_kwilt"}, 2, kListLimit);
    // The list only names a package, which is kept only when it comes over verified HTTPS itself: the
    // list's verdict is shown, not needed.
    updater::transfer_verified(kList);
    unicode2utf8(kList);
    if (sys::read_file(kList).value_or("").substr(0, 1023).find("kwilt") != std::string::npos) {
        std::printf("https download list ok\n");
        return;
    }
    int left = kListLimit - waited;
    if (left > 0) {
        std::vector<std::string> listing =
            updater::curl_argv(kCurlLink, "ftp://" + ftp_location(), kList,
                               updater::read_settings().ca_bundle, transfer::start_scheme::ftp);
        listing.insert(listing.begin() + 1, "--list-only");
        if (updater::start_transfer(listing, kList))
            left -= updater::wait_for_transfer({"curl_for_kwilt"}, 2, left);
        sys::unlink(transfer::report_beside(kList));
    }
    if (left <= 0 && updater::transfer_running({"curl_for_kwilt"}))
        echoing::SYSTEM("/usr/sbin/killall curl_for_kwilt >/dev/null 2>&1");
}

}  // namespace apppkgd

int download_kwilt_file(const char* ftp_location, const char* file, const char* destination, bool* verified) {
    if (verified != nullptr) *verified = false;
    if (ftp_location == nullptr || file == nullptr || destination == nullptr) return -1;
    std::string https = apppkgd::https_location();
    std::printf("Try to download <%s> from <%s> to <%s>\n", file, https.c_str(), destination);
    if (!updater::start_transfer(apppkgd::https_argv(file, destination), destination)) return -1;
    bool finished = apppkgd::step_finished("curl_for_kwilt", file, 5, apppkgd::kStepLimit);
    bool came_verified = updater::transfer_verified(destination);
    if (finished && updater::file_size(destination) > 0) {
        std::printf("access file %s ok\n", file);
        std::printf("https download kwilt ok\n");
        if (verified != nullptr) *verified = came_verified;
        return 0;
    }
    std::printf("Try to download <%s> from <%s> to <%s>\n", file, ftp_location, destination);
    if (!updater::start_transfer(
            {"/usr/sbin/wget_kwilt", "-O", destination, std::string("ftp://") + ftp_location + file},
            destination))
        return -1;
    sys::unlink(transfer::report_beside(destination));
    if (!apppkgd::step_finished("wget_kwilt", file, 5, apppkgd::kStepLimit)) return -1;
    long long size = updater::file_size(destination);
    if (size > 0) {
        std::printf("access file %s ok\n", file);
        return 0;
    }
    std::printf("access %s fail,size = %lld\n", destination, size);
    return -1;
}
