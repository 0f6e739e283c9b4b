// apppkgd: the photo-app package updater (agents/apppkgd/apppkgd.h), started once at boot.
#include "agents/apppkgd/apppkgd.h"

int main() {
    apppkgd::start_up();
    start_check_kwilt();
    for (;;) apppkgd::watchdog_round();
}
