/*
 * Runs the monitor endlessly, with one state carried from poll to poll.
 */
#include "common/sys/sys.h"
#include "monitors/wanlinkd/wanlinkd.h"

int main() {
    wanlinkd_state state;
    wanlinkd_start(state);
    for (;;) {
        wanlinkd_poll(state);
        sys::sleep(10);
    }
}
