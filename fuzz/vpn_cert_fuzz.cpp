// Any bytes in the certificate partition: a set is unpacked only from a whole archive, only into the
// six files of the set (the private keys for root alone), and the files unpacked, packed again, unpack
// to the same.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/vendor/vendor_files.h"
#include "platform/vpncert/vpncert.h"

namespace {

// This is the path as the device sees it: direct filesystem calls need sys::path to map it under
// the test root, while sys::read_file takes it as it stands.
const std::string kKeys = "/tmp/openvpn/keys";

std::map<std::string, std::string> unpacked() {
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With the error code passed, a missing directory gives an empty range instead of an
    // exception, so nothing unpacked reads as an empty map.
    for (const auto& entry : std::filesystem::directory_iterator(sys::path(kKeys), ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        // lstat does not follow links, so a symbolic link among the keys aborts here even if it
        // points at a regular file.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
        const mode_t wanted = openvpn_cert_is_private(name) ? 0600 : 0644;
        if ((st.st_mode & 0777) != wanted) std::abort();
        files[name] = sys::read_file(kKeys + "/" + name).value_or("");
    }
    return files;
}

// The root is static and outlives each input, so files left in place would be taken for the next
// unpacking's result.
void clear_keys() {
    std::error_code ignored;
    std::filesystem::remove_all(sys::path("/tmp/openvpn"), ignored);
}

bool in_set(const std::string& name) {
    for (const char* file : {"ca.crt", "server.crt", "server.key", "client.crt", "client.key", "dh1024.pem"})
        if (name == file) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sys::testing::scoped_root root;
    const std::string partition(vendor_board_path(vendor_file::mtdblock25));
    clear_keys();
    root.put(vendor_path(vendor_file::mtdblock25), std::string(reinterpret_cast<const char*>(data), size));
    int result = decompress_openvpn_cert_file(partition.c_str());
    std::map<std::string, std::string> files = unpacked();
    if (result != 0) {
        // A refused partition must leave no file behind, not even part of a set.
        if (!files.empty()) std::abort();
        return 0;
    }
    for (const auto& [name, content] : files)
        if (!in_set(name)) std::abort();

    std::vector<std::pair<std::string, std::string>> set(files.begin(), files.end());
    // The bytes after the packed set must not change what is unpacked.
    root.put(vendor_path(vendor_file::mtdblock25), openvpn_cert_set_pack(set) + "\xff\xff\xff");
    clear_keys();
    // The comparison covers names and contents, and unpacked() checks the file modes again on the
    // way.
    if (decompress_openvpn_cert_file(partition.c_str()) != 0 || unpacked() != files) std::abort();
    return 0;
}
