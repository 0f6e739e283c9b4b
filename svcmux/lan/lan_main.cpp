#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/action.h"
#include "platform/lanport/lanport.h"
#include "platform/store/store.h"
#include "svcmux/applets.h"
#include "svcmux/lan/lan.h"

namespace lan {
namespace {

void usage() {
    std::puts("lan start [index]");
}

struct group_range {
    int first;
    int last;
};

// The group given, else groups 1 to groupn (1 when the key is missing, none when it is empty or 0).
group_range range(int argc, char* argv[]) {
    if (argc > 2) {
        const int g = store::to_int(argv[2]);
        return {g, g};
    }
    std::optional<std::string> groupn = store::cfg_get("groupn");
    return {1, groupn ? store::to_int(*groupn) : 1};
}

template <void (*each)(int)>
int for_range(int argc, char* argv[]) {
    auto [first, last] = range(argc, argv);
    // A bridge group0 or below does not exist.
    for (int g = std::max(first, 1); g <= last; ++g) each(g);
    return 0;
}

int reset_lan(int, char*[]) {
    reset_lan_switch2(3);
    return 0;
}

int reset_switch(int, char*[]) {
    reset_lan_switch();
    return 0;
}

int init(int, char*[]) {
    init_lan();
    return 0;
}

int restart(int argc, char* argv[]) {
    for_range<stop_lan>(argc, argv);
    return for_range<start_lan>(argc, argv);
}

// The access-point events of WAN argv[2], WAN 0 without it.
template <void (*event)(int)>
int ap_event(int argc, char* argv[]) {
    event(argc > 2 ? store::to_int(argv[2]) : 0);
    return 0;
}

constexpr action_row kActions[] = {
    {"reset_lan", reset_lan},       {"reset_switch", reset_switch},     {"init", init},
    {"restart", restart},           {"start", for_range<start_lan>},    {"stop", for_range<stop_lan>},
    {"ap_up", ap_event<lan_ap_up>}, {"ap_down", ap_event<lan_ap_down>},
};

}  // namespace
}  // namespace lan

int lan_main(int argc, char* argv[]) {
    return run_action(lan::kActions, argc, argv, lan::usage);
}
