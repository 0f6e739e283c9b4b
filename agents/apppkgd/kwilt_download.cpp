/*
 * Gets the kwilt list and package by HTTPS first, and by FTP when that brings nothing usable. A
 * transfer runs as a background program that is found by its process name, polled until it is gone
 * or the time limit is reached, and killed at the limit. The HTTPS addresses are joined from the
 * updater's settings and the model's product name. The verified flag can become true in the HTTPS
 * step alone, from the report left beside the destination.
 */
#include <cstdio>
#include <string>

#include "agents/apppkgd/apppkgd.h"
#include "agents/common/download.h"
#include "agents/common/updater.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/factory/factory.h"
#include "platform/update/fileinfo.h"

namespace apppkgd {
namespace {

// Running curl through a link of this name lets the waits and killall pick out this transfer
// without touching another curl.
constexpr std::string_view kCurlLink = "/tmp/curl_for_kwilt";
constexpr const char* kList = "/tmp/kwilt/kwilt_app_list.txt";
constexpr int kStepLimit = 600;
constexpr int kListLimit = 12;

// No scheme in front and a slash at the end, because callers prepend the one and append a file
// name directly: host "apps" and product "k7320" give "apps/sw-apps/kwilt/k7320/".
std::string location(const std::string& host) {
    return host + "/sw-apps/kwilt/" + modelinfo_get_autoupg_productname() + "/";
}

// The HTTPS location's file (plain HTTP under the debug marker, a marker of root's), by the curl
// link; the seconds waited.
int fetch_https(const std::string& file, const char* destination, int poll, int limit) {
    bool plain = trusted_file_else_removed("/tmp/debug_kwilt");
    return updater::fetch_following_redirects(
        {kCurlLink,
         std::string(plain ? "http" : "https") + "://" + https_location() + file,
         destination,
         plain ? transfer::start_scheme::http_or_https : transfer::start_scheme::https,
         {"curl_for_kwilt"},
         poll,
         limit});
}

// Whether the step's transfer ended within the limit; at the limit it is killed.
bool step_finished(std::string_view tool, const char* file, int waited, int limit) {
    // Reaching the limit counts as a timeout: with 5 s polls and a limit of 600, a wait of 595
    // passes and one of 600 does not.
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
    // An old list must not survive, or its text could pass the search for "kwilt" below.
    sys::unlink(kList);
    int waited = fetch_https("fileinfo.txt", kList, 2, kListLimit);
    // The list only names a package, which is kept only when it comes over verified HTTPS itself: the
    // list's verdict is shown, not needed.
    updater::transfer_verified(kList);
    unicode2utf8(kList);
    if (sys::read_file(kList).value_or("").substr(0, 1023).find("kwilt") != std::string::npos) {
        std::printf("https download list ok\n");
        return;
    }
    // Both attempts share the 12 seconds: if HTTPS ends after 4 without naming the package, FTP
    // gets the remaining 8.
    int left = kListLimit - waited;
    if (left > 0) {
        std::vector<std::string> listing =
            updater::curl_argv(kCurlLink, "ftp://" + ftp_location(), kList,
                               updater::read_settings().ca_bundle, transfer::start_scheme::ftp);
        // Goes in right after the program's own name, so that curl prints the names in the FTP
        // directory; the URL ends in a slash for the same reason.
        listing.insert(listing.begin() + 1, "--list-only");
        if (updater::start_transfer(listing, kList))
            left -= updater::wait_for_transfer({"curl_for_kwilt"}, 2, left);
        sys::unlink(transfer::report_beside(kList));
    }
    // Also reached when HTTPS used up all the time: left is then 0, FTP was skipped, and the HTTPS
    // curl may still be running.
    if (left <= 0 && updater::transfer_running({"curl_for_kwilt"}))
        echoing::SYSTEM("/usr/sbin/killall curl_for_kwilt >/dev/null 2>&1");
}

}  // namespace apppkgd

int download_kwilt_file(const char* ftp_location, const char* file, const char* destination, bool* verified) {
    // Cleared before any return, so a failure or an FTP download leaves it false.
    if (verified != nullptr) *verified = false;
    if (ftp_location == nullptr || file == nullptr || destination == nullptr) return -1;
    std::string https = apppkgd::https_location();
    std::printf("Try to download <%s> from <%s> to <%s>\n", file, https.c_str(), destination);
    int waited = apppkgd::fetch_https(file, destination, 5, apppkgd::kStepLimit);
    bool finished = apppkgd::step_finished("curl_for_kwilt", file, waited, apppkgd::kStepLimit);
    // Called even after a timeout, because it also takes away the report file, which the FTP step
    // would otherwise find.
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
    // FTP gives no verdict to read, so the report file that start_transfer made is dropped at
    // once.
    sys::unlink(transfer::report_beside(destination));
    int ftp_waited = updater::wait_for_transfer({"wget_kwilt"}, 5, apppkgd::kStepLimit);
    if (!apppkgd::step_finished("wget_kwilt", file, ftp_waited, apppkgd::kStepLimit)) return -1;
    long long size = updater::file_size(destination);
    if (size > 0) {
        std::printf("access file %s ok\n", file);
        return 0;
    }
    std::printf("access %s fail,size = %lld\n", destination, size);
    return -1;
}
