// The probe's measurements over the line: the configuration fetch, each server's latency and the
// download threads. libcurl carries the HTTP transfers and the PING protocol's connection; the
// DOWNLOAD protocol runs on plain sockets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "speedtest/bwprobe/bwprobe_config.h"

// How long each step may take, in milliseconds; tests shorten them.
struct probe_limits {
    long config_ms = 10000;       // the configuration document, whole transfer
    long connect_ms = 5000;       // the PING connection, whole operation
    long socket_wait_ms = 6000;   // writable, then the greeting
    long ping_wait_ms = 60000;    // each PING reply
    long http_sample_ms = 10000;  // each latency.txt GET
    long stall_ms = 10000;        // a download that receives nothing this long fails
};

// The document at the URL, or nullopt (with libcurl's error on stderr) when it was not fetched
// within the limit.
std::optional<std::string> fetch_document(const std::string& url, const probe_limits& limits);

// A "host" server's latency over the PING protocol; -1 when the server cannot be reached.
int ping_test(const speedtest_server& server, const speedtest_config& config, const probe_limits& limits);
// A "url" server's latency from its latency.txt GETs.
uint32_t url_test(const speedtest_server& server, const speedtest_config& config, const probe_limits& limits);
// Measures the server by its type and keeps the result (the preset when nothing was averaged).
void get_latency(speedtest_server& server, const speedtest_config& config, const probe_limits& limits);

// Resolves and measures every server; the index of the best, the earlier one on a tie. A server
// whose name does not resolve is not measured; the first server is the choice until one beats it.
size_t choose_server(std::vector<speedtest_server>& servers, const speedtest_config& config,
                     const probe_limits& limits);

// The download speed on the server in kbit/s: min(threadnum, 5) threads of HTTP GETs of the test
// image ("url" servers) or DOWNLOAD requests ("host" servers).
double bwprobe_test(const speedtest_server& server, const speedtest_config& config,
                    const probe_limits& limits);

// The whole run against the configuration document at the URL: the keys tmp_dllink_bw and
// tmp_dllink_latency in the volatile store, or nothing when there is nothing to measure.
void bwprobe_run(const std::string& config_url, const probe_limits& limits);
