// The one rule for a download the router keeps, runs or flashes: curl held to HTTPS with the
// server's certificate verified, redirects followed only to HTTPS and only a few, and the transfer's
// own report (curl's exit status and the URL it ended at) telling whether it was verified. The first
// URL's scheme proves nothing: a server may redirect anywhere.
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
// error, following redirects as above, verifying against the bundle when one is named, writing the
// body to `output` and the report to its standard output (which the caller points at
// report_beside(output)).
std::vector<std::string> curl_words(std::string_view program, std::string_view url, std::string_view output,
                                    std::string_view ca_bundle, start_scheme scheme);

// The report file of an output.
std::string report_beside(std::string_view output);

struct outcome {
    int exit_status = -1;
    std::string effective_url;
};
// The report's last line; nullopt when there is none of its form.
std::optional<outcome> read_report(std::string_view text);
// Whether the transfer ended well at an HTTPS URL (curl verified the certificate of every HTTPS
// server on the way, or it would have failed).
bool verified(const std::optional<outcome>& report);

// Removes what stands at the path (a file, a link planted there) and creates an empty file of mode
// 0600 for curl to write into, never through a link; false when it could not.
bool make_private_file(std::string_view device_path);

// The report of the transfer into `output`, which is then removed; nullopt when curl left none (it
// was killed, or another program made the transfer).
std::optional<outcome> take_report(std::string_view output);
// The report in words for the console: "curl status 60 at https://...".
std::string describe(const std::optional<outcome>& report);

}  // namespace transfer
