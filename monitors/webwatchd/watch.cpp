#include "monitors/webwatchd/watch.h"

#include <cstdlib>
#include <cstring>

#include "common/shell.h"
#include "common/sys/sys.h"

namespace webwatch {

void check(int& misses) {
    char* processes = nullptr;
    myPipe("/sbin/ps", &processes);
    // No text at all (out of memory) tells nothing about the server.
    if (processes == nullptr) return;
    if (std::strstr(processes, "mini_httpd") != nullptr) {
        misses = 0;
    } else if (++misses >= kMissesBeforeRestart) {
        SYSTEM("/usr/sbin/rc httpd restart");
    }
    std::free(processes);
}

void watch() {
    int misses = 0;
    for (;;) {
        check(misses);
        sys::sleep(kCheckSeconds);
    }
}

}  // namespace webwatch
