// Any stored group list parses into at most ten records, each name and ports text ends inside its
// field, and nothing past the caller's array is written.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"

namespace {
struct vlan_holder {
    vlan_group groups[VLAN_GROUP_MAX];
    vlan_group guard;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Console diagnostics land in a scratch root, never on the machine's console.
    static std::string dir = (std::filesystem::temp_directory_path() / "vlan-fuzz-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) abort();
    sys::set_root(dir);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    vlan_holder h;
    std::memset(&h, 0xA5, sizeof h);
    get_vlan_group(text.c_str(), h.groups);
    const auto* guard = reinterpret_cast<const unsigned char*>(&h.guard);
    for (size_t i = 0; i < sizeof h.guard; ++i) {
        if (guard[i] != 0xA5) abort();
    }
    for (const vlan_group& g : h.groups) {
        if (g.valid != 1) break;
        if (std::memchr(g.name, '\0', sizeof g.name) == nullptr) abort();
        if (std::memchr(g.ports, '\0', sizeof g.ports) == nullptr) abort();
    }
    return 0;
}
