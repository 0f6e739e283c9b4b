#include <cstdio>

#include "common/action.h"
#include "common/shell.h"
#include "svcmux/applets.h"
#include "svcmux/check_fw/check_fw.h"

namespace check_fw {
namespace {

void usage() {
    std::fputs("error usage ", stdout);
}

int start(int, char*[]) {
    return check_fw_start();
}

int fwautoupd(int, char*[]) {
    SYSTEM("/usr/sbin/fwautoupd &");
    return 0;
}

constexpr action_row kActions[] = {{"start", start}, {"restart", start}, {"fwautoupd", fwautoupd}};

}  // namespace
}  // namespace check_fw

// 0 whatever the action: cron and the WAN run it without looking.
int check_fw_main(int argc, char* argv[]) {
    run_action(check_fw::kActions, argc, argv, check_fw::usage);
    return 0;
}
