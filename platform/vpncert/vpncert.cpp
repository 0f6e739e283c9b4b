#include "platform/vpncert/vpncert.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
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

// The board's partition is wherever the platform's file table points it.
std::string partition_path(const char* device) {
    return vendor_board_path(vendor_file::mtdblock25) == device ? vendor_path(vendor_file::mtdblock25)
                                                                : std::string(device);
}

// What the generator makes: the set's six files and the CA's key, which signs but is never shipped.
constexpr std::string_view kNewDir = "/tmp/openvpn/new";

std::string new_path(std::string_view name) {
    return std::string(kNewDir) + "/" + std::string(name);
}

}  // namespace

bool openvpn_cert_is_private(const std::string& name) {
    return name.ends_with(".key");
}

int decompress_openvpn_cert_file(const char* device) {
    const std::optional<std::string> raw = sys::read_file(partition_path(device));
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

// The certificates are made by the openssl program of the image, from fixed paths and words only;
// every setting is on the command line, so no configuration file of the program is needed.
int generate_openvpn_cert(void) {
    sys::mkdir_p(kNewDir, 0700);
    for (std::string_view name : kSetFiles) sys::unlink(new_path(name));
    SYSTEM(
        "umask 077; /usr/sbin/openssl req -config /dev/null -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 "
        "-subj "
        "/CN=router-ca "
        "-keyout /tmp/openvpn/new/ca.key -out /tmp/openvpn/new/ca.crt >/dev/null 2>&1");
    SYSTEM(
        "umask 077; /usr/sbin/openssl req -config /dev/null -new -newkey rsa:2048 -nodes -sha256 -subj "
        "/CN=router-server "
        "-keyout /tmp/openvpn/new/server.key -out /tmp/openvpn/new/server.csr >/dev/null 2>&1");
    SYSTEM(
        "/usr/sbin/openssl x509 -req -sha256 -days 3650 -in /tmp/openvpn/new/server.csr "
        "-CA /tmp/openvpn/new/ca.crt -CAkey /tmp/openvpn/new/ca.key -set_serial 2 "
        "-out /tmp/openvpn/new/server.crt >/dev/null 2>&1");
    SYSTEM(
        "umask 077; /usr/sbin/openssl req -config /dev/null -new -newkey rsa:2048 -nodes -sha256 -subj "
        "/CN=router-client "
        "-keyout /tmp/openvpn/new/client.key -out /tmp/openvpn/new/client.csr >/dev/null 2>&1");
    SYSTEM(
        "/usr/sbin/openssl x509 -req -sha256 -days 3650 -in /tmp/openvpn/new/client.csr "
        "-CA /tmp/openvpn/new/ca.crt -CAkey /tmp/openvpn/new/ca.key -set_serial 3 "
        "-out /tmp/openvpn/new/client.crt >/dev/null 2>&1");
    SYSTEM(
        "/usr/sbin/openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 "
        "-out /tmp/openvpn/new/dh1024.pem >/dev/null 2>&1");
    for (std::string_view name : kSetFiles)
        if (!is_pem(sys::read_file(new_path(name)).value_or(""))) return -1;
    return 0;
}

int write_cert_to_mtd(const char* device) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::string_view name : kSetFiles) {
        std::optional<std::string> content = sys::read_file(new_path(name));
        if (!content || !is_pem(*content)) return -1;
        files.emplace_back(std::string(name), std::move(*content));
    }
    return sys::replace_file(partition_path(device), openvpn_cert_set_pack(files), 0600) ? 0 : -1;
}
