/*
 * Runs curl or wget as detached programs and follows them from outside: by process name while they
 * run, then by the report beside the destination and by the file's size. fetch_following_redirects
 * leaves redirects to this code, starting a new curl for each hop that transfer::next_hop allows,
 * under one shared time limit. The caller asks transfer_verified afterwards, which takes the
 * report away. download_file puts these steps together for callers that need only success or
 * failure.
 */
#include "agents/common/download.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "agents/common/updater.h"
#include "common/log.h"
#include "common/proc.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"

// Nonzero selects curl over HTTPS in download_file, zero selects wget over FTP; it also decides
// which program is killed on a timeout.
int VQR_transport_https = 1;

namespace updater {

// Leaves a correct link alone and replaces anything else of that name. Returns -1 when the old
// entry cannot be removed or the link cannot be made, and callers must then not run it.
int ensure_curl_link(std::string_view link) {
    struct stat st;
    // lstat looks at the entry itself; stat would follow the link and hide that it is one.
    bool present = sys::lstat(link, &st) == 0;
    if (present && S_ISLNK(st.st_mode) && sys::read_link(link) == kCurl) return 0;
    if (present) {
        std::printf("%s is not our link to %.*s: replaced\n", visible(link, 128).c_str(),
                    static_cast<int>(kCurl.size()), kCurl.data());
        if (sys::unlink(link) != 0) return -1;
    }
    return sys::symlink(kCurl, link) == 0 ? 0 : -1;
}

std::vector<std::string> curl_argv(std::string_view link, std::string_view url, std::string_view destination,
                                   std::string_view ca_bundle, transfer::start_scheme scheme) {
    return transfer::curl_words(link, url, destination, ca_bundle, scheme);
}

// Both files must exist before the program starts, since its output goes to the report. True means
// that the program was handed to the runner, not that the transfer succeeded.
bool start_transfer(const std::vector<std::string>& argv, std::string_view destination) {
    if (!make_private_file(destination) || !make_private_file(transfer::report_beside(destination))) {
        std::printf("%s could not be made: nothing fetched\n", visible(destination, 128).c_str());
        return false;
    }
    sys::program_start program;
    program.argv = argv;
    program.quiet = true;
    program.detached = true;
    program.output = transfer::report_beside(destination);
    sys::runner().start(program);
    return true;
}

// Returns the seconds waited over all hops, not whether a file came; a failure to start returns
// the time spent so far. Callers judge by the limit and the file's size.
int fetch_following_redirects(const https_transfer& t) {
    std::vector<std::string> servers;
    if (std::optional<std::string> first = transfer::https_server(t.url)) servers.push_back(*first);
    std::string url = t.url;
    int waited = 0;
    for (int followed = 0;; ++followed) {
        if (ensure_curl_link(t.link) != 0) {
            std::printf("%s is not our link: nothing fetched\n", visible(t.link, 128).c_str());
            return waited;
        }
        if (!start_transfer(curl_argv(t.link, url, t.destination, read_settings().ca_bundle, t.scheme),
                            t.destination))
            return waited;
        // Later hops get what is left: with a limit of 600 and 10 seconds spent on the first, the
        // second may take 590.
        waited += wait_for_transfer(t.names, t.poll, t.limit - waited);
        // A transfer that may still be running has no finished report, so none is read.
        if (waited >= t.limit || transfer_running(t.names)) return waited;
        // The report is read but left in place, so that the caller's transfer_verified can still
        // take it.
        std::optional<transfer::outcome> report =
            transfer::read_report(sys::read_file(transfer::report_beside(t.destination)).value_or(""));
        std::string refused;
        std::optional<std::string> next = transfer::next_hop(report, followed, servers, refused);
        if (next) {
            url = *next;
            continue;
        }
        if (!refused.empty()) {
            std::printf("%s: redirect to %s not followed (%s)\n", visible(t.destination, 128).c_str(),
                        visible(report->redirect_url, 200).c_str(), refused.c_str());
            // The destination is made anew so that whatever came with the refused redirect is not
            // mistaken for the file.
            make_private_file(t.destination);
        }
        return waited;
    }
}

// To be called once per transfer, after it has ended, because the report is gone afterwards.
bool transfer_verified(std::string_view destination) {
    std::optional<transfer::outcome> report = transfer::take_report(destination);
    if (report && !transfer::verified(report))
        std::printf("%s: not over verified HTTPS (%s)\n", visible(destination, 128).c_str(),
                    transfer::describe(report).c_str());
    return transfer::verified(report);
}

bool transfer_running(const std::vector<std::string_view>& names) {
    for (std::string_view name : names)
        if (process_exist(name)) return true;
    return false;
}

// Sleeps before it looks, so a started wait costs at least one poll, and the result can pass the
// limit: poll 5 with limit 12 gives up to 15. A limit of 0 or less returns 0 at once.
int wait_for_transfer(const std::vector<std::string_view>& names, int poll, int limit) {
    int waited = 0;
    while (waited < limit) {
        std::printf("wait %d, max_wait %d\n", waited, limit);
        sys::sleep(poll);
        waited += poll;
        if (!transfer_running(names)) break;
    }
    std::printf("wait done, wait %d, max_wait %d\n", waited, limit);
    return waited;
}

// A missing file and an empty one both give 0, so a caller's test for more than 0 covers both.
long long file_size(std::string_view destination) {
    struct stat st;
    return sys::stat(destination, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

}  // namespace updater

namespace {
constexpr std::string_view kVqrCurl = "/tmp/VQR/curl_for_VQR";
}

int download_file(const char* location, const char* file, const char* destination, int max_wait) {
    if (location == nullptr || file == nullptr || destination == nullptr) return -1;
    std::printf("Try to download <%s> from <%s> to <%s>\n", file, location, destination);
    // Any wget counts, also another program's: the analytics download waits for it too.
    const std::vector<std::string_view> names = {"wget", "curl_for_VQR"};
    int waited = 0;
    if (VQR_transport_https) {
        bool plain = trusted_file_else_removed("/tmp/debug_VQR");
        waited = updater::fetch_following_redirects(
            {kVqrCurl, std::string(plain ? "http" : "https") + "://" + location + file, destination,
             plain ? transfer::start_scheme::http_or_https : transfer::start_scheme::https, names, 5,
             max_wait});
    } else {
        if (!updater::start_transfer(
                {"/usr/sbin/wget", "-O", destination, std::string("ftp://") + location + "/" + file},
                destination))
            return -1;
        waited = updater::wait_for_transfer(names, 5, max_wait);
    }
    // A wait equal to max_wait is not yet a timeout; the process check below then decides whether
    // the transfer ended.
    bool timed_out = waited > max_wait;
    if (timed_out) std::printf("wait timeout, download file %s timeout\n", file);
    // Comes before the size check, because an unfinished transfer can already have left a partial
    // file.
    if (timed_out || updater::transfer_running(names)) {
        SYSTEM("/usr/sbin/killall %s >/dev/null 2>&1", VQR_transport_https ? "curl_for_VQR" : "wget");
        return -1;
    }
    std::printf("download file %s ok\n", file);
    long long size = updater::file_size(destination);
    if (size > 0) {
        // Only the last path component is printed; a destination without a slash is printed whole.
        const char* base = std::strrchr(destination, '/');
        std::printf("access file %s ok\n", base != nullptr ? base + 1 : destination);
        return 0;
    }
    std::printf("access %s fail,size = %lld\n", destination, size);
    return -1;
}
