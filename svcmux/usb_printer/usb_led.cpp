/*
 * Works out for each of two USB ports whether something there is in use, and switches its LED
 * through led_app. A mounted partition from the port's stored list is enough; otherwise the USB
 * device list is searched for a printer held by the sharing driver. That search is a flat text
 * scan while no device sits at level 2, and a line-by-line walk that remembers hubs once one does.
 * The partition lists count ports from 1 and the device list from 0.
 */
#include "svcmux/usb_printer/usb_led.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

namespace usb_printer {

void usbhub_list::add(int dev) {
    // An eleventh hub is dropped, so devices behind it are not found.
    if (count_ < devs_.size()) devs_[count_++] = dev;
}

bool usbhub_list::has(int dev) const {
    for (size_t i = 0; i < count_; ++i)
        if (devs_[i] == dev) return true;
    return false;
}

namespace {

// Indexed by root port number, counted from 0.
constexpr int kLeds[] = {60, 61};

std::optional<std::string> device_list() {
    return sys::read_file(vendor_path(vendor_file::usb_devices));
}

// Whether a partition of the port's list is both in /proc/partitions and mounted.
bool port_has_mounted_partition(int port) {
    const std::string list = store::rt("usb", "sd_list", port);
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(pos, end - pos);
        if (!name.empty() && is_inserted(name) && is_mounted(name)) return true;
        // Steps over the comma. In "sdb1," this lands on the end of the list and stops the loop.
        pos = end + 1;
    }
    return false;
}

struct device_line {
    int level = 0;
    int parent = 0;
    int port = 0;
    int count = 0;
    int dev = 0;
};

// The topology of a "T:" line ("Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  2 ..."), read from "Lev=" on.
std::optional<device_line> topology(const std::string& line) {
    const size_t at = line.find("Lev=");
    if (at == std::string::npos) return std::nullopt;
    device_line d;
    // All five numbers must be read. A space in the format matches any run of blanks, so the
    // padding after "Dev#=" may vary.
    if (std::sscanf(line.c_str() + at, "Lev=%d Prnt=%d Port=%d Cnt=%d Dev#=  %d", &d.level, &d.parent,
                    &d.port, &d.count, &d.dev) != 5)
        return std::nullopt;
    return d;
}

}  // namespace
}  // namespace usb_printer

int has_printer_at_port_with_usbhub(int p) {
    const std::optional<std::string> text = usb_printer::device_list();
    if (!text) return 0;
    const bool echo = sys::exists("/tmp/debug_usb_led_printer");
    usb_printer::usbhub_list hubs;
    std::optional<usb_printer::device_line> candidate;  // the device being read, when it is under port p
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(pos, end - pos);
        pos = end + 1;
        if (echo) console_printf(true, "%s\n", visible(line, 1023).c_str());
        if (line.find("Lev=") != std::string::npos) {
            candidate = usb_printer::topology(line);
            // At level 1 the port is the root port. Deeper down it is a socket of the hub, so the
            // parent decides: with hub 3 recorded, "Lev=02 Prnt=03" is accepted. A hub therefore
            // has to be listed before its children. Level 0 is never a candidate.
            if (candidate && !(candidate->level == 1 ? candidate->port == p
                                                     : candidate->level > 1 && hubs.has(candidate->parent)))
                candidate.reset();
        } else if (candidate && line.find("Cls=09(hub  )") != std::string::npos) {
            hubs.add(candidate->dev);
            // A hub shows its class on more than one line; clearing the candidate records it once.
            candidate.reset();
        } else if (candidate && line.find("Driver=KC NetUSB ") != std::string::npos) {
            return 1;
        }
    }
    return 0;
}

int has_printer_at_port(int p) {
    const std::optional<std::string> text = usb_printer::device_list();
    if (!text) return 0;
    if (text->find("Lev=02 Prnt=") != std::string::npos) return has_printer_at_port_with_usbhub(p);
    const std::string port = "Port=0" + std::to_string(p);
    size_t at = text->find(port);
    while (at != std::string::npos) {
        const size_t driver = text->find("Driver=", at);
        if (driver == std::string::npos) {
            LOG_FUNC("something wrong\n");
            return 0;
        }
        if (std::string_view(*text).substr(driver).starts_with("Driver=KC NetUSB")) return 1;
        // Goes on from the driver just examined. For port 0 the root hub's own "Port=00" matches
        // first and is passed over this way.
        at = text->find(port, driver);
    }
    return 0;
}

void usb_led_update() {
    for (int i = 0; i < 2; ++i) {
        const bool in_use = usb_printer::port_has_mounted_partition(i + 1) || has_printer_at_port(i);
        // On these models the second LED is left as it is, neither lit nor put out.
        if (i == 1 && modelinfo_get_guest_led_replace_usb_led() != 0) return;
        SYSTEM("/usr/sbin/led_app %s %d", in_use ? "on" : "off", usb_printer::kLeds[i]);
    }
}
