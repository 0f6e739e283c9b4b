#include "platform/linkstat/linkstat.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

static_assert(sizeof(port_link_status) == 36);
static_assert(offsetof(port_link_status, link) == 0);
static_assert(offsetof(port_link_status, speed) == 8);

namespace {

// The switch ports run at gigabit. A LAN port's link file may name another speed after its link
// word; the WAN interface's own speed is not used, since a virtual link reports speeds (10 Gbit/s)
// that the record's word cannot hold.
constexpr unsigned int kGigabit = 1000000000U;
constexpr const char* kWanCarrier = "/sys/class/net/eth3/carrier";
constexpr const char* kWanInterface = "/sys/class/net/eth3";

constexpr std::array kLanPortFiles = {vendor_file::port0_link, vendor_file::port1_link,
                                      vendor_file::port2_link, vendor_file::port3_link};

std::array<port_link_status, PORT_LINK_RECORDS> g_table;
port_link_status g_wan;

port_link_status record(bool link, unsigned int speed) {
    port_link_status r;
    std::memset(&r, 0, sizeof r);
    r.link = link ? 1 : 0;
    r.speed = link ? speed : 0;
    return r;
}

// "1" (link) or anything else, then optionally the speed in bit/s; an empty file is a port without
// link. nullopt when the file cannot be read.
std::optional<port_link_status> read_lan_port(vendor_file file) {
    const std::string path = vendor_path(file);
    if (path.empty()) return std::nullopt;  // a table that names no file for the port
    std::optional<std::string> text = sys::read_file(path);
    if (!text) return std::nullopt;
    const std::vector<std::string> words = text::words(*text);
    const std::string link = words.empty() ? "" : words[0];
    const std::string speed = words.size() < 2 ? "" : words[1];
    long long bits = speed.empty() ? kGigabit : store::to_int(speed);
    if (bits <= 0) bits = kGigabit;
    return record(link == "1", static_cast<unsigned int>(bits));
}

// The WAN port follows eth3's carrier. The kernel refuses to read the carrier of an interface that is
// down; the switch port's link does not depend on it, so the port keeps the link last read (none
// before the first read). A missing interface cannot be read.
std::optional<port_link_status> read_wan_port() {
    static bool last_link = false;
    std::optional<std::string> carrier = sys::read_file(kWanCarrier);
    if (!carrier && !sys::exists(kWanInterface)) return std::nullopt;
    if (carrier && !carrier->empty()) last_link = carrier->starts_with("1");
    return record(last_link, kGigabit);
}

}  // namespace

port_link_status* get_ports_link_status(void) {
    for (size_t i = 0; i < kLanPortFiles.size(); ++i) {
        std::optional<port_link_status> lan = read_lan_port(kLanPortFiles[i]);
        if (!lan) return nullptr;
        g_table[i] = *lan;
    }
    std::optional<port_link_status> wan = read_wan_port();
    if (!wan) return nullptr;
    g_table[PORT_LINK_WAN] = *wan;
    return g_table.data();
}

port_link_status* get_wan_port_link_status(void) {
    std::optional<port_link_status> wan = read_wan_port();
    if (!wan) return nullptr;
    g_wan = *wan;
    return &g_wan;
}
