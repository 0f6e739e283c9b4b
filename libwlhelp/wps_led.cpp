// The WPS LED (number 45) of the board's LED tool. The tool's own parser needs the double blanks.
#include <string>

#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/store/store.h"

namespace {

void led(const char* command) {
    sys::runner().run(command);
}

void off_then(const char* pattern) {
    wps_led_off();
    led(pattern);
}

// A radio is secured when it is on and has a security mode; a missing key counts as empty.
bool secured(const char* if_on, const char* wep_on) {
    return store::cfg_first_not_0(if_on) && store::cfg_first_not_0(wep_on);
}

}  // namespace

extern "C" {

void wps_led_off(void) {
    led("/usr/sbin/led_app off  45 ");
}

void wps_led_active(void) {
    off_then("/usr/sbin/led_app blink_always  45  1 500 500 0");
}

void wps_led_error(void) {
    off_then("/usr/sbin/led_app blink_always  45  1 100 100 0");
}

void wps_led_aplock(void) {
    off_then("/usr/sbin/led_app blink_always  45  1 100 900 0");
}

void wps_led_idle(void) {
    if (store::cfg("wan_mode") == "bridge") return wps_led_off();
    if (!secured("wifi_if_on", "wifi_wep_on") && !secured("wifi_if_on1", "wifi_wep_on1"))
        return wps_led_off();
    if (getSetupLock("ra0") != 0 || getSetupLock("rai0") != 0) return wps_led_aplock();
    led("/usr/sbin/led_app on  45 ");
}

void wps_led_error_sleep_idle(int seconds) {
    wps_led_error();
    for (int i = 0; i < seconds; ++i) sys::sleep(1);
    wps_led_idle();
}

}  // extern "C"
