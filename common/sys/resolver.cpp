// Host names without the C library's name service switch: a static program on the board has no NSS
// modules to load, so getaddrinfo there finds nothing. c-ares reads /etc/hosts and then asks the DNS
// servers of /etc/resolv.conf itself.
#include "common/sys/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/sys/installed.h"
#include "common/sys/sys.h"

// c-ares carries service-name lookups that only a caller naming a port by its service reaches, which
// this resolver never does. Linked statically they would drag in glibc's NSS, which the board does
// not have (the link warns, and warnings fail the build): these answer what NSS-less glibc would, that
// no such service is known.
extern "C" struct servent* getservbyname(const char*, const char*) {
    return nullptr;
}
extern "C" int getservbyport_r(int, const char*, struct servent*, char*, size_t, struct servent** result) {
    *result = nullptr;
    return ENOENT;
}

namespace sys {
namespace {

// The C library resolver's defaults: 5 s per try, two tries per server. Within a total bound each
// server gets a second at first, so that every server is asked before the bound ends the lookup.
constexpr int kTimeoutMs = 5000;
constexpr int kBoundedTimeoutMs = 1000;
constexpr int kTries = 2;

using steady = std::chrono::steady_clock;

struct lookup {
    bool done = false;
    std::optional<std::string> address;
};

void on_host(void* arg, int status, int /*timeouts*/, struct hostent* host) {
    auto* result = static_cast<lookup*>(arg);
    result->done = true;
    if (status != ARES_SUCCESS || host == nullptr || host->h_addrtype != AF_INET ||
        host->h_addr_list[0] == nullptr)
        return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, host->h_addr_list[0], text, sizeof text) != nullptr) result->address = text;
}

// Runs the channel's sockets until its queries have answered or timed out, or the deadline (if any)
// has passed: then they are cancelled.
void run_queries(ares_channel channel, std::optional<steady::time_point> deadline) {
    for (;;) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const short events = static_cast<short>((ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) |
                                                    (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0));
            if (events != 0) fds[count++] = {sockets[i], events, 0};
        }
        if (count == 0) return;
        timeval wait{};
        const timeval* left = ares_timeout(channel, nullptr, &wait);
        int ms = left == nullptr ? kTimeoutMs : static_cast<int>(left->tv_sec * 1000 + left->tv_usec / 1000);
        if (deadline) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady::now());
            if (remaining.count() <= 0) {
                ares_cancel(channel);
                return;
            }
            ms = std::min(ms, static_cast<int>(remaining.count()));
        }
        if (::poll(fds, count, ms) < 0 && errno != EINTR) return;
        bool any = false;
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            any = true;
            const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (fds[i].revents & POLLOUT) != 0;
            ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                            writable ? fds[i].fd : ARES_SOCKET_BAD);
        }
        if (!any) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the timeouts
    }
}

class system_resolver final : public host_resolver {
  public:
    std::optional<std::string> ipv4(std::string_view host, int limit_ms) override {
        if (host.empty() || ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS) return std::nullopt;
        std::optional<steady::time_point> deadline;
        if (limit_ms > 0) deadline = steady::now() + std::chrono::milliseconds(limit_ms);
        ares_options options{};
        options.timeout = deadline ? std::min(kBoundedTimeoutMs, limit_ms) : kTimeoutMs;
        options.tries = kTries;
        options.lookups = const_cast<char*>("fb");  // /etc/hosts first, then DNS
        ares_channel channel = nullptr;
        lookup result;
        if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS) ==
            ARES_SUCCESS) {
            ares_gethostbyname(channel, std::string(host).c_str(), AF_INET, on_host, &result);
            run_queries(channel, deadline);
            ares_destroy(channel);
        }
        ares_library_cleanup();
        return result.address;
    }
};

system_resolver g_system_resolver;
installed<host_resolver> g_resolver(g_system_resolver);

}  // namespace

host_resolver& resolver() {
    return g_resolver.get();
}

host_resolver* set_resolver(host_resolver* r) {
    return g_resolver.set(r);
}

}  // namespace sys
