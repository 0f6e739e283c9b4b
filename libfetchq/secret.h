// The protected form of a task's password on the share: unreadable to whoever opens the share, and
// turned back only with the device's own key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fetchq {

// The form written into a task file: the mark, a random nonce and the password enciphered with the
// device's key (made and committed at first use). Empty stays empty; nullopt when no key can be made.
std::optional<std::string> protect(std::string_view password);
// The password of a task file's value: a marked value is deciphered (empty when this device's key
// cannot), any other value is a password kept in plain text and read unchanged.
std::string reveal(std::string_view stored);

}  // namespace fetchq
