#include <string_view>

#include "common/log.h"
#include "svcmux/applets.h"
#include "svcmux/hw_nat/hw_nat.h"

// Exactly one word; any other count does nothing. The result is always 0. Not the action table: an
// unknown word is named in its own line ("not support %s") and a wrong count prints nothing, where
// run_action prints one fixed usage line for both.
int hw_nat_main(int argc, char* argv[]) {
    if (argc != 2) return 0;
    const std::string_view word = argv[1];
    if (word == "start")
        hw_nat_start();
    else if (word == "stop")
        hw_nat_stop();
    else
        console_printf(true, "not support %s\n", visible(word).c_str());
    return 0;
}
