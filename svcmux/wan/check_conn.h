// The connection check of a LAN group: the state of the group's WAN published in the runtime section
// "check_conn" for the outside checker, which runs under the group's own name /var/check_connd_<g>.
#pragma once

#include <string>

// 0, or -1 when the group has no WAN or its record cannot be read (nothing published or started).
int check_conn_start(int g);
void check_conn_stop(int g);

namespace wan {

// What the checker reads, index 1 of section "check_conn".
struct check_conn_values {
    std::string wan_if;
    int uptime = 0;
    std::string ac_type;
    std::string gateway;
    int type = 0;
    int link_up = 0;
};

}  // namespace wan
