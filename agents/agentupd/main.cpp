// agentupd: the analytics-engine updater (agents/agentupd/agentupd.h), started by "rc VQR start".
#include "agents/agentupd/agentupd.h"

int main() {
    agentupd::state s;
    if (!agentupd::start_up(s)) return 0;
    agentupd::wait_until_ready();
    for (;;) agentupd::tick(s);
}
