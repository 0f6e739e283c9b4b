// The one rule for a download the router keeps, runs or flashes: curl held to HTTPS with the
// server's certificate verified, and the transfer's own report (curl's exit status, the server's
// answer and the URL it ended at) telling whether it was verified. The first URL's scheme proves
// nothing: a server may redirect anywhere. curl follows no redirect itself; the caller goes on to a
// redirect's URL only when it is HTTPS to a server it trusts (next_hop), and only a few times.
//
// curl writes its report as the last line of its standard output, which goes to a file of ours
// beside the output; a transfer killed before it ended leaves no report and counts as unverified.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

inline constexpr int kMaxRedirects = 3;

// What a transfer may start on: HTTPS only, or also plain HTTP or FTP where the caller keeps nothing
// it runs or flashes from it. Redirects go to HTTPS only, whatever the start.
enum class start_scheme { https, http_or_https, ftp };

// curl's words, from the program's path to the URL: quiet but showing errors, failing on a server
// error, not following redirects, verifying against the bundle when one is named, writing the body
// to `output` and the report to its standard output (which the caller points at
// report_beside(output)).
std::vector<std::string> curl_words(std::string_view program, std::string_view url, std::string_view output,
                                    std::string_view ca_bundle, start_scheme scheme);

// The report file of an output.
std::string report_beside(std::string_view output);

struct outcome {
    int exit_status = -1;
    int answer = 0;  // the server's status code, 0 when none came
    std::string effective_url;
    std::string redirect_url;  // where a redirect answer points, "" for any other
};
// The report's last line; nullopt when there is none of its form.
std::optional<outcome> read_report(std::string_view text);
// Whether the transfer ended well at an HTTPS URL with the server's content (curl verified the
// server's certificate, or it would have failed).
bool verified(const std::optional<outcome>& report);

// The server of an https:// URL as "host:port", the host in lower case and the port 443 when none
// is written; nullopt for any other text (another scheme, a user name, an empty host).
std::optional<std::string> https_server(std::string_view url);

// Where a transfer that ended at a redirect goes on: the redirect's URL when it is HTTPS to one of
// the `servers` (https_server forms) and fewer than kMaxRedirects were followed before; nullopt
// otherwise, with the reason in `refused` when the transfer did end at a redirect ("" when not).
std::optional<std::string> next_hop(const std::optional<outcome>& report, int followed,
                                    const std::vector<std::string>& servers, std::string& refused);

// The report of the transfer into `output`, which is then removed; nullopt when curl left none (it
// was killed, or another program made the transfer).
std::optional<outcome> take_report(std::string_view output);
// The report in words for the console: "curl status 60 at https://...", with the redirect's URL
// when the server answered with one.
std::string describe(const std::optional<outcome>& report);

}  // namespace transfer
