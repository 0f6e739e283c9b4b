/*
 * Maps the command's action word to the filesystem's start or stop; a restart runs the stop first,
 * ignores its result and returns that of the start.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/rwfs/rw_fs_setup.h"

namespace rwfs {
namespace {

void usage() {
    std::puts("rwfs [start|stop|restart]");
}

int start(int, char*[]) {
    return start_rwfs();
}

int stop(int, char*[]) {
    return stop_rwfs();
}

int restart(int, char*[]) {
    stop_rwfs();
    return start_rwfs();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace rwfs

int rwfs_main(int argc, char* argv[]) {
    return run_action(rwfs::kActions, argc, argv, rwfs::usage);
}
