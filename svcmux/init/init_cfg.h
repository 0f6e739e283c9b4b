// rc_init's own steps that the tests take one by one.
#pragma once

#include <string>

namespace init {

// The board's flash partition holds nothing: its first 2 MiB are all 0xFF (an ordinary file standing
// in is read as 0xFF past its end). False when the device cannot be read.
bool mtdblock_all_ff(const std::string& path);

// The traffic meter's data moves once per device from its old partition to its new one.
void migrate_traffic_meter();

}  // namespace init
