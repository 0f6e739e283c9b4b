/*
 * Maps the applet's action word to a DDNS call through one table: start and restart run the same
 * update, and each handler ignores its arguments and hands the called function's result back
 * unchanged.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/ddns/ddns_cfg.h"

namespace ddns {
namespace {

void usage() {
    std::puts("ddns [start | restart]");
}

int update(int, char*[]) {
    return start_ddns_update();
}

int register_account(int, char*[]) {
    return start_qvl_ddns_register();
}

int up(int, char*[]) {
    return ddns_up();
}

int init(int, char*[]) {
    return ddns_init();
}

constexpr action_row kActions[] = {
    {"start", update}, {"restart", update}, {"register", register_account}, {"up", up}, {"init", init}};

}  // namespace
}  // namespace ddns

int ddns_main(int argc, char* argv[]) {
    return run_action(ddns::kActions, argc, argv, ddns::usage);
}
