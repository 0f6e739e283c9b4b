// The USB storage service's entry points that other parts of the system run.
#pragma once

#include <string>

// Marks the service started, forgets the letters of the stored list and mounts what is plugged in.
int usb_init();
// A hot-plug arrival (kmount disk product scsi port) or removal (kumount disk).
int kern_sd(int argc, char* argv[]);
