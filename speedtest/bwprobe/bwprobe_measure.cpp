/*
 * Does the probe's calculations without any input or output of its own: it limits sample, thread
 * and pass counts, averages what was measured and formats the two results. The thread averages
 * share one trimmed mean and differ only in how a pass is turned into a number. Latencies are
 * averaged in whole milliseconds, speeds in floating point.
 */
#include "speedtest/bwprobe/bwprobe_measure.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

// Includes the terminating zero, so a result text has at most 19 characters.
constexpr size_t kResultBuffer = 20;

// The mean of the middle passes (first and last dropped) with 3 or more, else of all.
template <typename Pass, typename Value>
double trimmed_mean(const std::vector<Pass>& passes, Value value) {
    size_t count = passes.size();
    if (count == 0) return 0;
    // Three passes leave only the middle one, two passes are both kept. At least one value
    // therefore remains and the divisor is never 0.
    size_t first = count >= 3 ? 1 : 0;
    size_t end = count >= 3 ? count - 1 : count;
    double sum = 0;
    for (size_t i = first; i < end; ++i) sum += value(passes[i]);
    return sum / static_cast<double>(end - first);
}

}  // namespace

uint32_t latency_samples(uint32_t latencytestlength) {
    return std::min(latencytestlength, kMaxLatencySamples);
}

std::optional<uint32_t> ping_latency(const std::vector<int64_t>& stamps) {
    if (stamps.size() < 2) return std::nullopt;
    uint32_t total = 0;
    for (size_t i = 0; i + 1 < stamps.size(); ++i) {
        // ping_get() gives -1 for a PING it could not send and 0 for a reply without a number; the
        // test for a positive stamp leaves both out.
        if (stamps[i] > 0 && stamps[i] < stamps[i + 1])
            total += static_cast<uint32_t>(stamps[i + 1] - stamps[i]);
    }
    // Two or more stamps make the divisor at least 1. The fraction is dropped.
    return static_cast<uint32_t>(static_cast<int32_t>(total) / static_cast<int32_t>(stamps.size() - 1));
}

std::optional<uint32_t> url_latency(const std::vector<uint32_t>& samples_ms) {
    if (samples_ms.empty()) return std::nullopt;
    uint32_t sum = 0;
    for (uint32_t ms : samples_ms) sum += ms;
    return sum / static_cast<uint32_t>(samples_ms.size());
}

int64_t ping_stamp(const std::string& reply) {
    // Must come before the pointer arithmetic, since a shorter reply would put begin past the end.
    if (reply.size() <= 5) return 0;
    const char* begin = reply.data() + 5;
    const char* end = reply.data() + reply.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    uint64_t stamp = 0;
    // Parsing stops at the first character that is not a digit, so a trailing newline does no
    // harm. A number too large for 64 bits counts as no stamp.
    if (std::from_chars(begin, end, stamp).ec != std::errc()) return 0;
    return static_cast<int64_t>(stamp);
}

uint32_t thread_count(uint32_t threadnum) {
    return std::min(threadnum, kMaxThreads);
}

uint32_t http_passes(uint32_t testlength, uint32_t threadnum) {
    // Whole division: 20 / 4 gives 5 passes, while 3 / 4 gives none and the thread's average is
    // then 0.
    return threadnum == 0 ? 0 : testlength / threadnum;
}

uint32_t tcp_passes(uint32_t testlength, uint32_t threadnum) {
    return std::min(http_passes(testlength, threadnum), kMaxTcpPasses);
}

double http_thread_average(const std::vector<std::optional<double>>& passes) {
    return trimmed_mean(passes, [](const std::optional<double>& pass) { return pass.value_or(0); });
}

double tcp_thread_average(const std::vector<double>& passes) {
    return trimmed_mean(passes, [](double pass) { return pass; });
}

double tcp_pass_speed(uint64_t bytes, int64_t elapsed_us) {
    if (elapsed_us <= 0) return 0;
    // The byte count is divided as an integer first: 500000 bytes are 488 KiB, and over 500000 us
    // that makes 488 * 8 = 7808 kbit/s.
    return static_cast<double>(bytes / 1024) / static_cast<double>(elapsed_us) * 1000000 * 8;
}

std::string bandwidth_text(double kbit_per_s) {
    char text[kResultBuffer];
    std::snprintf(text, sizeof text, "%.02fkbit/s", kbit_per_s);
    return text;
}

std::string latency_text(uint32_t latency) {
    char text[kResultBuffer];
    // Printed as signed, so the 4294967295 that stands for a failed ping test reads "-1ms".
    std::snprintf(text, sizeof text, "%dms", static_cast<int>(latency));
    return text;
}
