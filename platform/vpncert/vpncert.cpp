#include "platform/vpncert/vpncert.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace {

constexpr std::string_view kHeader = "# openvpn certificate set\n";
constexpr std::string_view kEnd = "end\n";
constexpr std::string_view kKeysDir = "/tmp/openvpn/keys";
constexpr std::array<std::string_view, 6> kSetFiles = {"ca.crt",     "server.crt", "server.key",
                                                       "client.crt", "client.key", "dh1024.pem"};
// Larger than any certificate set; a longer length is a damaged partition.
constexpr long kFileMost = 64 * 1024;

bool in_set(std::string_view name) {
    return std::find(kSetFiles.begin(), kSetFiles.end(), name) != kSetFiles.end();
}

struct archive_file {
    std::string_view name;
    std::string_view content;
};

// The next "file NAME LENGTH" entry at the front of `rest`, which is moved past it.
std::optional<archive_file> next_file(std::string_view& rest) {
    const size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, nl);
    if (!line.starts_with("file ")) return std::nullopt;
    line.remove_prefix(5);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, blank);
    const std::optional<long> length = check_int(line.substr(blank + 1), 0, kFileMost);
    if (!in_set(name) || !length || rest.size() - nl - 1 < static_cast<size_t>(*length)) return std::nullopt;
    archive_file file{name, rest.substr(nl + 1, *length)};
    rest.remove_prefix(nl + 1 + *length);
    return file;
}

std::optional<std::vector<archive_file>> parse_archive(std::string_view raw) {
    if (!raw.starts_with(kHeader)) return std::nullopt;
    std::string_view rest = raw.substr(kHeader.size());
    std::vector<archive_file> files;
    while (!rest.starts_with(kEnd)) {
        std::optional<archive_file> file = next_file(rest);
        if (!file) return std::nullopt;
        files.push_back(*file);
    }
    return files;
}

std::string key_path(std::string_view name) {
    return std::string(kKeysDir) + "/" + std::string(name);
}

bool is_pem(std::string_view text) {
    return text.starts_with("-----BEGIN ") && text.find("-----END ") != std::string_view::npos;
}

}  // namespace

bool openvpn_cert_is_private(const std::string& name) {
    return name.ends_with(".key");
}

int decompress_openvpn_cert_file(const char* device) {
    // The board's partition is wherever the platform's file table points it.
    const std::string path = vendor_board_path(vendor_file::mtdblock25) == device
                                 ? vendor_path(vendor_file::mtdblock25)
                                 : std::string(device);
    const std::optional<std::string> raw = sys::read_file(path);
    const auto files = raw ? parse_archive(*raw) : std::nullopt;
    if (!files) {
        LOG_FILE("no OpenVPN certificate set in %s\n", device);
        return -1;
    }
    sys::mkdir_p(kKeysDir, 0700);
    for (const archive_file& f : *files) {
        const mode_t mode = openvpn_cert_is_private(std::string(f.name)) ? 0600 : 0644;
        if (!sys::replace_file(key_path(f.name), f.content, mode)) return -1;
    }
    return 0;
}

int openvpn_cert_file_verify(void) {
    for (std::string_view name : kSetFiles)
        if (!is_pem(sys::read_file(key_path(name)).value_or(""))) return -1;
    return 0;
}

std::string openvpn_cert_set_pack(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out(kHeader);
    for (const auto& [name, content] : files) {
        if (!in_set(name)) continue;
        out += "file " + name + " " + std::to_string(content.size()) + "\n" + content;
    }
    return out + std::string(kEnd);
}
