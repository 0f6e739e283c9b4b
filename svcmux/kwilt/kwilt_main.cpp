#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/kwilt/kwilt.h"

namespace kwilt {
namespace {

void usage() {
    std::puts("kwilt [start|stop|restart|check]");
}

int start(int, char*[]) {
    return start_kwilt();
}

int stop(int, char*[]) {
    return stop_kwilt();
}

// restart and check are named in the usage but not handled: they print it.
constexpr action_row kActions[] = {{"start", start}, {"stop", stop}};

}  // namespace
}  // namespace kwilt

int kwilt_main(int argc, char* argv[]) {
    return run_action(kwilt::kActions, argc, argv, kwilt::usage);
}
