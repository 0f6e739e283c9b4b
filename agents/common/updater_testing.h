// The update servers and the process list as the updaters' unit tests see them: curl and wget
// "fetch" the body of their URL (the last word), curl reporting as it does (its exit status and the
// URL it ended at, after a redirect of `ends_at`), and the process list is a scratch /proc.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/sys/sys.h"
#include "platform/testing/device.h"

namespace updater::testing {

class fake_servers {
  public:
    explicit fake_servers(platform::testing::device& dev) : dev_(dev) {
        sys::set_kernel_root(dev.root.dir() + "/kernel");
        std::filesystem::create_directories(dev.root.dir() + "/kernel/proc");
        dev.runner.on_start = [this](const sys::program_start& p) { return transfer(p); };
    }
    ~fake_servers() { sys::set_kernel_root(""); }
    fake_servers(const fake_servers&) = delete;
    fake_servers& operator=(const fake_servers&) = delete;

    // Lists a process whose command line is the program path.
    void list_process(const std::string& program) {
        std::string dir = dev_.root.dir() + "/kernel/proc/" + std::to_string(++last_pid_);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/cmdline", std::ios::binary) << program << '\0';  // raw-call: the fake /proc
    }

    std::map<std::string, std::string> bodies;   // URL -> what the server sends
    std::map<std::string, std::string> ends_at;  // URL -> where its redirect leads (curl exits 0)
    bool stalls = false;                         // a transfer stays listed after it started

  private:
    int transfer(const sys::program_start& p) {
        if (p.argv.size() < 2) return 0;
        std::string output = word_after(p, p.argv[0].find("wget") != std::string::npos ? "-O" : "--output");
        auto body = bodies.find(p.argv.back());
        if (body != bodies.end() && !output.empty()) write_as_the_transfer(output, body->second);
        if (stalls) {
            list_process(p.argv[0]);
            return 0;
        }
        std::string report = word_after(p, "--stderr");
        auto redirect = ends_at.find(p.argv.back());
        std::string effective = redirect == ends_at.end() ? p.argv.back() : redirect->second;
        if (!report.empty())
            write_as_the_transfer(
                report, "\ntransfer " + std::string(body == bodies.end() ? "22 " : "0 ") + effective + "\n");
        return 0;
    }
    static void write_as_the_transfer(const std::string& output, const std::string& body) {
        std::ofstream file(sys::path(output), std::ios::binary);  // raw-call: the transfer's own write
        file << body;
    }
    static std::string word_after(const sys::program_start& p, const std::string& option) {
        for (size_t i = 0; i + 1 < p.argv.size(); ++i)
            if (p.argv[i] == option) return p.argv[i + 1];
        return "";
    }

    platform::testing::device& dev_;
    int last_pid_ = 100;
};

}  // namespace updater::testing
