// The two USB LEDs and the printer detection behind them: a port's LED is lit while a partition from
// that port is mounted or a printer served by the sharing driver sits on it, directly or behind hubs.
#pragma once

#include <array>
#include <cstddef>

// Sets both LEDs (60 for port 1, 61 for port 2).
void usb_led_update();
// Whether a printer bound to the "KC NetUSB" driver is on root port p (0 or 1).
int has_printer_at_port(int p);
int has_printer_at_port_with_usbhub(int p);

namespace usb_printer {

// The device numbers of the hubs found under the port being examined (at most 10).
class usbhub_list {
  public:
    void clear() { count_ = 0; }
    void add(int dev);
    bool has(int dev) const;

  private:
    std::array<int, 10> devs_{};
    size_t count_ = 0;
};

}  // namespace usb_printer
