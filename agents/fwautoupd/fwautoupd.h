// The automatic firmware upgrader: at a random time between 01:00 and 03:59 it fetches the firmware
// update document and flashes a newer, checked image.
#pragma once

// Draws the upgrade time from /dev/random: hour 1 to 3, minute 0 to 59; both stay as they are
// when the source cannot be read. Always 0.
int upg_time(int& hour, int& minute);
// 1 when the document's "Major" section names an image newer than the running firmware, else 0.
int IS_NeedUpg(const char* path);
// Fetches the document, and when it names a newer image fetches, checks and flashes it.
void UPGRADE_FW();

namespace fwautoupd {

inline constexpr unsigned kLookSeconds = 30;

// Whether the device's local time is the upgrade time; prints the waiting line when it is not.
bool is_upgrade_time(int hour, int minute);
// The whole run: nothing unless the feature is on; else the wait, the dial and the attempt. 0.
int run();

}  // namespace fwautoupd
