/*
 * Builds the curl command for one transfer, reads back the one-line report curl writes, and
 * decides whether the result counts or another hop is due. The command has no option to follow
 * redirects, so the caller starts each hop itself with the address from next_hop. take_report
 * turns the report file into an optional outcome that verified, next_hop and describe share; an
 * empty one means no complete report was found.
 */
#include "platform/update/transfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/log.h"
#include "common/sys/sys.h"

namespace transfer {
namespace {

constexpr std::string_view kReportLine = "transfer ";
constexpr std::string_view kHttps = "https://";

// The leading "=" makes curl allow just the listed protocols instead of adding them to its
// defaults.
std::string_view protocols(start_scheme scheme) {
    switch (scheme) {
        case start_scheme::https:
            return "=https";
        case start_scheme::http_or_https:
            return "=http,https";
        case start_scheme::ftp:
            return "=ftp";
    }
    // A value outside the enum falls back to the strictest choice.
    return "=https";
}

// A number and the blank after it, taken off the front of the line.
std::optional<int> take_number(std::string_view& line) {
    int value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // A blank must follow, as another field comes after each number: "22 404 " gives 22 and leaves
    // "404 ". A number too large for int fails too, and the line then stays as it was.
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ') return std::nullopt;
    line.remove_prefix(static_cast<size_t>(end - line.data()) + 1);
    return value;
}

}  // namespace

std::vector<std::string> curl_words(std::string_view program, std::string_view url, std::string_view output,
                                    std::string_view ca_bundle, start_scheme scheme) {
    std::vector<std::string> words = {
        std::string(program),          "--silent", "--show-error", "--fail", "--proto",
        std::string(protocols(scheme))};
    // Without a bundle the option is left out, and curl uses its default certificates.
    if (!ca_bundle.empty()) words.insert(words.end(), {"--cacert", std::string(ca_bundle)});
    // curl reads a backslash and an n in its format as the line end: the word stays one line in the
    // command log. curl writes URLs without blanks (it encodes those of a redirect's target).
    words.insert(words.end(),
                 {"--write-out", "transfer %{exitcode} %{response_code} %{url_effective} %{redirect_url}\\n",
                  "--output", std::string(output), "--url", std::string(url)});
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
    std::optional<int> status = take_number(line);
    std::optional<int> answer = status ? take_number(line) : std::nullopt;
    // A blank in front means that the effective address is empty; going on would take the redirect
    // for it.
    if (!answer || line.empty() || line.starts_with(' ')) return std::nullopt;
    result.exit_status = *status;
    result.answer = *answer;
    size_t blank = line.find(' ');
    result.effective_url = std::string(line.substr(0, blank));
    if (blank != std::string_view::npos) result.redirect_url = std::string(line.substr(blank + 1));
    return result;
}

// Looks at the address curl ended at, not the one asked for. A 3xx answer fails here even with
// curl status 0.
bool verified(const std::optional<outcome>& report) {
    return report && report->exit_status == 0 && report->answer >= 200 && report->answer <= 299 &&
           report->effective_url.starts_with(kHttps);
}

std::optional<std::string> https_server(std::string_view url) {
    if (!url.starts_with(kHttps)) return std::nullopt;
    url.remove_prefix(kHttps.size());
    std::string server(url.substr(0, url.find_first_of("/?#")));
    // An address with a user part is refused, so the text before the @ cannot pass for the host.
    if (server.find('@') != std::string::npos) return std::nullopt;
    std::transform(server.begin(), server.end(), server.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t colon = server.rfind(':');
    // In "[::1]" the last colon stands inside the brackets and starts no port; in "[::1]:8443" it
    // does.
    bool has_port = colon != std::string::npos && server.find(']', colon) == std::string::npos;
    if (!has_port) server += ":443";
    // An empty host has become ":443" by now, which this catches.
    if (server.starts_with(':')) return std::nullopt;
    return server;
}

std::optional<std::string> next_hop(const std::optional<outcome>& report, int followed,
                                    const std::vector<std::string>& servers, std::string& refused) {
    // Cleared first, so that nullopt with an empty text means there was no redirect to follow, and
    // nullopt with a text means one was turned down.
    refused.clear();
    if (!report || report->exit_status != 0 || report->answer < 300 || report->answer > 399 ||
        report->redirect_url.empty())
        return std::nullopt;
    const std::string& to = report->redirect_url;
    std::optional<std::string> server = https_server(to);
    if (!server) {
        refused = "not HTTPS";
    } else if (std::find(servers.begin(), servers.end(), *server) == servers.end()) {
        // The servers list must hold names in the form https_server gives, as they are compared
        // letter by letter.
        refused = "another server";
    } else if (followed >= kMaxRedirects) {
        // followed counts the hops already taken, so kMaxRedirects hops pass and the next is
        // refused.
        refused = "too many redirects";
    } else {
        return to;
    }
    return std::nullopt;
}

std::optional<outcome> take_report(std::string_view output) {
    std::string report = report_beside(output);
    std::optional<outcome> result = read_report(sys::read_file(report).value_or(""));
    // Removed whether or not it could be read, so that a later transfer is not judged by an old
    // report.
    sys::unlink(report);
    return result;
}

std::string describe(const std::optional<outcome>& report) {
    if (!report) return "the transfer did not end";
    std::string text =
        "curl status " + std::to_string(report->exit_status) + " at " + visible(report->effective_url, 200);
    if (!report->redirect_url.empty()) text += ", redirected to " + visible(report->redirect_url, 200);
    return text;
}

}  // namespace transfer
