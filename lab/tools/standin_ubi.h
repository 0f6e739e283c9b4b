// The lab's UBI flash: the read-write flash partition is an ordinary file (the platform file table's
// mtdblock28), the UBI device exists while /proc/devices (the table's proc_devices) has its ubi0
// line, and a volume is a folder under /var/vendor/ubi0/, which the lab's mount service binds where
// the system mounts it. No flash, device node or kernel module is touched.
#pragma once

// ubiattach /dev/ubi_ctrl -m N: writes the magic "UBI#" into a blank image (a fresh UBI device holds
// no volume) and adds the ubi0 line; fails when the partition's file is missing.
// ubidetach /dev/ubi_ctrl -m N: removes the ubi0 line; fails when nothing is attached.
// ubimkvol /dev/ubi0 -N NAME -s SIZE: makes the volume's folder; fails on an existing volume or
// without an attached device.
int run_ubi_tool(const char* name, int argc, char** argv);
