/*
 * Starts and stops the lld2 process for the interface named by lan_if. The applet's handlers are
 * thin wrappers around the two public functions, which do the work and can also be called
 * directly.
 */
#include "svcmux/lltd/lltd.h"

#include <cstdio>

#include "common/action.h"
#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"

namespace lltd {
namespace {

void usage() {
    std::puts("lltd [start|stop|restart]");
}

int start(int, char*[]) {
    return start_lltd();
}

int stop(int, char*[]) {
    return stop_lltd();
}

int restart(int, char*[]) {
    // Stopping comes first: in the other order killall would hit the new lld2 too, and its pid
    // file would be removed.
    stop_lltd();
    return start_lltd();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace lltd

int start_lltd() {
    const std::string lan_if = store::cfg("lan_if");
    // The name goes unquoted into a command line, so a value that is no interface name ends here
    // with -1 and no command.
    auto name = check_ifname(lan_if);
    if (!name) {
        LOG_FUNC("lltd: lan_if \"%s\" refused, lld2 not started\n", visible(lan_if).c_str());
        return -1;
    }
    SYSTEM("/usr/bin/lld2 %s", name->c_str());
    return 0;
}

int stop_lltd() {
    SYSTEM("/usr/bin/killall lld2");
    SYSTEM("/usr/bin/rm -f /var/run/lld2*.pid");
    return 0;
}

int lltd_main(int argc, char* argv[]) {
    return run_action(lltd::kActions, argc, argv, lltd::usage);
}
