// JSON string values for the bodies the cloud agent's scripts read.
#pragma once

#include <string>
#include <string_view>

namespace cloudagentmon {

// The text as a JSON string, quotes included: quote, backslash and control characters escaped,
// every other byte kept.
std::string json_string(std::string_view text);

}  // namespace cloudagentmon
