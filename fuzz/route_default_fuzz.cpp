// Arbitrary `ip route` output: the gateway found must be a dotted address taken from a default line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/quote.h"
#include "common/sys/testing.h"
#include "svcmux/netutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output(reinterpret_cast<const char*>(data), size);
    sys::testing::RecordingRunner rec;
    rec.answer("/usr/sbin/ip route show table 100", output);
    std::string gw;
    int rc = get_route_default(100, gw);
    if (rc == 0) {
        if (!check_ipv4(gw)) std::abort();
        if (output.find("default ") == std::string::npos) std::abort();
    } else if (!gw.empty()) {
        std::abort();
    }
    return 0;
}
