// apppkgd: the photo-app package updater (agents/apppkgd/apppkgd.h), started once at boot.
#include <cstdio>
#include <exception>

#include "agents/apppkgd/apppkgd.h"
#include "common/log.h"

int main() {
    apppkgd::start_up();
    // Nothing restarts the daemon: what the check raises ends the check, and the watch goes on with
    // the app installed before.
    try {
        start_check_kwilt();
    } catch (const std::exception& e) {
        std::printf("apppkgd: the check ended: %s\n", visible(e.what()).c_str());
    }
    for (;;) apppkgd::watchdog_round();
}
