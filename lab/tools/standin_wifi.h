// The lab's Wi-Fi tools. The driver's requests are answered from the files of the folder that
// /etc/vendor_files names (platform/wifidrv/driver_files.h); iwpriv keeps what it is told beside them
// and writes the radios' EEPROM image, wlanconfig lists the stations those files hold.
#pragma once

// iwpriv IF [COMMAND [ARGUMENT]]: "No such device" for an interface /sys does not list;
//   set KEY=VALUE      kept per interface in the file "settings" (KEY=VALUE lines, the last one wins)
//   mac REG=VALUE      kept per interface in the file "mac_registers"; "mac REG" prints the last value
//   e2p OFF=HHHH       the 16-bit word, little-endian, into the EEPROM image at the radio's base (0 for
//                      ra*, 0x8000 for rai*) plus OFF (hexadecimal, as the driver reads it); "e2p OFF"
//                      prints the word
// Other commands do nothing.
int run_iwpriv(int argc, char** argv);

// wlanconfig ...: a header line, then one line per station of ra0's and rai0's "stations" files, MAC
// first, whatever interface and command it is given.
int run_wlanconfig(int argc, char** argv);
