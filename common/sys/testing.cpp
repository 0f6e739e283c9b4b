#include "sys/testing.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace sys::testing {

ScopedRoot::ScopedRoot() : previous_(sys::root()) {
    std::string templ = (std::filesystem::temp_directory_path() / "svcmux-root-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    sys::set_root(dir_);
}

ScopedRoot::~ScopedRoot() {
    sys::set_root(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ScopedRoot::put(const std::string& device_path, const std::string& data) const {
    std::string parent = device_path.substr(0, device_path.rfind('/'));
    if (!parent.empty()) sys::mkdir_p(parent);
    if (!sys::write_file(device_path, data)) throw std::runtime_error("cannot write " + device_path);
}

std::string ScopedRoot::get(const std::string& device_path) const {
    return sys::read_file(device_path).value_or("");
}

RecordingRunner::RecordingRunner() : previous_(sys::set_runner(this)) {}
RecordingRunner::~RecordingRunner() { sys::set_runner(previous_); }

void RecordingRunner::answer(const std::string& command, std::string output) {
    answers_[command] = std::move(output);
}
void RecordingRunner::fail(const std::string& command) { failing_[command] = true; }

void RecordingRunner::run(const std::string& command) { commands.push_back(command); }

int RecordingRunner::read(const std::string& command, std::string& out) {
    commands.push_back(command);
    if (failing_.count(command) != 0) return -1;
    auto it = answers_.find(command);
    if (it != answers_.end()) out += it->second;
    return 0;
}

int RecordingRunner::signal(pid_t pid, int sig) {
    signals.emplace_back(pid, sig);
    return 0;
}
void RecordingRunner::reboot() { ++reboots; }
void RecordingRunner::syslog(int, const std::string& line) { syslog_lines.push_back(line); }

TestClock::TestClock(time_t start, long uptime) : now_(start), uptime_(uptime), previous_(sys::set_clock(this)) {}
TestClock::~TestClock() { sys::set_clock(previous_); }

void TestClock::sleep_us(unsigned long long us) {
    slept_us += us;
    frac_us_ += us;
    advance(static_cast<long>(frac_us_ / 1000000ULL));
    frac_us_ %= 1000000ULL;
}

void TestClock::advance(long seconds) {
    now_ += seconds;
    uptime_ += seconds;
}

}  // namespace sys::testing
