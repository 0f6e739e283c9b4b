// The DLNA media server: /etc/minidlna.conf and the daemon minidlna.
#pragma once

#include <optional>
#include <string>

namespace mediaserver {

struct minidlna_settings {
    std::string network_interface;
    char db_letter;  // the first shared partition's
    std::string friendly_name;
    bool tivo = true;
};

// The letter of the first shared partition in list order; nullopt when none is.
std::optional<char> first_shared_letter();
// The settings for that partition; nullopt (and a console line naming the setting) when the
// interface is not an interface name or the device name would not stay one line.
std::optional<minidlna_settings> read_minidlna_settings(char db_letter);
std::string minidlna_conf_text(const minidlna_settings& settings);

}  // namespace mediaserver

int start_mediaserver();
int stop_mediaserver();
