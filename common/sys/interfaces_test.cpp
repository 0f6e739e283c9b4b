// The kernel's interface answers, asked inside a network namespace of the test's own: the build
// machine's interfaces are never asked.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "common/sys/sys.h"
#include "common/sys/testing.h"

namespace {

// Brings the loopback of the current (private) namespace up, so it carries 127.0.0.1/8.
bool loopback_up() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct ifreq ifr {};
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

// What the kernel table answers for the loopback of a fresh namespace, as one line, or a reason.
std::string loopback_answers() {
    if (::unshare(CLONE_NEWNET) != 0) return "no private namespace";
    sys::set_interfaces(nullptr);
    sys::interface_table& kernel = sys::interfaces();
    std::string down = kernel.link_up("lo").value_or(true) ? "up" : "down";
    if (!loopback_up()) return "loopback stays down";
    return down + " " + kernel.address("lo").value_or("-") + " " + kernel.netmask("lo").value_or("-") + " " +
           kernel.mac("lo").value_or("-") + " " + (kernel.link_up("lo").value_or(false) ? "up" : "down") +
           " " + kernel.address("nosuchif0").value_or("-") + " " +
           kernel.address("abcdefghijklmnopq").value_or("-");
}

}  // namespace

TEST(KernelInterfaces, AnswerForALoopbackOfTheTestsOwn) {
    sys::testing::program_run run = sys::testing::run_in_child([] {
        std::string line = loopback_answers();
        std::fputs(line.c_str(), stdout);
        return 0;
    });
    if (run.out == "no private namespace") GTEST_SKIP() << "needs root for a network namespace";
    EXPECT_EQ(run.out, "down 127.0.0.1 255.0.0.0 00:00:00:00:00:00 up - -");
}

TEST(FakeInterfaces, EveryTestStartsWithNone) {
    EXPECT_EQ(sys::interfaces().address("lo"), std::nullopt);
    EXPECT_EQ(sys::interfaces().link_up("eth3"), std::nullopt);
}
