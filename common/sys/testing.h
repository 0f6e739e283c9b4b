// Test doubles for the seam: a scratch root for device paths, a runner that records commands and
// answers scripted outputs, and a clock that only moves when told to (or when code sleeps).
#pragma once

#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/sys.h"

namespace sys::testing {

// Points every device path at a fresh temporary directory for the life of the object.
class scoped_root {
  public:
    scoped_root();
    ~scoped_root();
    scoped_root(const scoped_root&) = delete;
    scoped_root& operator=(const scoped_root&) = delete;

    const std::string& dir() const { return dir_; }
    // Writes a device file under the root, making its folders.
    void put(const std::string& device_path, const std::string& data) const;
    std::string get(const std::string& device_path) const;  // "" when missing

  private:
    std::string dir_;
    std::string previous_;
};

class recording_runner final : public command_runner {
  public:
    recording_runner();
    ~recording_runner() override;
    recording_runner(const recording_runner&) = delete;
    recording_runner& operator=(const recording_runner&) = delete;

    // Output that read() hands back for this exact command line (default: "", success).
    void answer(const std::string& command, std::string output);
    // read() of this exact command line fails as if the shell could not be started.
    void fail(const std::string& command);

    void run(const std::string& command) override;
    int read(const std::string& command, std::string& out) override;
    int signal(pid_t pid, int sig) override;
    // Records the program; its result is what `on_start` gives for it (default: 0, as a program that
    // ended well or a detached start would).
    int start(const program_start& program) override;
    // Splits nothing: counts the call and gives `fork_result` (0: the test goes on as the child).
    pid_t fork_process() override;
    void reboot() override;
    void syslog(int priority, const std::string& line) override;

    std::vector<std::string> commands;   // run() and read() in call order
    std::vector<program_start> started;  // start() in call order
    std::function<int(const program_start&)> on_start;
    // Called with each command run() takes, after it is recorded: a test's model of what it does.
    std::function<void(const std::string&)> on_run;
    std::vector<std::pair<pid_t, int>> signals;
    std::vector<std::string> syslog_lines;
    int reboots = 0;
    int forks = 0;
    pid_t fork_result = 0;

  private:
    std::map<std::string, std::string> answers_;
    std::map<std::string, bool> failing_;
    command_runner* previous_;
};

class test_clock final : public clock_source {
  public:
    explicit test_clock(time_t start = 1700000000, long uptime = 100);
    ~test_clock() override;
    test_clock(const test_clock&) = delete;
    test_clock& operator=(const test_clock&) = delete;

    time_t now() override { return now_; }
    long uptime() override { return uptime_; }
    void sleep_us(unsigned long long us) override;
    void advance(long seconds);
    void set(time_t now, long uptime) {
        now_ = now;
        uptime_ = uptime;
    }

    unsigned long long slept_us = 0;

  private:
    time_t now_;
    long uptime_;
    unsigned long long frac_us_ = 0;
    clock_source* previous_;
};

// Runs commands with the production shell for the life of the object. Every test starts with a
// runner that refuses (and fails the test), so a test that really starts programs says so in one line:
//     sys::testing::real_shell shell;
class real_shell {
  public:
    real_shell() : previous_(sys::set_runner(nullptr)) {}
    ~real_shell() { sys::set_runner(previous_); }
    real_shell(const real_shell&) = delete;
    real_shell& operator=(const real_shell&) = delete;

  private:
    command_runner* previous_;
};

// Interfaces answered from a table for the life of the object; every test starts with an empty one.
class fake_interfaces final : public interface_table {
  public:
    struct entry {
        std::optional<std::string> address;
        std::optional<std::string> netmask;
        std::optional<std::string> mac;
        bool link_up = true;
    };

    fake_interfaces();
    ~fake_interfaces() override;
    fake_interfaces(const fake_interfaces&) = delete;
    fake_interfaces& operator=(const fake_interfaces&) = delete;

    void set(const std::string& ifname, entry e) { table_[ifname] = std::move(e); }
    // An interface with an IPv4 address and netmask and no other answers of note.
    void set_ipv4(const std::string& ifname, std::string address, std::string netmask) {
        set(ifname, entry{std::move(address), std::move(netmask), std::nullopt, true});
    }
    void remove(const std::string& ifname) { table_.erase(ifname); }

    std::optional<std::string> address(std::string_view ifname) override;
    std::optional<std::string> netmask(std::string_view ifname) override;
    std::optional<std::string> mac(std::string_view ifname) override;
    std::optional<bool> link_up(std::string_view ifname) override;

  private:
    const entry* find(std::string_view ifname) const;

    std::map<std::string, entry, std::less<>> table_;
    interface_table* previous_;
};

// The console is reopened for writing (truncating) with every function-tagged message, so a plain
// file keeps only the last one. A pipe behind the scratch root's /dev/console keeps them all, in order.
class console_capture {
  public:
    console_capture();
    ~console_capture();
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;

    // Everything written since the last call.
    std::string take();

  private:
    int fds_[2] = {-1, -1};
    std::string text_;
};

// Test names from the `what` of the table rows:
//     INSTANTIATE_TEST_SUITE_P(Cases, SomeTable, ::testing::ValuesIn(kCases), sys::testing::case_name());
struct case_name {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};

// Golden files: long expected outputs kept in <module>/testdata/, shared by the unit tests and the lab
// scenarios. A "{name}" in the file stands for the value the reader gives for name (addresses that
// differ between a unit test and the lab).
using golden_values = std::map<std::string, std::string>;
// The file's lines with the values put in; `file` is the path from the top of the source tree. A
// missing file throws, so a test cannot pass by comparing with nothing.
std::vector<std::string> golden_lines(const std::string& file, const golden_values& values = {});

// What a program run by a test printed and how it ended.
struct program_run {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
    bool operator==(const program_run&) const = default;
};

std::ostream& operator<<(std::ostream& os, const program_run& run);

// Starts `path` with exactly `args` as its argument vector (possibly empty) and this process's
// environment, each "NAME=value" of `env` replacing or adding a variable, and collects its output.
program_run run_program(const std::string& path, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});
// Runs `body` in a forked child whose exit status is body's result, and collects its output.
program_run run_in_child(const std::function<int()>& body);

// The lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string& text);
// Calls an applet's handler as the dispatcher would: argv[0] the applet's name, then the words.
int call_applet(int (*handler)(int, char*[]), const std::string& name, std::vector<std::string> words);

}  // namespace sys::testing
