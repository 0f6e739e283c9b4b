// Host names answered from a table for the life of the object; every unit test starts with an empty
// one, so only dotted quads resolve.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/sys/resolver.h"

namespace sys::testing {

class fake_resolver final : public host_resolver {
  public:
    fake_resolver();
    ~fake_resolver() override;
    fake_resolver(const fake_resolver&) = delete;
    fake_resolver& operator=(const fake_resolver&) = delete;

    void add(const std::string& host, std::string address) { table_[host] = std::move(address); }
    std::optional<std::string> ipv4(std::string_view host, int limit_ms) override;
    // The bound of the last lookup.
    int last_limit_ms = -1;

  private:
    std::map<std::string, std::string, std::less<>> table_;
    host_resolver* previous_;
};

}  // namespace sys::testing
