// speedwrap / agentspeedwrap: one source, the build picks the files and keys.
#include "speedtest/speedwrap/speedwrap.h"

int main(int argc, char* argv[]) {
#ifdef SPEEDWRAP_AGENT
    return speedwrap_main(kAgentSpeedwrap, argc, argv);
#else
    return speedwrap_main(kSpeedwrap, argc, argv);
#endif
}
