// The speed-test service's configuration document as the probe reads it: the test parameters and
// the list of test servers. Everything here works on the document's text and never leaves its bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct speedtest_config {
    uint32_t threadnum = 0;
    uint32_t packetlength = 0;
    uint32_t testlength = 0;
    uint32_t latencytestlength = 0;
    uint32_t uploadfirst = 0;
    uint32_t tracelevel = 0;
    std::string licensekey;
    std::string customer;
    std::string apiurl;
};

enum class server_type { url = 0, host = 1 };

inline constexpr uint32_t kPresetLatency = 1000;
inline constexpr size_t kServerNameMax = 127;  // the board's name field holds 128 bytes

struct speedtest_server {
    std::string name;  // the whole URL of a "url" server, the host part of a "host" server
    std::string ip;    // dotted IPv4, once resolved
    uint32_t port = 0;
    server_type type = server_type::url;
    uint32_t latency = kPresetLatency;
};

// The number after the first double quote of the key's line (from `at` to the line's end), as a
// signed decimal; 0 when the line has no double quote or no number follows it.
int parse_num(std::string_view document, size_t at);
// The text between the first two double quotes of the key's line; "" when there are not two.
std::string parse_string(std::string_view document, size_t at);

// Reads every parameter key: the first place each key text stands anywhere in the document. A plain
// substring search, so "testlength =" also finds the end of "latencytestlength =" when that comes first.
speedtest_config parse_parameters(std::string_view document);

// One server per {...} block after "servers =", in document order. A block that names no server
// ("host =" or "url ="), a name longer than a name field holds and a "host" without ":port" are
// skipped, each with a progress line.
std::vector<speedtest_server> find_server(std::string_view document);

// The host part of a server's name: for a "url" server the text after "http://" up to the next '/',
// for a "host" server the name itself.
std::string server_host(const speedtest_server& server);
// The directory of a "url" server's path: "http://h/dir/sub/upload.php" -> "dir/sub"; "" when the
// path has none (the server's root).
std::string server_directory(const speedtest_server& server);
// "http://HOST/DIR/FILE", or "http://HOST/FILE" for a server whose directory is its root.
std::string server_file_url(std::string_view host, std::string_view directory, std::string_view file);
