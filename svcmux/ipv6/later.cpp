#include "svcmux/ipv6/later.h"

#include "common/log.h"

namespace {

int not_built(const char* what) {
    LOG_FILE("%s: not built\n", what);
    return 0;
}

}  // namespace

int start_totd(const ip6_config&) {
    return not_built("totd");
}
int stop_totd() {
    return not_built("totd");
}
int start_mld(const ip6_config&) {
    return not_built("mld");
}
int stop_mld() {
    return not_built("mld");
}
int start_naptd() {
    return not_built("naptd");
}
int stop_naptd() {
    return not_built("naptd");
}
int start_6to4(const ip6_config&) {
    return not_built("6to4");
}
int stop_6to4() {
    return not_built("6to4");
}
// Logs the same name as start_6to4, so the console line does not tell the two apart.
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
int start_static6(const ip6_config&) {
    return not_built("static");
}
int stop_static6() {
    return not_built("static");
}
