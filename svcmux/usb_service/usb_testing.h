// Fixtures of the USB tests: the usb-storage driver's file of a disk.
#pragma once

#include <string>

namespace usb::testing {

// A usb-storage driver file whose fourth line holds the serial number after its 15-character label.
inline std::string storage_file(const std::string& serial) {
    return "   Host scsi0: usb-storage\n       Vendor: Acme\n      Product: Flash\nSerial Number: " + serial +
           "\n     Protocol: Transparent SCSI\n";
}

}  // namespace usb::testing
