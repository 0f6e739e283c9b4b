// The seam's host names: the system resolver's first IPv4 address of a name (a dotted quad is its own
// address); nullopt when it does not resolve. Production reads /etc/hosts, then asks the DNS servers of
// /etc/resolv.conf (and may wait for their timeout); a unit test answers from a table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sys {

class host_resolver {
  public:
    virtual ~host_resolver() = default;
    virtual std::optional<std::string> ipv4(std::string_view host) = 0;
};

host_resolver& resolver();
// Installs a resolver (tests); nullptr puts the system's back. Returns the previous one.
host_resolver* set_resolver(host_resolver* r);

}  // namespace sys
