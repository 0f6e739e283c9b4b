/*
 * Fetches the configuration, measures the latency of each server that resolves, downloads from the
 * one with the lowest figure and stores both results in nvram. bwprobe_run() drives these steps in
 * order, and choose_server() has to come before the download because it fills in the addresses and
 * latencies the download step and the report rely on. Servers of type host speak a line protocol
 * of HI, PING and DOWNLOAD over TCP, the others are measured with plain HTTP files. Download
 * threads share nothing but read-only settings; each writes its speed into its own slot, which is
 * read after the join.
 */
#include "speedtest/bwprobe/bwprobe_net.h"

#include <curl/curl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/log.h"
#include "common/sys/resolver.h"
#include "platform/store/nvram.h"
#include "speedtest/bwprobe/bwprobe_measure.h"
#include "speedtest/speed_result_keys.h"

namespace {

constexpr char kUserAgent[] = "curl/7.27.0";
constexpr size_t kReplyBuffer = 1024;
constexpr size_t kGreetingBuffer = 128;
constexpr size_t kReceiveBuffer = 1500;

struct curl_cleanup {
    // Runs on every way out of a function that holds a handle, and also closes the connections the
    // handle still keeps.
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using curl_handle = std::unique_ptr<CURL, curl_cleanup>;

// A handle with the options every transfer of the probe shares. NOSIGNAL: the download threads
// must not take libcurl's alarm signals.
curl_handle new_handle(const std::string& url) {
    curl_handle handle(curl_easy_init());
    // An empty handle is passed on, so each caller has to test it before setting further options.
    if (!handle) return handle;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    return handle;
}

size_t write_buf(char* data, size_t size, size_t count, void* buffer) {
    // An exception must not travel through libcurl's C code. Returning less than was offered makes
    // libcurl abort the transfer, so fetch_document() reports a failure and not a shortened
    // document.
    try {
        static_cast<std::string*>(buffer)->append(data, size * count);
    } catch (const std::bad_alloc&) {
        std::puts("not enough memory (realloc returned NULL)");
        return 0;
    }
    return size * count;
}

size_t WriteCallbackNull(char*, size_t size, size_t count, void*) {
    // Claims the whole block as taken, so the transfer goes on while the data is thrown away.
    // Without a callback libcurl would write the body to standard output.
    return size * count;
}

long long elapsed_us(std::chrono::steady_clock::time_point since) {
    // The steady clock does not jump when the system time is set, which could happen in the middle
    // of a measurement.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

// Returns what select() does: above 0 when the socket is ready or has an exceptional condition, 0
// after the timeout, below 0 on an error.
int wait_on_socket(int fd, bool for_read, long ms) {
    fd_set in, out, err;
    FD_ZERO(&in);
    FD_ZERO(&out);
    FD_ZERO(&err);
    FD_SET(fd, &err);
    FD_SET(fd, for_read ? &in : &out);
    // Split into seconds and microseconds: 1500 ms become 1 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(fd + 1, &in, &out, &err, &tv);
}

// One reply of the PING protocol's connection, at most kReplyBuffer bytes; "" when none came.
std::string receive_reply(CURL* handle, int fd, long wait_ms) {
    // The result is not needed: if nothing arrived, curl_easy_recv() does not wait but returns an
    // error, and the reply comes out empty.
    wait_on_socket(fd, true, wait_ms);
    std::array<char, kReplyBuffer> buffer{};
    size_t got = 0;
    if (curl_easy_recv(handle, buffer.data(), buffer.size(), &got) != CURLE_OK) return {};
    return std::string(buffer.data(), got);
}

bool send_text(CURL* handle, std::string_view text) {
    size_t sent = 0;
    CURLcode result = curl_easy_send(handle, text.data(), text.size(), &sent);
    // curl_easy_send() may take only part of the text. The rest is not sent again, so a partial
    // send counts as a failure.
    if (result != CURLE_OK || sent != text.size()) {
        std::printf("Error: %s\n", curl_easy_strerror(result));
        return false;
    }
    return true;
}

// A reply as the progress lines show it: without its line end, printable.
std::string shown(std::string reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return visible(reply, kReplyBuffer);
}

// Returns the server's own timestamp from the reply, not a local time. Each PING waits for its
// reply before the next is sent, so the difference between two stamps reflects one round trip. A
// failed send gives -1 and a reply without a number 0, and ping_latency() counts neither as the
// start of an interval.
int64_t ping_get(CURL* handle, int fd, const probe_limits& limits) {
    if (!send_text(handle, "PING 1000000\n")) return -1;
    std::string reply = receive_reply(handle, fd, limits.ping_wait_ms);
    int64_t stamp = ping_stamp(reply);
    std::printf("Received content: %s\n", shown(reply).c_str());
    std::printf("time stamp: %llu\n", static_cast<unsigned long long>(stamp));
    return stamp;
}

// ---- the download threads ----------------------------------------------------------------------

struct download_slot {
    // Written by the slot's thread and read after it has been joined, so no lock is needed. It
    // stays 0 when the thread gives up early.
    double speed = 0;
    const std::string* url = nullptr;  // HTTP threads
    // The pointers are borrowed and must stay valid until run_threads() has joined the threads.
    const speedtest_server* server = nullptr;
    const speedtest_config* config = nullptr;
    const probe_limits* limits = nullptr;
};

void* pthread_download_old(void* arg) {
    download_slot& slot = *static_cast<download_slot*>(arg);
    // Divides by the configured thread number, not by the limited one: with testlength 40 and
    // threadnum 8, five threads run 5 passes each.
    uint32_t passes = http_passes(slot.config->testlength, slot.config->threadnum);
    // One handle serves all passes of the thread, which lets libcurl reuse the connection. It is
    // not shared with other threads, as a handle may be used by only one at a time.
    curl_handle handle = new_handle(*slot.url);
    if (!handle) return nullptr;
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, WriteCallbackNull);
    // A server that stalls fails the pass instead of holding the probe for ever; a slow line
    // still measures.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here and treats 0 as no limit, so a stall_ms below 1000 is
    // raised to 1 second.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, std::max(1L, slot.limits->stall_ms / 1000));
    std::vector<std::optional<double>> results;
    for (uint32_t i = 0; i < passes; ++i) {
        // libcurl keeps its average as whole bytes per second: its deprecated double form is the same value.
        curl_off_t bytes_per_s = 0;
        if (curl_easy_perform(handle.get()) != CURLE_OK ||
            curl_easy_getinfo(handle.get(), CURLINFO_SPEED_DOWNLOAD_T, &bytes_per_s) != CURLE_OK ||
            bytes_per_s <= 0) {
            // The failed pass keeps its place in the list. It still counts in the divisor, and the
            // first and last pass remain the ones that are dropped.
            results.emplace_back();
            continue;
        }
        double kbyte_per_s = static_cast<double>(bytes_per_s) / 1024;
        std::printf("download speed is %.2fkbyte/s\n", kbyte_per_s);
        results.emplace_back(kbyte_per_s);
    }
    slot.speed = http_thread_average(results);
    std::printf("The average speed is %.2fkbyte/s\n", slot.speed);
    return nullptr;
}

// The first address of the server that connects, or -1.
int connect_download_socket(const speedtest_server& server) {
    addrinfo hints{};
    // Leaves the address family to getaddrinfo(), so the socket is created from what each entry
    // says.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string port = std::to_string(server.port);
    int error = getaddrinfo(server.ip.c_str(), port.c_str(), &hints, &found);
    if (error != 0) {
        std::fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(error));
        return -1;
    }
    int fd = -1;
    // Stops as soon as a descriptor is connected. A failed one is closed and set back to -1, which
    // lets the loop try the next address.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);  // raw-call: the measured line itself
        if (fd < 0) {
            std::perror("client socket");
        } else if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            std::perror("client: connect");
            close(fd);
            fd = -1;
        }
    }
    // Only after the loop, because a points into this list.
    freeaddrinfo(found);
    if (fd < 0) std::fputs("client: failed to connect\n", stderr);
    return fd;
}

