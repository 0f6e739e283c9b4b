// factorycmd: reads and writes one item of the factory private data a call, for production and
// service.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/factory/factory.h"

namespace factorycmd {

// The six bytes of exactly 12 hex digits (no separators).
std::optional<std::array<unsigned char, 6>> parse_mac(std::string_view text);
// The two bytes of "0x" and exactly four hex digits.
std::optional<std::array<unsigned char, 2>> parse_model_id(std::string_view text);
// 0 or 2, written as a decimal number.
std::optional<int> parse_tc_new(std::string_view text);
// The first row of the region table whose name agrees with the text in its first two characters.
const region_info* find_region(std::string_view text);

}  // namespace factorycmd

int factorycmd_main(int argc, char* argv[]);
