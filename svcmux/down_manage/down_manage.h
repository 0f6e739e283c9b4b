// Start and stop of the outside download manager, which runs the user's download tasks onto the USB
// share: it runs only while the feature is on, the WAN is up and a USB disk is mounted.
#pragma once

#include <string_view>

int start_download_manage();
int stop_download_manage();
// The USB service's events: "mount" starts, "umount" stops, "umount_done" and "reconfig" restart.
int mossa_download_event(std::string_view name);
