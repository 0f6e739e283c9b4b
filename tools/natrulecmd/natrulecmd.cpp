#include "tools/natrulecmd/natrulecmd.h"

#include <cstdio>
#include <string_view>

#include "platform/napt/napt.h"

namespace {

void usage() {
    std::printf("natrulecmd add/del rule\n");
    std::printf("example: natrulecmd add pf:1:tcp:192.168.0.2:1000-2000:any:1000-2000\n");
}

}  // namespace

// The library checks the entry text and refuses one of another form; its answer is not the tool's.
int natrulecmd_main(int argc, char* argv[]) {
    if (argc < 3) {
        usage();
        return -1;
    }
    const std::string_view verb = argv[1];
    if (verb == "add")
        cpm_add(argv[2]);
    else if (verb == "del")
        cpm_del(argv[2]);
    else
        usage();
    return 0;
}
