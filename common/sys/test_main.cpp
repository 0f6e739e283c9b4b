// The main of every unit-test binary. Each test starts safe: commands are refused (and fail the
// test) unless the test installs a runner of its own, device paths point at a fresh scratch root,
// the clock stands still until the test moves it or code sleeps, there are no interfaces and only dotted
// quads resolve. A test that forgets its recording runner can then never run a router command on the build
// machine, and one that forgets its root never writes the host's /dev/console or /etc/resolv.conf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "common/sys/packet.h"
#include "common/sys/resolver_testing.h"
#include "common/sys/testing.h"

namespace {

class refusing_runner final : public sys::command_runner {
  public:
    void run(const std::string& command) override { refuse("run", command); }
    int read(const std::string& command, std::string&) override {
        refuse("read", command);
        return -1;
    }
    int signal(pid_t pid, int sig) override {
        refuse("signal", std::to_string(sig) + " to " + std::to_string(pid));
        return -1;
    }
    int start(const sys::program_start& program) override {
        refuse("start", program.argv.empty() ? "" : program.argv[0]);
        return -1;
    }
    pid_t fork_process() override {
        refuse("fork", "");
        return -1;
    }
    void reboot() override { refuse("reboot", ""); }
    void syslog(int, const std::string& line) override { refuse("syslog", line); }

  private:
    static void refuse(const char* what, const std::string& detail) {
        ADD_FAILURE() << what
                      << " without a runner of the test's own (use sys::testing::recording_runner, or "
                      << "sys::testing::real_shell to start programs): " << detail;
    }
};

// Interface settings and packet sockets are refused too: a test speaks frames through
// sys::testing::fake_link, never through the build machine's interfaces.
class refusing_link final : public sys::link_layer {
  public:
    std::optional<unsigned> flags(std::string_view ifname) override {
        refuse("flags", ifname);
        return std::nullopt;
    }
    bool set_flags(std::string_view ifname, unsigned) override {
        refuse("set_flags", ifname);
        return false;
    }
    bool set_mac(std::string_view ifname, const sys::mac_address&) override {
        refuse("set_mac", ifname);
        return false;
    }
    int index(std::string_view ifname) override {
        refuse("index", ifname);
        return -1;
    }
    std::unique_ptr<sys::packet_socket> open(int, uint16_t, bool, sys::packet_open_step*) override {
        refuse("open", "a packet socket");
        return nullptr;
    }

  private:
    static void refuse(const char* what, std::string_view detail) {
        ADD_FAILURE() << what
                      << " without a link of the test's own (use sys::testing::fake_link): " << detail;
    }
};

class safe_defaults final : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        previous_runner_ = sys::set_runner(&runner_);
        previous_link_ = sys::set_link(&link_);
        root_ = std::make_unique<sys::testing::scoped_root>();
        clock_ = std::make_unique<sys::testing::test_clock>();
        interfaces_ = std::make_unique<sys::testing::fake_interfaces>();
        resolver_ = std::make_unique<sys::testing::fake_resolver>();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        resolver_.reset();
        interfaces_.reset();
        sys::set_kernel_root("");  // a test's own /proc ends with it
        clock_.reset();
        root_.reset();
        sys::set_link(previous_link_);
        sys::set_runner(previous_runner_);
    }

  private:
    refusing_runner runner_;
    sys::command_runner* previous_runner_ = nullptr;
    refusing_link link_;
    sys::link_layer* previous_link_ = nullptr;
    std::unique_ptr<sys::testing::scoped_root> root_;
    std::unique_ptr<sys::testing::test_clock> clock_;
    std::unique_ptr<sys::testing::fake_interfaces> interfaces_;
    std::unique_ptr<sys::testing::fake_resolver> resolver_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new safe_defaults);
    return RUN_ALL_TESTS();
}
