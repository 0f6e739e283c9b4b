// The lab's FTP server of the USB shares: the board's bftpd is not in Debian, so Debian's proftpd serves
// in its place from a configuration translated from the board's own files, /etc/bftpd.conf and
// /etc/ftpdpassword. Both are read strictly (an unknown line or key, an open brace or quote, an account
// line of another form fails the start), so what the lab shows is what those files mean.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin_ftp {

using note_fn = std::function<void(const std::string&)>;

// What the daemon's command line asks: -L and -W, guests must give the account's password on the LAN
// (the networks of the router's group1) or on the WAN (every other network); -6 the IPv6 instance.
struct options {
    bool lan_password = false;
    bool wan_password = false;
    bool ipv6 = false;
};
options parse_options(int argc, char** argv);

// What proftpd serves with: its configuration and its account file (the password only as a hash).
struct translation {
    std::string proftpd_conf;
    std::string passwd;
};
// The translation of bftpd.conf and the account file; nullopt (with the reason told to `note`) when
// either is not of the form bftpd takes. `lan_networks` are "ADDRESS/BITS" texts.
std::optional<translation> translate(const std::string& bftpd_conf, const std::string& account_file,
                                     const options& opts, const std::vector<std::string>& lan_networks,
                                     const std::string& name, const note_fn& note);

// bftpd [-d] [-L] [-W] [-P N] [-6] (also as bftpd_ipv6): writes the translation to
// /var/run/NAME.proftpd.conf, checks it with `proftpd -t` and returns the arguments proftpd serves
// with; nullopt when the files are refused or the check fails. The IPv6 instance checks the same
// files; the IPv4 instance's proftpd serves the port.
std::optional<std::vector<std::string>> bftpd_arguments(const std::string& name, int argc, char** argv,
                                                        const note_fn& note);

}  // namespace standin_ftp
