/*
 * Runs natrulesload_main and exits with its status; no arguments are read.
 */
#include "tools/natrulesload/natrulesload.h"

int main() {
    return natrulesload_main();
}
