// UPnP: miniupnpd on the WAN interface, announcing itself on the LAN, and the clean-up of the port
// maps a previous run left in the NAPT table and in the MINIUPNPD chains.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace upnp {

// The daemon's command-line values, each checked.
struct settings {
    std::string wan_if;
    std::string lan_if;
    std::string lan_ip;
    long notify_seconds = 0;  // `upnp_adv_time` is in minutes
    long ttl = 0;
    std::string uuid;
};

// The settings; nullopt (each refused value said on the console) when one fails its check.
std::optional<settings> read_settings();
std::string daemon_command(const settings& s);
std::string device_uuid(const std::array<unsigned char, 6>& mac);
// The base MAC as /proc/nvram/BaseMacAddr holds it ("%x %x %x %x %x %x"); nullopt for another text.
std::optional<std::array<unsigned char, 6>> parse_base_mac(std::string_view text);
// The cpm_del text of a UPnP line (kind 2) of /proc/cnapt_serv; nullopt for another line.
std::optional<std::string> upnp_entry_text(std::string_view listing_line);

}  // namespace upnp

int start_upnp();
int stop_upnp();
int kick_upnp();
