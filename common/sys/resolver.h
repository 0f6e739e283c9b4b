// The seam's host names: the system resolver's first IPv4 address of a name (a dotted quad is its own
// address); nullopt when it does not resolve. Production reads /etc/hosts, then asks the DNS servers of
// /etc/resolv.conf (and may wait for their timeout, within the caller's bound); a unit test answers
// from a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sys {

class host_resolver {
  public:
    virtual ~host_resolver() = default;
    // Asks for at most `limit_ms` in all, every server and retry together; kNoTotalLimit: the C
    // library's bounds alone (5 s a try, two tries a server).
    virtual std::optional<std::string> ipv4(std::string_view host, int limit_ms) = 0;
};

inline constexpr int kNoTotalLimit = 0;

host_resolver& resolver();
// Installs a resolver (tests); nullptr puts the system's back. Returns the previous one.
host_resolver* set_resolver(host_resolver* r);

}  // namespace sys
