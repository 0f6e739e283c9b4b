#include "platform/rc/rc.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"

namespace rc {
namespace {

constexpr const char* kIgnoredServices[] = {"vpn", "fbwifi", "choose_wan"};

constexpr const char* kDhcp6cWord = "dhcp6c";

// An applet name is "rc_" and a word of letters, digits and '_'; anything else ("../x", "a b",
// "wan;reboot") can name no applet and must not reach a path.
bool is_service_word(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

}  // namespace

bool is_ignored_service(const char* service) {
    for (const char* ignored : kIgnoredServices)
        if (std::strcmp(service, ignored) == 0) return true;
    return false;
}

int rc_main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: rc <service> <action> [arguments...]\n", stderr);
        return 1;
    }
    const char* service = argv[1];
    if (is_ignored_service(service)) return 0;
    if (!is_service_word(service)) {
        std::fputs("rc: no such service\n", stderr);
        return 255;
    }
    // The DHCPv6 client has no applet of its own: it is the IPv6 applet's sub-service of that name.
    const bool dhcp6c = std::strcmp(service, kDhcp6cWord) == 0;
    std::string applet =
        dhcp6c ? std::string("/usr/sbin/svcmux/rc_ipv6") : std::string("/usr/sbin/svcmux/rc_") + service;
    std::vector<char*> args;
    args.push_back(applet.data());
    if (dhcp6c) args.push_back(const_cast<char*>(kDhcp6cWord));
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(sys::path(applet).c_str(), args.data());  // raw-call: the front end becomes the applet
    if (errno == ENOENT || errno == ENOTDIR) {
        std::fprintf(stderr, "rc: no such service: %s\n", service);
        return 255;
    }
    std::fprintf(stderr, "rc: cannot run %s: %s\n", applet.c_str(), std::strerror(errno));
    return 255;
}

}  // namespace rc