// One DOWNLOAD pass: the bytes that arrived (at least `want` unless the line failed) and the time.
double download_pass(int fd, const std::string& request, uint64_t want, std::vector<char>& buffer,
                     bool& sent) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error; otherwise SIGPIPE would
    // end the whole process. The flag lets the caller tell a request that was not sent from a pass
    // that measured 0.
    sent = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    if (!sent) {
        std::perror("send");
        return 0;
    }
    // Started once the request is out, so the server's delay before its first byte is part of the
    // measured time.
    auto start = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    while (bytes < want) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        // A closed connection, an error and the receive timeout all end the pass, and the bytes
        // received so far still count towards its speed.
        if (got <= 0) {
            if (got < 0) std::perror("recv");
            break;
        }
        bytes += static_cast<uint64_t>(got);
    }
    long long us = elapsed_us(start);
    std::printf("receive length: %d\n", static_cast<int>(bytes));
    return tcp_pass_speed(bytes, us);
}

double download_passes(int fd, const download_slot& slot) {
    const speedtest_config& config = *slot.config;
    // The greeting opens the protocol and has to come before the first DOWNLOAD.
    if (send(fd, "HI\n", 3, MSG_NOSIGNAL) != 3) {
        std::perror("send");
        return 0;
    }
    std::vector<char> buffer(kReceiveBuffer);
    // The answer to the greeting is read and dropped here, so that its bytes are not counted in
    // the first pass. Its content is not checked.
    if (recv(fd, buffer.data(), kGreetingBuffer, 0) < 0) {
        std::perror("recv");
        return 0;
    }
    // From here on a recv() that gets nothing for stall_ms fails, which ends the pass in
    // download_pass().
    timeval limit{slot.limits->stall_ms / 1000, (slot.limits->stall_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request =
        "DOWNLOAD " + std::to_string(static_cast<unsigned long>(config.packetlength)) + "\n";
    std::vector<double> speeds;
    uint32_t passes = tcp_passes(config.testlength, config.threadnum);
    for (uint32_t i = 0; i < passes; ++i) {
        bool sent = false;
        double speed = download_pass(fd, request, config.packetlength, buffer, sent);
        // A request that cannot be sent voids the thread's whole result, including the passes
        // already measured. A pass cut short while receiving is kept with the speed it reached.
        if (!sent) return 0;
        speeds.push_back(speed);
    }
    return tcp_thread_average(speeds);
}

void* pthread_download_new(void* arg) {
    download_slot& slot = *static_cast<download_slot*>(arg);
    int fd = connect_download_socket(*slot.server);
    if (fd < 0) return nullptr;
    // Already in kbit/s, unlike the HTTP threads, which leave kbyte/s in the slot.
    slot.speed = download_passes(fd, slot);
    std::printf("The result is %.2f\n", slot.speed);
    close(fd);
    return nullptr;
}

// Starts a thread per slot, joins them in slot order and adds up their speeds.
double run_threads(std::array<download_slot, kMaxThreads>& slots, uint32_t threads, void* (*body)(void*)) {
    // The arrays have kMaxThreads places, so the number of threads must come from thread_count().
    std::array<pthread_t, kMaxThreads> ids{};
    std::array<bool, kMaxThreads> started{};
    for (uint32_t i = 0; i < threads; ++i) {
        // pthread_create() returns its error code and does not set errno, which is why the
        // messages print the returned value.
        int error = pthread_create(&ids[i], nullptr, body, &slots[i]);
        started[i] = error == 0;
        if (error == 0) continue;
        if (body == pthread_download_old)
            std::printf("Couldn't run thread number %d, errno %d\n", static_cast<int>(i), error);
        else
            std::printf("Couldn't run thread number %d, error %d\n", static_cast<int>(i), error);
    }
    double sum = 0;
    for (uint32_t i = 0; i < threads; ++i) {
        // An id that was never filled in must not be joined. The missing thread simply adds
        // nothing to the sum.
        if (!started[i]) continue;
        // Also makes the thread's write to its slot visible here, so the speed must not be read
        // before this call.
        pthread_join(ids[i], nullptr);
        std::printf("thread %d joined\n", static_cast<int>(i));
        sum += slots[i].speed;
    }
    return sum;
}

std::array<download_slot, kMaxThreads> slots_for(const speedtest_server& server,
                                                 const speedtest_config& config, const probe_limits& limits,
                                                 const std::string* url) {
    std::array<download_slot, kMaxThreads> slots{};
    // Fills all five slots even if fewer threads run. The values are given by position and must
    // follow the field order of download_slot.
    for (download_slot& slot : slots) slot = {0, url, &server, &config, &limits};
    return slots;
}

double get_bwprobe_old(const speedtest_server& server, const speedtest_config& config,
                       const probe_limits& limits) {
    // The image is asked of the URL's host name, not of the resolved address.
    std::string url = server_file_url(server_host(server), server_directory(server), "random1500x1500.jpg");
    auto slots = slots_for(server, config, limits, &url);
    // The threads measure kbyte/s, hence the factor 8: two threads at 100 kbyte/s give 1600
    // kbit/s. The local url outlives them because run_threads() joins every thread it started
    // before it returns.
    double kbit = run_threads(slots, thread_count(config.threadnum), pthread_download_old) * 8;
    std::printf("download speed is %.2fkbit/s\n", kbit);
    return kbit;
}

double get_bwprobe_new(const speedtest_server& server, const speedtest_config& config,
                       const probe_limits& limits) {
    auto slots = slots_for(server, config, limits, nullptr);
    // No factor here, since tcp_pass_speed() has already turned bytes into bits.
    double kbit = run_threads(slots, thread_count(config.threadnum), pthread_download_new);
    std::printf("The download speed is %.2fkbit/s\n", kbit);
    return kbit;
}

}  // namespace

// Gives the body only when the whole transfer succeeded; a part received before an error is
// discarded. An HTTP error status is not a failed transfer for libcurl, so the page sent with it
// is returned like a document.
std::optional<std::string> fetch_document(const std::string& url, const probe_limits& limits) {
    curl_handle handle = new_handle(url);
    if (!handle) return std::nullopt;
    std::string document;
    curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 0L);
    // A server that accepts and never answers, or never accepts, must not hold the probe (and whoever
    // waits for its figures) beyond the limit.
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, limits.config_ms);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_buf);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &document);
    CURLcode result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
        return std::nullopt;
    }
    return document;
}

