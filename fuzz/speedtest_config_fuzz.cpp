// Any configuration document from the speed-test service: the parameters and servers read from it
// are values of their fields' forms (a name fits the board's field, a host server has a port), and
// printed again as a document they read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_device.h"
#include "speedtest/bwprobe/bwprobe_config.h"

namespace {

// The printed form has no escapes, so a value with a quote or line feed could not be read back;
// check_parameters aborts on one.
bool quotable(std::string_view value) {
    return value.find_first_of("\"\n") == std::string_view::npos;
}

// The unsigned value is printed through int32_t, so 4294967295 becomes "-1", and the second parse
// must turn that back into the same uint32_t.
std::string number_line(std::string_view key, uint32_t value) {
    return std::string(key) + " = \"" + std::to_string(static_cast<int32_t>(value)) + "\"\n";
}

std::string string_line(std::string_view key, const std::string& value) {
    return std::string(key) + " = \"" + value + "\"\n";
}

// "testlength" before "latencytestlength": the key search is a plain substring search.
std::string printed(const speedtest_config& c) {
    return number_line("threadnum", c.threadnum) + number_line("packetlength", c.packetlength) +
           number_line("testlength", c.testlength) + number_line("latencytestlength", c.latencytestlength) +
           number_line("uploadfirst", c.uploadfirst) + number_line("tracelevel", c.tracelevel) +
           string_line("licensekey", c.licensekey) + string_line("customer", c.customer) +
           string_line("apiurl", c.apiurl);
}

bool same(const speedtest_config& a, const speedtest_config& b) {
    return a.threadnum == b.threadnum && a.packetlength == b.packetlength && a.testlength == b.testlength &&
           a.latencytestlength == b.latencytestlength && a.uploadfirst == b.uploadfirst &&
           a.tracelevel == b.tracelevel && a.licensekey == b.licensekey && a.customer == b.customer &&
           a.apiurl == b.apiurl;
}

std::string printed_block(const speedtest_server& s) {
    // Only a host block carries its port; for a url block the second read has to arrive at the
    // same port from the name alone.
    if (s.type == server_type::host) return "{ host = \"" + s.name + ":" + std::to_string(s.port) + "\" }\n";
    return "{ url = \"" + s.name + "\" }\n";
}

// A value holding a key's text would be found by that key's plain search first.
bool holds_a_key(std::string_view value) {
    // "latencytestlength =" needs no entry of its own, because it contains "testlength =".
    for (std::string_view key : {"threadnum =", "packetlength =", "testlength =", "uploadfirst =",
                                 "tracelevel =", "licensekey =", "customer =", "apiurl ="})
        if (value.find(key) != std::string_view::npos) return true;
    return false;
}

void check_parameters(std::string_view document) {
    speedtest_config config = parse_parameters(document);
    bool keys_inside = false;
    // The quote check applies to all three texts, while one text holding a key is enough to skip
    // the round trip below.
    for (const std::string* text : {&config.licensekey, &config.customer, &config.apiurl}) {
        if (!quotable(*text)) std::abort();
        keys_inside = keys_inside || holds_a_key(*text);
    }
    // A licensekey holding "apiurl =" is printed before the real apiurl line and would be found in
    // its place, so such a document is not compared.
    if (!keys_inside && !same(parse_parameters(printed(config)), config)) std::abort();
}

void check_servers(std::string_view document) {
    std::vector<speedtest_server> servers = find_server(document);
    // With no servers the printed document is this heading alone, which must read back as an empty
    // list.
    std::string again = "servers =\n";
    for (const speedtest_server& s : servers) {
        if (s.name.size() > kServerNameMax || s.name.find('"') != std::string::npos) std::abort();
        if (s.type == server_type::host && (s.port < 1 || s.port > 65535)) std::abort();
        // Latency and address are not taken from the document: each server must leave the parser
        // with the preset latency and no address.
        if (s.latency != kPresetLatency || !s.ip.empty()) std::abort();
        std::string url = server_file_url(server_host(s), server_directory(s), "upload.php");
        if (!url.starts_with("http://")) std::abort();
        again += printed_block(s);
    }
    std::vector<speedtest_server> reread = find_server(again);
    // The counts must agree first, since the loop below indexes reread by positions of servers.
    if (reread.size() != servers.size()) std::abort();
    for (size_t i = 0; i < servers.size(); ++i)
        if (reread[i].name != servers[i].name || reread[i].port != servers[i].port ||
            reread[i].type != servers[i].type)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs quiet_stdout once, on the first input; the comma expression only
    // gives it a value to store.
    static const bool quiet = (fuzz::quiet_stdout(), true);
    (void)quiet;
    // The view has no closing zero byte, so the parsers must stop at its size.
    std::string_view document(reinterpret_cast<const char*>(data), size);
    check_parameters(document);
    check_servers(document);
    return 0;
}
