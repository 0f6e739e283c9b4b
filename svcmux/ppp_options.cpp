#include "svcmux/ppp_options.h"

#include <algorithm>

#include "common/log.h"
#include "common/quote.h"

namespace ppp {
namespace {

// pppd keeps at most 255 characters of a user name or a password.
constexpr size_t kMaxPppSecret = 255;
// The MTU range pppd and the Ethernet frame both take.
constexpr long kMinPppMtu = 128;
constexpr long kMaxPppMtu = 1500;
constexpr int kDefaultPppMtu = 1492;

bool has_control_character(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string password_option(const std::string& password) {
    std::string quoted;
    for (char c : password) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "password \"" + quoted + "\"\n";
}

// A user name or service name goes through one shell pass with a backslash before each character;
// a line break would be taken as a line continuation and vanish, so it is refused.
bool name_refused(int n, const char* what, const std::string& name) {
    if (!has_control_character(name) && name.size() <= kMaxPppSecret) return false;
    LOG_FUNC("wan%d: PPP %s \"%s\" refused: control character or longer than %zu characters\n", n, what,
             visible(name).c_str(), kMaxPppSecret);
    return true;
}

// The password is never shown, not even when it is refused.
bool password_refused(int n, const std::string& password) {
    if (!has_control_character(password) && password.size() <= kMaxPppSecret) return false;
    LOG_FUNC("wan%d: PPP password refused: control character or longer than %zu characters\n", n,
             kMaxPppSecret);
    return true;
}

std::optional<int> checked_mtu(int n, const std::string& text) {
    if (text.empty()) return kDefaultPppMtu;
    if (const std::optional<long> mtu = check_int(text, kMinPppMtu, kMaxPppMtu))
        return static_cast<int>(*mtu);
    LOG_FUNC("wan%d: PPP MTU \"%s\" refused\n", n, visible(text).c_str());
    return std::nullopt;
}

}  // namespace ppp