int ping_test(const speedtest_server& server, const speedtest_config& config, const probe_limits& limits) {
    // Needs the address that choose_server() stored; a numeric address spares the connection a
    // name lookup.
    curl_handle handle = new_handle("http://" + server.ip + ":" + std::to_string(server.port));
    if (!handle) return -1;
    // libcurl only connects and sends no HTTP request. The PING protocol then uses the connection
    // through curl_easy_send() and curl_easy_recv().
    curl_easy_setopt(handle.get(), CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, limits.connect_ms);
    CURLcode result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
        return -1;
    }
    // The socket stays the property of the handle, which closes it on cleanup, so it must not be
    // closed here.
    curl_socket_t fd = CURL_SOCKET_BAD;
    result = curl_easy_getinfo(handle.get(), CURLINFO_ACTIVESOCKET, &fd);
    if (result != CURLE_OK || fd == CURL_SOCKET_BAD) {
        std::printf("Error: %s\n", curl_easy_strerror(result));
        return -1;
    }
    std::puts("Wait on socket");
    if (wait_on_socket(fd, false, limits.socket_wait_ms) <= 0) {
        std::puts("Error: timeout.");
        return -1;
    }
    // The answer to HI is read before the first PING, or it would be taken for that PING's reply
    // and shift all the stamps by one.
    if (!send_text(handle.get(), "HI\n")) return -1;
    std::printf("Received content: %s\n",
                shown(receive_reply(handle.get(), fd, limits.socket_wait_ms)).c_str());
    std::vector<int64_t> stamps;
    for (uint32_t i = 0; i < latency_samples(config.latencytestlength); ++i)
        stamps.push_back(ping_get(handle.get(), fd, limits));
    // Fewer than two stamps give no interval, so a latencytestlength of 0 or 1 ends with the
    // preset of 1000.
    return static_cast<int>(ping_latency(stamps).value_or(kPresetLatency));
}

