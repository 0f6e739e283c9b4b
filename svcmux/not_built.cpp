/*
 * Names the applet on standard error and hands back -1.
 */
#include "svcmux/not_built.h"

#include <cstdio>

int svcmux::not_built(const char* applet) {
    std::fprintf(stderr, "%s: not built\n", applet);
    return -1;
}
