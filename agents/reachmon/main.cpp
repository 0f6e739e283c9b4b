// reachmon: the reachability monitor (agents/reachmon/reachmon.h).
#include "agents/reachmon/reachmon.h"

int main() {
    reachmon::monitor();
}
