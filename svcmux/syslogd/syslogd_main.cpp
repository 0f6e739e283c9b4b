/*
 * Maps the syslog command's action word to a syslog routine through kActions, with usage handed to
 * run_action alongside the table.
 */
#include <cstdio>

#include "common/action.h"
#include "platform/ifgmap/ifgmap.h"
#include "svcmux/applets.h"
#include "svcmux/syslogd/syslog_cfg.h"

namespace syslogd {
namespace {

void usage() {
    std::puts("syslog [start|stop|restart|create]");
}

// The repeater setting is asked here alone: start and create go straight to their routines, while
// restart becomes a stop.
int restart(int, char*[]) {
    // A WDS repeater logs nothing of its own.
    if (get_wds_repeater_enable()) return stop_syslog();
    return reload_syslog();
}

int stop(int, char*[]) {
    return stop_syslog();
}

int start(int, char*[]) {
    return start_syslog();
}

int create(int, char*[]) {
    return create_syslog();
}

constexpr action_row kActions[] = {
    {"restart", restart}, {"stop", stop}, {"start", start}, {"create", create}};

}  // namespace
}  // namespace syslogd

int syslogd_main(int argc, char* argv[]) {
    return run_action(syslogd::kActions, argc, argv, syslogd::usage);
}
