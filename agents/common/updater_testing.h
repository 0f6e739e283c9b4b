// The update servers and the process list as the updaters' unit tests see them: curl and wget
// "fetch" the body of their URL (the last word), curl reporting as it does (its exit status, the
// server's answer, the URL and a redirect's target: curl follows none), and the process list is a
// scratch /proc.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

    std::map<std::string, std::string> bodies;     // URL -> what the server sends
    std::map<std::string, std::string> redirects;  // URL -> where the server's redirect points
    bool stalls = false;                           // a transfer stays listed after it started

  private:
    int transfer(const sys::program_start& p) {
        if (p.argv.size() < 2) return 0;
        std::string output = word_after(p, p.argv[0].find("wget") != std::string::npos ? "-O" : "--output");
        const std::string& url = p.argv.back();
        auto redirect = redirects.find(url);
        auto body = redirect == redirects.end() ? bodies.find(url) : bodies.end();
        if (body != bodies.end() && !output.empty()) write_as_the_transfer(output, body->second);
        if (stalls) {
            list_process(p.argv[0]);
            return 0;
        }
        std::string report = redirect != redirects.end() ? "0 302 " + url + " " + redirect->second
                             : body != bodies.end()      ? "0 200 " + url + " "
                                                         : "22 404 " + url + " ";
        if (p.argv[0].find("curl") != std::string::npos && !p.output.empty())
            write_as_the_transfer(p.output, "transfer " + report + "\n");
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

// A member of a package archive the tests pack.
struct entry {
    std::string name;
    char type = '0';
    std::string link = {};
    std::string data = {};
    unsigned mode = 0644;
};

// A ustar header as packers write it (the checksum as "%06o", a NUL and a blank).
inline std::string tar_header(const std::string& name, char type, const std::string& link, size_t size,
                              unsigned mode = 0644) {
    std::string h(512, '\0');
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(h.data() + 100, 8, "%07o", mode);
    std::snprintf(h.data() + 124, 12, "%011zo", size);
    h[156] = type;
    std::memcpy(h.data() + 157, link.data(), std::min<size_t>(link.size(), 100));
    std::memcpy(h.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    return h;
}

inline std::string padded(std::string data) {
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
}

// A block of zeros: padding between members, two of them the archive's end.
inline const std::string kZeroBlock(512, '\0');

// The members' headers and data, without the end.
inline std::string tar_bytes(const std::vector<entry>& entries) {
    std::string tar;
    for (const entry& e : entries)
        tar += tar_header(e.name, e.type, e.link, e.data.size(), e.mode) + padded(e.data);
    return tar;
}

inline void write_gzip(const std::string& device_path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(sys::path(device_path)).parent_path());
    gzFile f = gzopen(sys::path(device_path).c_str(), "wb");  // raw-call: the packer's own write
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
}

// A gzip'd tar of the entries, as a packer writes it.
inline void write_archive(const std::string& device_path, const std::vector<entry>& entries,
                          bool whole = true) {
    std::string tar = tar_bytes(entries) + kZeroBlock + kZeroBlock;
    if (!whole) tar.resize(700);
    write_gzip(device_path, tar);
}

}  // namespace updater::testing
