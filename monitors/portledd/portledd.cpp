#include "monitors/portledd/portledd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/factory/factory.h"
#include "platform/vendor/vendor_files.h"

// Console lines carry the program's name as their source.
#define PORTLEDD_LOG(fmt, ...) \
    console_printf(true, "[portledd::%s():%d] " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr unsigned int kGigabit = 1000000000U;
constexpr int kWifi24gLed = 41;
constexpr int kWifi5gLed = 42;
constexpr int kGuestLed = 61;
constexpr int kWanLed = 20;

void led_on(int led) {
    SYSTEM("/usr/sbin/led_app on %d\n", led);
}
void led_off(int led) {
    SYSTEM("/usr/sbin/led_app off %d\n", led);
}
void led_blink(int led) {
    SYSTEM("/usr/sbin/led_app blink %d 5 75 150", led);
}

int gigabit_led(int port) {
    return 12 + 2 * port;
}
int fast_led(int port) {
    return 13 + 2 * port;
}

bool valid_port(int port) {
    if (port >= 0 && port <= 3) return true;
    PORTLEDD_LOG("Invalid LAN port id\n");
    return false;
}

// The lines of a text, without their line ends.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        f(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Up to `count` unsigned decimal numbers separated by blanks; missing ones stay 0.
template <size_t N>
std::array<uint32_t, N> numbers(std::string_view text) {
    std::array<uint32_t, N> out{};
    size_t i = 0;
    size_t at = 0;
    while (i < N && at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
        uint32_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + (text[at++] - '0');
        out[i++] = value;
    }
    return out;
}

// The "name: value" lines of a device file, blanks trimmed; lines without ':' are skipped. False when
// the file cannot be read.
template <class F>
bool for_each_colon_line(const std::string& path, F&& f) {
    std::optional<std::string> text = sys::read_file(path);
    if (!text) return false;
    for_each_line(*text, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            f(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    });
    return true;
}

// Received packets of switch ports 0 to 4: unicast, multicast and broadcast.
std::array<uint32_t, 5> switch_rx_packets() {
    std::array<uint32_t, 5> rx{};
    auto add = [&](std::string_view name, std::string_view value) {
        auto is = [&](std::string_view what) { return name.find(what) != std::string_view::npos; };
        if (!is("Rx Unicast") && !is("Rx Multicast") && !is("Rx Broadcast")) return;
        std::array<uint32_t, 5> counts = numbers<5>(value);
        for (size_t p = 0; p < rx.size(); ++p) rx[p] += counts[p];
    };
    if (!for_each_colon_line(vendor_path(vendor_file::esw_cnt), add))
        PORTLEDD_LOG("can't open lan statistic file\n");
    return rx;
}

// Received plus sent packets of each wireless interface, 0 for one the kernel does not list.
struct wifi_packets {
    uint32_t ra0 = 0, rai0 = 0, ra1 = 0, rai1 = 0;
};

wifi_packets wifi_interface_packets() {
    wifi_packets out;
    // The two header lines have no ':'.
    auto take = [&](std::string_view name, std::string_view value) {
        std::array<uint32_t, 10> n = numbers<10>(value);
        uint32_t packets = n[1] + n[9];
        if (name == "ra0") out.ra0 = packets;
        if (name == "rai0") out.rai0 = packets;
        if (name == "ra1") out.ra1 = packets;
        if (name == "rai1") out.rai1 = packets;
    };
    if (!for_each_colon_line("/proc/net/dev", take)) PORTLEDD_LOG("can't open proc net dev file\n");
    return out;
}

struct led_states {
    std::string wan;    // LED 20
    std::string other;  // LED 30
};

led_states read_led_states() {
    led_states out;
    auto take = [&](std::string_view led, std::string_view word) {
        word = word.substr(0, std::min(word.find_first_of(" \t"), size_t{11}));
        if (led == "20") out.wan = word;
        if (led == "30") out.other = word;
    };
    if (!for_each_colon_line(vendor_path(vendor_file::dv_led_status), take))
        PORTLEDD_LOG("can't open dv_led status file\n");
    return out;
}

void blink_if_more(uint32_t sum, uint32_t& kept, int led) {
    if (sum <= kept) return;
    led_blink(led);
    kept = sum;
}

void blink_traffic(portledd_state& state, const port_link_status* table) {
    const std::array<uint32_t, 5> rx = switch_rx_packets();
    const wifi_packets wifi = wifi_interface_packets();
    const led_states leds = read_led_states();
    // The second SSIDs count to their band, or to the guest LED where the model has one.
    const uint32_t second_24g = state.guest_led ? 0 : wifi.ra1;
    const uint32_t second_5g = state.guest_led ? 0 : wifi.rai1;
    const uint32_t sum_guest = state.guest_led ? wifi.ra1 + wifi.rai1 : 0;
    const uint32_t sum_24g = wifi.ra0 + second_24g;
    const uint32_t sum_5g = wifi.rai0 + second_5g;
    blink_if_more(sum_24g, state.counters.wifi_24g, kWifi24gLed);
    blink_if_more(sum_5g, state.counters.wifi_5g, kWifi5gLed);
    if (state.guest_led) blink_if_more(sum_guest, state.counters.guest, kGuestLed);
    if (!is_trusted_file("/tmp/tm_flash_led") && leds.other == "OFF" && leds.wan != "OFF" && rx[4] != 0)
        led_blink(kWanLed);
    // The switch numbers its ports the other way round from the LAN records. The counter is taken as
    // read: a driver that does not clear it on reading keeps a linked port blinking.
    for (int i = 0; i < 4; ++i)
        if (table[i].link == 1 && rx[3 - i] != 0) blink_port_led(i, table[i]);
}

// The status file is made afresh as root's, readable by root alone, before the shell writes into
// it: another user can neither plant a link at its name nor change what the daemon reads.
std::optional<printer_presence> read_printer() {
    if (!make_private_file("/tmp/portledd_printer_status")) return std::nullopt;
    SYSTEM("/bin/cat %s > /tmp/portledd_printer_status 2>/dev/null",
           vendor_path(vendor_file::printer_status).c_str());
    std::string text = sys::read_file("/tmp/portledd_printer_status").value_or("");
    return text.substr(0, 99).find("usblp") != std::string::npos ? printer_presence::present
                                                                 : printer_presence::absent;
}

void check_printer(portledd_state& state) {
    std::optional<printer_presence> now = read_printer();
    if (!now || *now == state.printer) return;
    state.printer = *now;
    SYSTEM("/bin/echo usb printer event > /dev/console");
    if (is_trusted_file("/tmp/bootup_finished"))
        SYSTEM("/bin/rc usb_service led_update");
    else
        SYSTEM("/bin/sleep 10 && /bin/rc usb_service led_update &");
}

}  // namespace

void set_port_speed_leds(int port, const port_link_status& record) {
    if (!valid_port(port)) return;
    if (record.link != 1) {
        led_off(fast_led(port));
        led_off(gigabit_led(port));
    } else if (record.speed == kGigabit) {
        led_on(gigabit_led(port));
        led_off(fast_led(port));
    } else {
        led_off(gigabit_led(port));
        led_on(fast_led(port));
    }
}

void blink_port_led(int port, const port_link_status& record) {
    if (!valid_port(port)) return;
    led_blink(record.speed == kGigabit ? gigabit_led(port) : fast_led(port));
}

portledd_state portledd_start() {
    portledd_state state;
    state.guest_led = modelinfo_get_guest_led_replace_usb_led() != 0;
    return state;
}

void portledd_poll(portledd_state& state) {
    const port_link_status* table = get_ports_link_status();
    if (table == nullptr) {
        PORTLEDD_LOG("get port status error\n");
        return;
    }
    for (int i = 0; i < 4; ++i) set_port_speed_leds(i, table[i]);
    blink_traffic(state, table);
    check_printer(state);
}
