// Apple file sharing: the Time Machine announcement (adisk.service), the AFP volume list and the
// daemons behind them (afpd with cnid_metad, avahi-daemon, wol_daemon).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace apple {

// The letters of the HFS+ partitions whose mount directory exists, in list order.
std::vector<char> time_machine_letters();

// /etc/avahi/services/adisk.service: one sys record with the MAC address text, then a disk record
// dk<n> for each letter.
std::string adisk_service_text(std::string_view mac, const std::vector<char>& letters);
// /etc/netatalk/AppleVolumes.default: one volume line for each letter.
std::string apple_volumes_text(const std::vector<char>& letters);

}  // namespace apple

// Resets the Time Machine keys, then writes both files when AFP is on, a disk is in use and an HFS+
// partition is lettered. True when it wrote them both whole (so that the daemons are to run; never on
// files left from before).
bool create_apple_cfg();
int start_apple();
int stop_apple();
