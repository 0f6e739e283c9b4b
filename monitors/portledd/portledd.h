// The port LED daemon: the LAN ports' speed LEDs, the traffic blinks of the ports, the Wi-Fi, guest and
// WAN LEDs, and the USB printer's plugging, which the USB service turns into its LEDs.
#pragma once

#include <cstdint>

#include "platform/linkstat/linkstat.h"

// The last Wi-Fi packet sums that caused a blink.
struct led_counters {
    uint32_t wifi_24g = 0;
    uint32_t wifi_5g = 0;
    uint32_t guest = 0;
};

enum class printer_presence { unknown, absent, present };

struct portledd_state {
    led_counters counters;
    printer_presence printer = printer_presence::unknown;  // the first poll always reports
    bool guest_led = false;  // the model's guest LED stands in for the second USB LED
};

// The state at start: the guest-LED flag read from the model.
portledd_state portledd_start();
// One poll; the 2-second sleep between polls is the caller's.
void portledd_poll(portledd_state& state);

// The two speed LEDs of LAN port `port` (0 to 3) by its record.
void set_port_speed_leds(int port, const port_link_status& record);
// The port's LED of its speed blinks.
void blink_port_led(int port, const port_link_status& record);
