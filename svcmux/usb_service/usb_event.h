// What the USB service tells the rest of the system after a change: the share links, the sharing
// applets' events, the disk spin-down daemon; and its stop of the sharing services.
#pragma once

#include <string_view>

// `name`: "mount", "umount", "umount_done" or "reconfig".
int usb_event(std::string_view name);
// Rebuilds the /mnt/shares/<share name> links of the folder shares of mounted partitions.
void reconfig_shares();
void start_hd_idle();
void stop_hd_idle();
// Stops the sharing services that hold the disks open.
int usb_stop_services();
