/*
 * Hands the command line to rc_main and returns its status.
 */
#include "platform/rc/rc.h"

int main(int argc, char** argv) {
    return rc::rc_main(argc, argv);
}
