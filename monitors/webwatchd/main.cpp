// webwatchd: the web-server watchdog (monitors/webwatchd/watch.h), started by the start sequence.
#include "monitors/webwatchd/watch.h"

int main() {
    webwatch::watch();
}