uint32_t url_test(const speedtest_server& server, const speedtest_config& config,
                  const probe_limits& limits) {
    // Asks the resolved address, so no name lookup falls into the time of the request.
    curl_handle handle = new_handle(server_file_url(server.ip, server_directory(server), "latency.txt"));
    if (!handle) return kPresetLatency;
    curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, limits.http_sample_ms);
    std::vector<uint32_t> samples;
    for (uint32_t i = 0; i < latency_samples(config.latencytestlength); ++i) {
        auto start = std::chrono::steady_clock::now();
        bool fetched = curl_easy_perform(handle.get()) == CURLE_OK;
        // A failed sample counts as 5000 ms however quickly it failed, so a server that refuses at
        // once does not look fast.
        samples.push_back(fetched ? static_cast<uint32_t>(elapsed_us(start) / 1000) : kFailedSampleMs);
    }
    return url_latency(samples).value_or(kPresetLatency);
}

// A failed ping test returns -1, which becomes 4294967295 here, the worst possible latency.
// url_test() has no such value: its failures show up as 5000 ms samples, or as the preset when
// there is no handle.
void get_latency(speedtest_server& server, const speedtest_config& config, const probe_limits& limits) {
    server.latency = server.type == server_type::host
                         ? static_cast<uint32_t>(ping_test(server, config, limits))
                         : url_test(server, config, limits);
    std::printf("server latency is %d\n", static_cast<int>(server.latency));
}

