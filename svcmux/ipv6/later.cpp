#include "svcmux/ipv6/later.h"

#include "common/log.h"

namespace {

int not_built(const char* what) {
    LOG_FILE("%s: not built\n", what);
    return 0;
}

}  // namespace

int start_6to4(const ip6_config&) {
    return not_built("6to4");
}
int stop_6to4() {
    return not_built("6to4");
}
int start_6to4_rc() {
    return not_built("6to4");
}
int stop_6to4_rc() {
    return not_built("6to4");
}
int start_6rd(const ip6_config&) {
    return not_built("6rd");
}
int stop_6rd() {
    return not_built("6rd");
}
int start_br6(const ip6_config&) {
    return not_built("bridge");
}
int stop_br6() {
    return not_built("bridge");
}
int start_static6(const ip6_config&) {
    return not_built("static");
}
int stop_static6() {
    return not_built("static");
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
