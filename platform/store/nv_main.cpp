// /usr/sbin/nv: the runtime state store for scripts and people.
//   nv get SECTION NAME INDEX          prints the value (nothing when absent)
//   nv set SECTION NAME INDEX VALUE
//   nv unset SECTION NAME INDEX
//   nv show [SECTION]                  entries in the store file format; every section under a
//                                      "[section]" line when none is named
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/action.h"
#include "common/quote.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/store/tool_root.h"

namespace {

constexpr char kUsage[] =
    "usage: nv get SECTION NAME INDEX | set SECTION NAME INDEX VALUE | unset SECTION NAME INDEX | show "
    "[SECTION]\n";

bool parse_index(const char* text, int& index) {
    auto value = check_int(text, INT_MIN, INT_MAX);
    if (value) index = static_cast<int>(*value);
    return value.has_value();
}

// Checks SECTION NAME INDEX in argv[2..4]; prints why when they do not name a runtime value.
bool address(char** argv, int& index) {
    if (!store::runtime_section(argv[2])) {
        std::fprintf(stderr, "nv: invalid section \"%s\"\n", argv[2]);
        return false;
    }
    if (!parse_index(argv[4], index)) {
        std::fprintf(stderr, "nv: invalid index \"%s\"\n", argv[4]);
        return false;
    }
    if (!store::valid_key(std::string(argv[3]) + argv[4])) {
        std::fprintf(stderr, "nv: invalid name \"%s\"\n", argv[3]);
        return false;
    }
    return true;
}

int get(int, char** argv) {
    int index = 0;
    if (!address(argv, index)) return 1;
    char* value = nv_get(argv[2], argv[3], index);
    if (value != nullptr) std::printf("%s\n", value);
    std::free(value);
    return 0;
}

int set(int, char** argv) {
    int index = 0;
    if (!address(argv, index)) return 1;
    if (nv_set(argv[2], argv[3], index, argv[5]) == 0) return 0;
    std::fprintf(stderr, "nv: cannot set %s %s %s\n", argv[2], argv[3], argv[4]);
    return 1;
}

int unset(int, char** argv) {
    int index = 0;
    if (!address(argv, index)) return 1;
    if (nv_unset(argv[2], argv[3], index) == 0) return 0;
    std::fprintf(stderr, "nv: cannot unset %s %s %s\n", argv[2], argv[3], argv[4]);
    return 1;
}

void print_section(const store::store_ref& section) {
    if (auto entries = store::snapshot(section)) std::fputs(store::format_store(*entries).c_str(), stdout);
}

int show(int argc, char** argv) {
    if (argc == 3) {
        auto section = store::runtime_section(argv[2]);
        if (!section) {
            std::fprintf(stderr, "nv: invalid section \"%s\"\n", argv[2]);
            return 1;
        }
        print_section(*section);
        return 0;
    }
    for (const std::string& name : store::runtime_sections()) {
        std::printf("[%s]\n", name.c_str());
        print_section(*store::runtime_section(name));
    }
    return 0;
}

constexpr action_row kActions[] = {
    {"get", get, 5, 5},
    {"set", set, 6, 6},
    {"unset", unset, 5, 5},
    {"show", show, 2, 3},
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
