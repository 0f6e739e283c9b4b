// The zone of the device: /etc/TZ holds the POSIX TZ text that the C library reads for local time,
// chosen from the web interface's zone code and its daylight-saving switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Writes /etc/TZ from `fw_time_zone`, `time_daylight` and `time_zone`; an unknown zone code or a
// zone text with a control byte leaves the file as it was. Always 0.
int start_timezone();

namespace zone {

// The daylight-saving TZ text of a zone code: "" for a code without one, nothing for a code that is
// not in the table.
std::optional<std::string_view> daylight_zone(std::string_view code);

// The text /etc/TZ gets: the code's daylight-saving text when it has one and daylight is 1, else the
// plain zone text; nothing for an unknown code.
std::optional<std::string> zone_text(std::string_view code, int daylight, std::string_view plain);

// A zone text that may stand in a line of its own: the characters of a POSIX TZ text (names, offsets
// and rules: letters, digits, "+-,.:/<>"), 1 to 64 of them. Nothing for any other text.
std::optional<std::string> check_tz_text(std::string_view text);

}  // namespace zone
