#include <sys/stat.h>
#include <unistd.h>

#include "common/sys/sys.h"
#include "monitors/portledd/portledd.h"

namespace {

// A daemon of its own: the parent returns to the board's start-up at once.
bool detach() {
    pid_t pid = fork();  // raw-call: the daemon detaches itself from its starter
    if (pid < 0) return false;
    if (pid > 0) _exit(0);
    umask(0);
    if (setsid() < 0 || chdir("/") != 0) return false;
    close(STDIN_FILENO);
    return true;
}

}  // namespace

int main() {
    if (!detach()) return 1;
    portledd_state state = portledd_start();
    for (;;) {
        portledd_poll(state);
        sys::sleep(2);
    }
}
