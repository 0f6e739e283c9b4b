// /usr/sbin/nvram: the configuration store for scripts and people.
//   nvram get KEY          prints the value (nothing when the key is absent)
//   nvram set KEY=VALUE    changes the shared working copy, seen at once by every process
//   nvram unset KEY
//   nvram show             every entry, in the store file format (values escaped)
//   nvram commit           writes the working copy to flash
// Secrets live in the store by design; this root tool shows them and logs nothing.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/action.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/store/tool_root.h"

namespace {

constexpr char kUsage[] = "usage: nvram get KEY | set KEY=VALUE | unset KEY | show | commit\n";

int refuse_key(std::string_view key) {
    std::fprintf(stderr, "nvram: invalid key \"%.*s\"\n", static_cast<int>(key.size()), key.data());
    return 1;
}

// Why a change failed: the configuration is not loaded, or what the system said (a full /tmp).
int failed(const std::string& what) {
    int error = errno;
    if (store::snapshot(store::working_copy()))
        std::fprintf(stderr, "nvram: %s: %s\n", what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "nvram: %s (is the configuration loaded?)\n", what.c_str());
    return 1;
}

int get(int, char** argv) {
    if (!store::valid_key(argv[2])) return refuse_key(argv[2]);
    char* value = nvram_get(argv[2]);
    if (value != nullptr) std::printf("%s\n", value);
    std::free(value);
    return 0;
}

int set(int, char** argv) {
    const char* eq = std::strchr(argv[2], '=');
    if (eq == nullptr) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::string key(argv[2], static_cast<size_t>(eq - argv[2]));
    if (!store::valid_key(key)) return refuse_key(key);
    return nvram_set(key.c_str(), eq + 1) == 0 ? 0 : failed("cannot set " + key);
}

int unset(int, char** argv) {
    if (!store::valid_key(argv[2])) return refuse_key(argv[2]);
    return nvram_unset(argv[2]) == 0 ? 0 : failed(std::string("cannot unset ") + argv[2]);
}

int show(int, char**) {
    auto entries = store::snapshot(store::working_copy());
    if (!entries) {
        std::fputs("nvram: the configuration is not loaded\n", stderr);
        return 1;
    }
    std::fputs(store::format_store(*entries).c_str(), stdout);
    return 0;
}

int commit(int, char**) {
    return nvram_commit() == 0 ? 0 : failed("commit failed");
}

constexpr action_row kActions[] = {
    {"get", get, 3, 3},   {"set", set, 3, 3},       {"unset", unset, 3, 3},
    {"show", show, 2, 2}, {"commit", commit, 2, 2},
};

void usage() {
    std::fputs(kUsage, stderr);
}

}  // namespace

int main(int argc, char** argv) {
    store::use_root_from_environment();
    const int rc = run_action(kActions, argc, argv, usage);
    return rc < 0 ? 1 : rc;  // scripts have always seen 1 for a usage error
}
