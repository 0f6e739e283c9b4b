/*
 * Lets the timezone command rewrite the zone file: its table knows the one word start, and
 * anything else gets the usage line.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/timezone/timezone.h"

namespace zone {
namespace {

void usage() {
    std::puts("timezone [start]");
}

int start(int, char*[]) {
    return start_timezone();
}

constexpr action_row kActions[] = {{"start", start}};

}  // namespace
}  // namespace zone

int timezone_main(int argc, char* argv[]) {
    return run_action(zone::kActions, argc, argv, zone::usage);
}
