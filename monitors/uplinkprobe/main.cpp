// uplinkprobe: one run of the uplink probe (monitors/uplinkprobe/probe.h).
#include <unistd.h>

#include <cstdio>

#include "monitors/uplinkprobe/probe.h"

namespace {

pid_t start_child(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t pid = ::fork();  // raw-call: the DHCP child shares only the configuration store with the probe
    if (pid != 0) return pid;
    body();
    std::fflush(nullptr);
    ::_exit(0);
}

}  // namespace

int main() {
    return uplink::run(start_child);
}
