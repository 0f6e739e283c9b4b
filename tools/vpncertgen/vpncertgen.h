// vpncertgen: the boot's check of the OpenVPN server's certificate, renewed when it is older than
// 2017 or signed with MD5, after the users agreed through the web interface's notice.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vpncertgen {

// The year of the start of validity in the output of "openssl x509 -dates"; 0 without "notBefore=".
int start_year(std::string_view dates);
// The word after "Signature Algorithm:" in the output of "openssl x509 -text"; "" without one.
std::string signature_algorithm(std::string_view text);
// The year in the output of "date -u" (the number after the word after "UTC"); 0 without "UTC".
int clock_year(std::string_view date);
// The date command's argument MMDDhhmmYYYY of the build date in /etc/svn.info's "DATE:" line;
// nullopt when there is no such line or a field of it is not of its form.
std::optional<std::string> date_argument(std::string_view svn_info);

}  // namespace vpncertgen

int cert_file_build_time();
int cert_signature_algorithm_deprecated();
int get_router_current_time();
int config_vpn_cert_date();
int vpncertgen_main();
