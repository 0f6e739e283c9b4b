#include "platform/update/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "common/log.h"
#include "common/sys/sys.h"

namespace transfer {
namespace {

constexpr std::string_view kReportLine = "transfer ";

std::string_view protocols(start_scheme scheme) {
    switch (scheme) {
        case start_scheme::https:
            return "=https";
        case start_scheme::http_or_https:
            return "=http,https";
        case start_scheme::ftp:
            return "=ftp";
    }
    return "=https";
}

}  // namespace

std::vector<std::string> curl_words(std::string_view program, std::string_view url, std::string_view output,
                                    std::string_view ca_bundle, start_scheme scheme) {
    std::vector<std::string> words = {
        std::string(program),           "--silent",   "--show-error",  "--fail", "--proto",
        std::string(protocols(scheme)), "--location", "--proto-redir", "=https", "--max-redirs",
        std::to_string(kMaxRedirects)};
    if (!ca_bundle.empty()) words.insert(words.end(), {"--cacert", std::string(ca_bundle)});
    // curl reads a backslash and an n in its format as the line end: the word stays one line in the
    // command log.
    words.insert(words.end(), {"--write-out", "transfer %{exitcode} %{url_effective}\\n", "--output",
                               std::string(output), "--url", std::string(url)});
    return words;
}

std::string report_beside(std::string_view output) {
    return std::string(output) + ".transfer";
}

std::optional<outcome> read_report(std::string_view text) {
    while (text.ends_with('\n')) text.remove_suffix(1);
    size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (!line.starts_with(kReportLine)) return std::nullopt;
    line.remove_prefix(kReportLine.size());
    outcome result;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), result.exit_status);
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return std::nullopt;
    result.effective_url = std::string(end + 1, line.data() + line.size());
    return result;
}

bool verified(const std::optional<outcome>& report) {
    return report && report->exit_status == 0 && report->effective_url.starts_with("https://");
}

bool make_private_file(std::string_view device_path) {
    sys::unlink(device_path);
    int fd = sys::open(device_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<outcome> take_report(std::string_view output) {
    std::string report = report_beside(output);
    std::optional<outcome> result = read_report(sys::read_file(report).value_or(""));
    sys::unlink(report);
    return result;
}

std::string describe(const std::optional<outcome>& report) {
    if (!report) return "the transfer did not end";
    return "curl status " + std::to_string(report->exit_status) + " at " +
           visible(report->effective_url, 200);
}

}  // namespace transfer
