// Arbitrary `ip route` output: a gateway is found exactly when some line that begins with "default "
// has a dotted address right after its "via ", and the one found is such an address.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "common/sys/testing.h"
#include "svcmux/netutil.h"

namespace {

// The address that follows "via " on a default line, when the word there is one.
std::optional<std::string> gateway_of(std::string_view line) {
    if (!line.starts_with("default ")) return std::nullopt;
    size_t via = line.find("via ");
    if (via == std::string_view::npos) return std::nullopt;
    std::string_view word = line.substr(via + 4);
    return check_ipv4(word.substr(0, word.find(' ')));
}

bool some_default_line_names(std::string_view output, const std::optional<std::string>& wanted) {
    while (!output.empty()) {
        size_t nl = output.find('\n');
        auto gateway = gateway_of(output.substr(0, nl));
        if (gateway && (!wanted || gateway == wanted)) return true;
        output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output(reinterpret_cast<const char*>(data), size);
    sys::testing::recording_runner rec;
    rec.answer("/usr/sbin/ip route show table 100", output);
    std::string gw = "stale";
    int rc = get_route_default(100, gw);
    if (rc == 0) {
        if (!some_default_line_names(output, gw)) std::abort();
    } else if (rc != -1 || !gw.empty() || some_default_line_names(output, std::nullopt)) {
        std::abort();
    }
    return 0;
}
