#include "svcmux/ipv6/later.h"

#include "common/log.h"

namespace {

int not_built(const char* what) {
    LOG_FILE("%s: not built\n", what);
    return 0;
}

}  // namespace

int start_br6(const ip6_config&) {
    return not_built("bridge");
}
int stop_br6() {
    return not_built("bridge");
}
int start_ppp6(const ip6_config&) {
    return not_built("ppp6");
}
int stop_ppp6() {
    return not_built("ppp6");
}
int start_ipv6pppup() {
    return not_built("ipv6pppup");
}
int start_auto6(const ip6_config&) {
    return not_built("auto");
}
int stop_auto6() {
    return not_built("auto");
}
