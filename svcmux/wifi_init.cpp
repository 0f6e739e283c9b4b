/*
 * Announces the step on stdout, flushed at once, and reports success.
 */
#include "svcmux/wifi_init.h"

#include <cstdio>

int wifi_init() {
    std::puts("RC: wifi_init()");
    std::fflush(stdout);
    return 0;
}
