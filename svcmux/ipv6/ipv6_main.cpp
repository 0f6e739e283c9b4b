/*
 * Maps the words of the rc_ipv6 command line to operations. The first word selects a row of
 * kActions: start, stop and restart act on IPv6 as a whole, and the other rows go to sub_action,
 * which looks up the second word in that service's table. The operation's return value becomes the
 * applet's result.
 */
#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/ipv6/auto6.h"
#include "svcmux/ipv6/dhcp6c.h"
#include "svcmux/ipv6/firewall6.h"
#include "svcmux/ipv6/ip6_config.h"
#include "svcmux/ipv6/ipv6_ctl.h"
#include "svcmux/ipv6/lan6.h"
#include "svcmux/ipv6/naptd.h"
#include "svcmux/ipv6/ppp6.h"
#include "svcmux/ipv6/radvd.h"
#include "svcmux/ipv6/tunnel6.h"

namespace ipv6 {
namespace {

void usage() {
    std::puts(
        "ipv6 [dhcp6c| lan6| 6to4| stateless| naptd| ipv6pppup| lan6_restart| radvd] [start| stop| restart]");
}

// What a sub-service runs for each second word; a missing operation does nothing. A missing or other
// second word does nothing and gives 0, so the second word is looked up here rather than by
// run_action, which would print the usage and give -1.
struct sub_service {
    int (*start)();
    int (*stop)();
    int (*restart)();
};

// The result of the stop is dropped, so a service that was not running is still started and only
// the start decides the result.
template <int (*stop_op)(), int (*start_op)()>
int stop_then_start() {
    stop_op();
    return start_op();
}

// Gives start_firewall6, which needs a configuration, the argument-free form the table takes.
int firewall6_start() {
    return with_ip6_config(start_firewall6);
}

constexpr sub_service kDhcp6c{start_dhcp6c, stop_dhcp6c, stop_then_start<stop_dhcp6c, start_dhcp6c>};
// This restart is conditional: restart_lan6 leaves the services running when neither the prefix
// nor the DNS servers changed.
constexpr sub_service kLan6{start_lan6, stop_lan6, restart_lan6};
constexpr sub_service kStateless{start_stateless, stop_stateless,
                                 stop_then_start<stop_stateless, start_stateless>};
// Every word rewrites and restarts radvd.
constexpr sub_service kRadvd{start_radvd_default, start_radvd_default, start_radvd_default};
constexpr sub_service k6to4{start_6to4_rc, stop_6to4_rc, stop_then_start<stop_6to4_rc, start_6to4_rc>};
constexpr sub_service kPppUp{start_ipv6pppup, stop_ppp6, stop_then_start<stop_ppp6, start_ipv6pppup>};
constexpr sub_service kNaptd{start_naptd, stop_naptd, stop_then_start<stop_naptd, start_naptd>};
// Here "start" means the conditional restart; the other two words do nothing.
constexpr sub_service kLan6Restart{restart_lan6, nullptr, nullptr};
constexpr sub_service kFirewall6{firewall6_start, stop_firewall6,
                                 stop_then_start<stop_firewall6, firewall6_start>};

// Each table gets its own instance, which matches the plain function type of an action row. For
// "lan6 stop", argv[1] has already chosen the table and argv[2] picks the member.
template <const sub_service& service>
int sub_action(int argc, char* argv[]) {
    if (argc < 3) return 0;
    const std::string_view word = argv[2];
    int (*operation)() = word == "start"     ? service.start
                         : word == "stop"    ? service.stop
                         : word == "restart" ? service.restart
                                             : nullptr;
    return operation ? operation() : 0;
}

int start(int, char*[]) {
    return start_ipv6();
}

int stop(int, char*[]) {
    return stop_ipv6();
}

// The start follows whatever the stop returned, and its result is the one reported.
int restart(int, char*[]) {
    stop_ipv6();
    return start_ipv6();
}

constexpr action_row kActions[] = {
    {"start", start},
    {"stop", stop},
    {"restart", restart},
    {"dhcp6c", sub_action<kDhcp6c>},
    {"lan6", sub_action<kLan6>},
    {"stateless", sub_action<kStateless>},
    {"radvd", sub_action<kRadvd>},
    {"6to4", sub_action<k6to4>},
    {"ipv6pppup", sub_action<kPppUp>},
    {"naptd", sub_action<kNaptd>},
    {"lan6_restart", sub_action<kLan6Restart>},
    {"firewall6", sub_action<kFirewall6>},
};

}  // namespace
}  // namespace ipv6

int ipv6_main(int argc, char* argv[]) {
    return run_action(ipv6::kActions, argc, argv, ipv6::usage);
}
