// The probe's arithmetic: latencies from samples, passes and threads of a measurement, the trimmed
// means and the result texts. Pure functions, so that every figure can be checked without a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kMaxThreads = 5;
inline constexpr uint32_t kMaxLatencySamples = 10;
inline constexpr uint32_t kMaxTcpPasses = 10;
inline constexpr uint32_t kFailedSampleMs = 5000;  // an HTTP latency sample that failed

// Samples taken per server: latencytestlength, at most 10.
uint32_t latency_samples(uint32_t latencytestlength);
// The mean interval between consecutive PING timestamps of the server; an interval counts only
// when it rises from a positive stamp, else it adds 0 but still divides. nullopt with fewer than two
// stamps: nothing to average (the server keeps its preset).
std::optional<uint32_t> ping_latency(const std::vector<int64_t>& stamps);
// The mean of the HTTP samples in ms (a failed one counts kFailedSampleMs); nullopt without any.
std::optional<uint32_t> url_latency(const std::vector<uint32_t>& samples_ms);
// The timestamp of a PING reply: the unsigned decimal number from its sixth character; 0 without one.
int64_t ping_stamp(const std::string& reply);

// Download threads: threadnum, at most 5.
uint32_t thread_count(uint32_t threadnum);
// Passes of each thread: testlength / threadnum (0 threads: 0), for TCP threads at most 10.
uint32_t http_passes(uint32_t testlength, uint32_t threadnum);
uint32_t tcp_passes(uint32_t testlength, uint32_t threadnum);

// An HTTP thread's average: each pass's kbyte/s, nullopt for a pass that failed or measured
// nothing. With 3 passes or more the first and last are dropped; failed passes still divide.
double http_thread_average(const std::vector<std::optional<double>>& passes);
// A TCP thread's average of its passes' kbit/s, the first and last dropped with 3 passes or more.
double tcp_thread_average(const std::vector<double>& passes);
// One TCP pass in kbit/s: whole KiB received, times 8, over the elapsed time; 0 for no time.
double tcp_pass_speed(uint64_t bytes, int64_t elapsed_us);

// The volatile store's texts: "%.02fkbit/s" and "%dms", each within the board's 20-byte buffer.
std::string bandwidth_text(double kbit_per_s);
std::string latency_text(uint32_t latency);
