// The system log daemon: its configuration file /etc/syslog.conf (mail alerts, event masks, time
// zone, remote log host), its start, reload and stop, and the firmware version logged once a boot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Writes /etc/syslog.conf afresh, 0600 (it holds the mail password); -1 when it cannot be written.
int create_syslog();
// Rewrites the configuration and makes the daemon read it: SIGUSR2 to a running one, else a start.
int reload_syslog();
// Writes the configuration, starts the daemon and logs the firmware version once a boot.
int start_syslog();
int stop_syslog();
void syslogd_launch();

namespace syslogd {

// What /etc/syslog.conf says, in its order. Texts are line-safe (a refused one is empty).
struct settings {
    std::string mail_enable;
    std::string mail_enable_auth;
    std::string mail_notify;
    std::string mail_logfull;
    std::string mail_server;
    std::string mail_recipient;
    std::string mail_login;
    std::string mail_password;
    std::string product_name;
    uint32_t mail_event = 0;
    uint32_t mail_minor = 0;
    std::string time_zone;
    std::string time_daylight;
    std::optional<std::string> log_remote_ip;  // no line without one
    uint32_t log_event = 0;
    uint32_t log_minor = 0;
};

// The settings from the configuration store; values with a line break or control byte are refused
// on the console (the key named, a secret's value never shown) and written empty.
settings read_settings();
std::string conf_text(const settings& s);

}  // namespace syslogd
