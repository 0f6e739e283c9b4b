/*
 * Passes the command line to factorycmd_main and exits with its status.
 */
#include "tools/factorycmd/factorycmd.h"

int main(int argc, char* argv[]) {
    return factorycmd_main(argc, argv);
}
