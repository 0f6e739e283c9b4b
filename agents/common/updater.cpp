/*
 * Reads the updaters' settings and the flat update document, and checks a downloaded binary's md5.
 * read_settings starts from built-in defaults and lets a value replace one only when it passes a
 * form check. VQR_check_fileinfo fills the global server_para, whose digest VQR_check_binary_md5
 * compares with md5sum's output, so the document has to be read first.
 */
#include "agents/common/updater.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"

server_para_info server_para;

namespace updater {
namespace {

// Tests length and characters, not structure. An empty value fails, so a line such as "kwilt_ftp="
// changes nothing.
bool is_host(std::string_view value) {
    return !value.empty() && value.size() <= 253 &&
           value.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyz"
               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789.-:") == std::string_view::npos;
}

bool is_bundle_path(std::string_view value) {
    return value.size() > 1 && value.size() <= 255 && value[0] == '/' &&
           value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/") ==
               std::string_view::npos &&
           value.find("..") == std::string_view::npos;
}

// A refused value leaves the field as it was: the default, or what an earlier line of the same
// name set.
void take(std::string& field, std::string_view name, std::string_view value, bool (*form)(std::string_view)) {
    if (form(value)) {
        field = value;
        return;
    }
    std::printf("%.*s: %s is refused for %.*s\n", static_cast<int>(kSettingsFile.size()),
                kSettingsFile.data(), visible(value, 64).c_str(), static_cast<int>(name.size()), name.data());
}

}  // namespace

settings read_settings() {
    settings s;
    std::istringstream text(sys::read_file(kSettingsFile).value_or(""));
    std::string line;
    while (std::getline(text, line)) {
        // getline removes only the '\n'; a '\r' left by a CRLF file would make both form checks
        // refuse the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string_view name = std::string_view(line).substr(0, eq);
        std::string_view value = std::string_view(line).substr(eq + 1);
        if (name == "analytics_https") take(s.analytics_https, name, value, is_host);
        if (name == "analytics_ftp") take(s.analytics_ftp, name, value, is_host);
        if (name == "kwilt_https") take(s.kwilt_https, name, value, is_host);
        if (name == "kwilt_ftp") take(s.kwilt_ftp, name, value, is_host);
        if (name == "ca_bundle") take(s.ca_bundle, name, value, is_bundle_path);
    }
    return s;
}

int wan_connected() {
    return sys::exists("/tmp/wan_uptime") ? 1 : 0;
}

}  // namespace updater

namespace {

// When the line starts with the key, its rest goes into the field (cut to the field's size).
template <size_t N>
void copy_key(const std::string& line, char (&field)[N], std::string_view key) {
    if (line.compare(0, key.size(), key) != 0) return;
    std::printf("line found: %s\n", line.c_str());
    std::snprintf(field, N, "%s", line.c_str() + key.size());
}

void print_rule() {
    std::printf("%s\n", std::string(46, '=').c_str());
}

}  // namespace

int VQR_check_fileinfo() {
    std::optional<std::string> document = sys::read_file("/tmp/VQR/VQR_fileinfo.txt");
    if (!document) return -1;
    // Cleared only once the document has been read: without one the old values stay, with one no
    // field keeps a stale value.
    std::memset(&server_para, 0, sizeof server_para);
    std::istringstream text(*document);
    std::string line;
    while (std::getline(text, line)) {
        line = line.substr(0, 1023);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Each line is tried against all three keys, so the last line of a key wins and a section
        // header such as "[Major]" matches none.
        copy_key(line, server_para.remote_file, "file=");
        copy_key(line, server_para.md5, "md5=");
        copy_key(line, server_para.binary_size, "size=");
    }
    print_rule();
    std::printf("%-12s: %s\n", "remote_file", server_para.remote_file);
    std::printf("%-12s: %s\n", "binary_size", server_para.binary_size);
    std::printf("%-12s: %s\n", "md5", server_para.md5);
    print_rule();
    // A missing size does not fail the call.
    return server_para.remote_file[0] != '\0' && server_para.md5[0] != '\0' ? 0 : -1;
}

int VQR_check_binary_md5() {
    constexpr size_t kDigits = 32;
    std::string out;
    if (myPipe("/usr/sbin/md5sum /tmp/VQR/VQR_binary", out) != 0) return -1;
    // The strlen test matters because strncasecmp stops at 32: a 39-character value whose first 32
    // digits match would pass without it.
    if (out.size() < kDigits || std::strlen(server_para.md5) != kDigits ||
        strncasecmp(out.c_str(), server_para.md5, kDigits) != 0)
        return -1;
    std::printf("md5 check success...\n");
    return 0;
}
