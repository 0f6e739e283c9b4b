// A device at power-on for rc_init's tests: factory defaults and factory data in place, no working
// copy yet, and a runner that records every command and carries out the two that rc_init relies on
// (the copy of the defaults and the erase of the configuration's flash copy).
#pragma once

#include <string>
#include <string_view>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/factory/factory_testing.h"
#include "platform/store/store.h"
#include "platform/testing/device.h"

namespace init::testing {

class restoring_runner final : public sys::command_runner {
  public:
    explicit restoring_runner(sys::testing::recording_runner& record)
        : record_(record), previous_(sys::set_runner(this)) {}
    ~restoring_runner() override { sys::set_runner(previous_); }
    restoring_runner(const restoring_runner&) = delete;
    restoring_runner& operator=(const restoring_runner&) = delete;

    void run(const std::string& command) override {
        record_.run(command);
        if (command == "/bin/cp /etc/default /tmp/nvram\n")
            sys::write_file(store::kWorkingCopy, sys::read_file(store::kDefaults).value_or(""));
        if (command == "/bin/flash_erase /dev/mtd22 0 100\n") store::erase_flash_copy();
    }
    int read(const std::string& command, std::string& out) override { return record_.read(command, out); }
    int signal(pid_t pid, int sig) override { return record_.signal(pid, sig); }
    void reboot() override { record_.reboot(); }  // raw-call: hands the request to the recording runner
    void syslog(int priority, const std::string& line) override { record_.syslog(priority, line); }

  private:
    sys::testing::recording_runner& record_;
    sys::command_runner* previous_;
};

struct powered_on {
    explicit powered_on(std::string_view defaults,
                        std::string_view factory = "region=0x0005\nmac=00:11:22:33:44:fe\npin=12345670\n")
        : runner(dev.runner) {
        dev.put("/etc/default", std::string(defaults));
        factory::testing::set_items(factory);
        power_cycle();
    }

    // What a reboot leaves: the flash, and nothing of /tmp's store files.
    void power_cycle() {
        for (const char* file : {"/tmp/nvram", "/tmp/nvram.bcm", "/tmp/mac"}) sys::unlink(file);
        dev.runner.commands.clear();
    }

    platform::testing::device dev;
    restoring_runner runner;
};

}  // namespace init::testing
