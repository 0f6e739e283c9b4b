// Test-only program for the lab: checks an image as a caller of the module would and flashes it.
//
//   fwflash_probe IMAGE    exit 0 when the image went to the upgrade writer, 1 when it was rejected
//                          or the hand-over failed, 2 on a usage error
#include <cstdio>

#include "libupgrade/libupgrade.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fwflash_probe IMAGE\n", stderr);
        return 2;
    }
    if (image_is_correct(argv[1]) != 1) {
        std::fprintf(stderr, "fwflash_probe: %s rejected\n", argv[1]);
        return 1;
    }
    return gw_fw_update(argv[1]) == 0 ? 0 : 1;
}
