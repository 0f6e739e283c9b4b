#include <cstdio>

#include "common/action.h"
#include "common/log.h"
#include "common/sys/sys.h"
#include "svcmux/applets.h"
#include "svcmux/dnrd/dnrd.h"

namespace dnrd {
namespace {

constexpr int kGroup = 1;

void usage() {
    std::puts("dnrd [start|stop|restart|brs_hijack]");
}

void no_usage() {}

int restart(int, char*[]) {
    stop_dnrd(kGroup);
    start_dnrd(kGroup);
    return 0;
}

int stop(int, char*[]) {
    stop_dnrd(kGroup);
    return 0;
}

constexpr action_row kActions[] = {
    {"start", restart}, {"restart", restart}, {"brs_hijack", restart}, {"stop", stop}};

// While a hijack is in force the relay is left alone, whatever the action: the WAN and access-point
// events that restart the relay must not undo it.
bool blocked_by_hijack() {
    auto marker = sys::read_file(kBlankMarker);
    if (!marker) return false;
    const std::string first = marker->substr(0, std::min(marker->find('\n'), size_t{63}));
    LOG_FUNC("do dnrd will do nothing, because we are blocked by dnshj(%s) \n", visible(first).c_str());
    return true;
}

}  // namespace
}  // namespace dnrd

int dnrd_main(int argc, char* argv[]) {
    if (argc < 2) {
        dnrd::usage();
        return -1;
    }
    LOG_FUNC("do dnrd for %d -> %d\n", dnrd::kGroup, dnrd::kGroup);
    if (dnrd::blocked_by_hijack()) return 0;
    run_action(dnrd::kActions, argc, argv, dnrd::no_usage);
    return 0;
}
