/*
 * Maps the command's action word to the scheduler: start and restart both rebuild the table and
 * apply the schedules now, while create only writes the table.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/schedule/schedule.h"

namespace schedule {
namespace {

void usage() {
    std::puts("schedule [start|create]");
}

int start(int, char*[]) {
    return start_schedule();
}

int create(int, char*[]) {
    return create_crontab();
}

constexpr action_row kActions[] = {{"start", start}, {"restart", start}, {"create", create}};

}  // namespace
}  // namespace schedule

int schedule_main(int argc, char* argv[]) {
    return run_action(schedule::kActions, argc, argv, schedule::usage);
}
