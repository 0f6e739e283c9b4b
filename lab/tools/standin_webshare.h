// The lab's web server of the USB shares (usb_httpd): Debian's mini_httpd has no access table, so
// Debian's lighttpd serves in its place from a configuration translated from the instance's command
// line and the access table the system writes, /etc/usb_httpd.conf. The table is read when the
// server starts; the system restarts the server when the table changes (the "reconfig" event).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin_webshare {

using note_fn = std::function<void(const std::string&)>;

// What mini_httpd's command line asks: -p PORT, -d DIR, -S with -E PEM, -r REALM, -c PATTERN.
struct options {
    std::string port = "80";
    std::string root = ".";
    bool tls = false;
    std::string certificate;
    std::string realm;
    bool cgi = false;
};
options parse_options(int argc, char** argv);

// lighttpd's configuration: the web root as the command line says; each table line
// "shares/L/FOLDER/\tREAD\tWRITE" gives the URL prefix /shares/L/FOLDER/ the folder
// /mnt/shares/L/FOLDER/ with its read word: "nobody" for everyone, "admin" for the account of
// /etc/htpasswd, anything else for no one; the longest listed prefix decides, and what no line lists
// under /shares/ is refused. nullopt (with the reason told to `note`) for a line of another form.
std::optional<std::string> lighttpd_conf(const options& opts, const std::string& table, const note_fn& note);

// usb_httpd's arguments: writes the configuration to /var/run/NAME.lighttpd.conf and returns the
// arguments lighttpd serves with; nullopt when the table is refused.
std::optional<std::vector<std::string>> usb_httpd_arguments(const std::string& name, int argc, char** argv,
                                                            const note_fn& note);

}  // namespace standin_webshare
