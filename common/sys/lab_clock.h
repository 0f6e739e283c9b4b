// The lab's clock settings beside its time factor (sys::time_factor).
#pragma once

#include <ctime>
#include <optional>

namespace sys {

// The lab's start time of this process: SVCMUX_TIME_START, seconds since the epoch. The machine's
// clock then reads that time when the process first asks and from there runs `time_factor()` times
// as fast, so that a program waiting for an hour of the day meets it within a scenario. nullopt
// when not set (production never sets it).
std::optional<time_t> time_start();

}  // namespace sys
