// The photo app's daemon, /tmp/kwilt/daemon, which apppkgd keeps current under /tmp/kwilt/.
#pragma once

// Loads tun.ko (found under /lib/modules), then starts the daemon in the background: only a file of
// ours that no one else can write, in a folder of ours.
int start_kwilt();
int stop_kwilt();
