/*
 * Passes the command line to natrulecmd_main and exits with its status.
 */
#include "tools/natrulecmd/natrulecmd.h"

int main(int argc, char* argv[]) {
    return natrulecmd_main(argc, argv);
}
