/*
 * Runs vpncertgen_main and returns its result as the exit status.
 */
#include "tools/vpncertgen/vpncertgen.h"

int main() {
    return vpncertgen_main();
}
