// The checked PPP values every pppd the system starts takes (the WAN sessions and the IPv6 PPPoE
// session): below both the WAN manager and the IPv6 services.
#pragma once

#include <optional>
#include <string>

namespace ppp {

// The line of the password option file: the password between double quotes, pppd's escapes for
// the quote and the backslash.
std::string password_option(const std::string& password);

// Refusals of PPP values, said on the console (a password never shown): a control character, or
// more than pppd keeps. n names the PPP unit in the line.
bool name_refused(int n, const char* what, const std::string& name);
bool password_refused(int n, const std::string& password);
// The MTU as a number in pppd's range; 1492 for an empty text.
std::optional<int> checked_mtu(int n, const std::string& text);

}  // namespace ppp
