/*
 * Runs both commands through a fixed "%s" format, so percent signs in them stay literal, with a
 * one-second pause between.
 */
#include "svcmux/access_log/access_daemon.h"

#include "common/shell.h"
#include "common/sys/sys.h"

namespace access_daemon {

void restart(const char* killall_command, const char* program) {
    SYSTEM("%s", killall_command);
    sys::sleep(1);
    SYSTEM("%s", program);
}

}  // namespace access_daemon
