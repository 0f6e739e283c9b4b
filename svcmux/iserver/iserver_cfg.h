// The iTunes server: /etc/forked-daapd.conf, the Remote pairing file and the daemon forked-daapd,
// announced by avahi-daemon.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace iserver {

struct daapd_settings {
    std::string admin_password;
    std::string library_name;  // the product name, K7320 when it has none
    std::string nickname;      // the product name as it is
    std::vector<std::string> directories;
};

// The values that go between double quotes in the file; nullopt (and a console line naming the
// setting) when one of them holds a control byte, a double quote or a backslash, which would end
// the value and let the rest of it stand as a setting of its own.
std::optional<daapd_settings> read_daapd_settings();
std::string daapd_conf_text(const daapd_settings& settings);

}  // namespace iserver

// Writes the pairing file and /etc/forked-daapd.conf when the server is on and a disk is in use;
// false when it did not or could not write them whole (so that the daemon is not to run on files left
// from before).
bool create_iserver_cfg();
int start_iserver();
int stop_iserver();
