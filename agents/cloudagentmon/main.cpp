// cloudagentmon: the cloud-agent starter (agents/cloudagentmon/cloudagentmon.h).
#include "agents/cloudagentmon/cloudagentmon.h"

int main(int argc, char* argv[]) {
    return cloudagentmon::run(argc, argv);
}