size_t choose_server(std::vector<speedtest_server>& servers, const speedtest_config& config,
                     const probe_limits& limits) {
    size_t best = 0;
    // Servers are measured one after the other, so the measurements do not compete for the line.
    for (size_t i = 0; i < servers.size(); ++i) {
        std::optional<std::string> ip = sys::resolver().ipv4(server_host(servers[i]), sys::kNoTotalLimit);
        // A server that does not resolve is not measured and keeps its empty address and preset
        // latency.
        if (!ip) continue;
        servers[i].ip = *ip;
        std::printf("HOST: %s is resolved to IP: %s\n",
                    visible(server_host(servers[i]), kServerNameMax).c_str(), ip->c_str());
        get_latency(servers[i], config, limits);
        // Strictly lower, so the earlier server in the document wins a tie: latencies of 30, 20
        // and 20 choose index 1.
        if (servers[i].latency < servers[best].latency) best = i;
    }
    return best;
}

double bwprobe_test(const speedtest_server& server, const speedtest_config& config,
                    const probe_limits& limits) {
    return server.type == server_type::host ? get_bwprobe_new(server, config, limits)
                                            : get_bwprobe_old(server, config, limits);
}

// The store is written only at the very end. Without a document or a server the run stops early
// and leaves the earlier results as they were.
void bwprobe_run(const std::string& config_url, const probe_limits& limits) {
    std::optional<std::string> document = fetch_document(config_url, limits);
    if (!document) {
        std::puts("Error: quit now");
        return;
    }
    std::printf("config: %s\n", visible(*document, document->size()).c_str());
    speedtest_config config = parse_parameters(*document);
    std::vector<speedtest_server> servers = find_server(*document);
    for (const speedtest_server& server : servers) std::puts(visible(server.name, kServerNameMax).c_str());
    // choose_server() returns 0 for an empty list as well, so indexing with its result below needs
    // at least one server.
    if (servers.empty()) {
        std::puts("Error: no server to measure, quit now");
        return;
    }
    std::puts("parse finished");
    // Refers to the element inside servers, where choose_server() has just put the address and
    // latency. The vector must not change while this reference is in use.
    const speedtest_server& best = servers[choose_server(servers, config, limits)];
    std::printf("The best server is %s\n", visible(best.name, kServerNameMax).c_str());
    std::printf("The best server's latency is %d\n", static_cast<int>(best.latency));
    double bandwidth = bwprobe_test(best, config, limits);
    std::printf("The download bandwidth is %.2f\n", bandwidth);
    // A download that failed altogether is stored too, as "0.00kbit/s".
    nvram_bcm_set(kSpeedResultKeys.dllink_bw, bandwidth_text(bandwidth).c_str());
    nvram_bcm_set(kSpeedResultKeys.dllink_latency, latency_text(best.latency).c_str());
}
