// Host names through the C library's resolver (/etc/hosts, then the DNS servers of /etc/resolv.conf).
#include "common/sys/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/sys/installed.h"
#include "common/sys/sys.h"

namespace sys {
namespace {

class system_resolver final : public host_resolver {
  public:
    std::optional<std::string> ipv4(std::string_view host) override {
        if (host.empty()) return std::nullopt;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
            return std::nullopt;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        const bool ok = ::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) != nullptr;
        ::freeaddrinfo(found);
        return ok ? std::optional<std::string>(text) : std::nullopt;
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
