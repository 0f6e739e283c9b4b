// What the updaters (agentupd, apppkgd) share: their settings, the flat form of the
// update-information document, the version rules and the md5 check.
#pragma once

#include <string>
#include <string_view>

namespace updater {

// The updaters' settings: /etc/agents.conf, "name=value" lines the firmware installs. Hosts are
// "host[:port]" of letters, digits, '.', '-' and ':'; a value of another form is refused (console
// line) and the built-in one kept.
inline constexpr std::string_view kSettingsFile = "/etc/agents.conf";
struct settings {
    std::string analytics_https = "swupdate.dalvint.net";
    std::string analytics_ftp = "ftp.dalvint.net";
    std::string kwilt_https = "swupdate.dalvint.net";
    std::string kwilt_ftp = "ftp.dalvint.net";
    std::string ca_bundle;  // "" = curl's own bundle
};
settings read_settings();

// 1 when /tmp/wan_uptime exists (the default WAN is up), else 0.
int wan_connected();

}  // namespace updater

// The flat form of the update-information document, as the analytics updater reads it.
struct server_para_info {
    char remote_file[150];
    char md5[40];
    char binary_size[15];
};
static_assert(sizeof(server_para_info) == 205);
extern server_para_info server_para;

// Fills server_para from /tmp/VQR/VQR_fileinfo.txt; 0 when it names a file and a digest.
int VQR_check_fileinfo();
// 0 when the md5 of /tmp/VQR/VQR_binary is server_para's, else -1.
int VQR_check_binary_md5();

// Version rules. newer_version: 1 when p1 is newer, 0 when older, 2 when equal over the compared
// length; the first number is compared as text ("10.0.0.0" is older than "9.0.0.0").
int newer_version(const char* p1, const char* p2);
// Package names "name-vAPP-x-vFW-BUILD.ext": firmware version, then app version, then build text.
int newer_app(const char* a, const char* b);
// 1 or 2 when the package's required firmware is the running one (/etc/version) or older, else 0.
int valid_app_version(const char* name);
// 0 when server_para names an engine newer than the installed one (0.0.0.0 when none), else -1.
int VQR_is_newer_version();
// 1 when the policy's "V<major>.<minor>" is newer than VQR_PolicyVersion, else 0.
int VQR_should_update_policy(const char* text);
