// The lab's DHCPv6 daemons: Debian's wide-dhcpv6 client and server, run from a translated copy of
// the board's configuration where Debian's syntax differs. The board's files stay as written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin_ipv6 {

using note_fn = std::function<void(const std::string&)>;

// dhcp6c [-c FILE] [-i] IF (also as dhcp6c_infoonly): the arguments Debian's client runs with. The
// copy of FILE says "ifid <decimal>" where the board's says "if-id X:X:X:X", and the information-only
// instance's copy names the event script (Debian's client runs none otherwise); the identity file
// /var/dhcp6c_duid is copied to where Debian's client reads it; each instance has its own pid file.
std::vector<std::string> dhcp6c_arguments(const std::string& instance, int argc, char** argv,
                                          const note_fn& note);
// dhcp6s -c FILE IF: the arguments Debian's server runs with. The copy of FILE gives each
// "pool NAME { prefix P/L ...; };" as the range P::1000 to P::1fff, the only pool form Debian knows.
std::vector<std::string> dhcp6s_arguments(int argc, char** argv, const note_fn& note);

// totd -6 -no4 -c FILE: the arguments of Debian's dnsmasq in its place, IPv6 only: it answers on
// the router's IPv6 addresses, link-local ones included (as they are when it starts), forwards to the
// file's "forwarder A port P" servers and gives each "dnshj NAME ADDRESS" line as an address record.
// It detaches, as totd does. A line of another form is told to `note`.
std::vector<std::string> totd_arguments(int argc, char** argv, const note_fn& note);
// naptd: its configuration file's bytes as lower-case hexadecimal pairs separated by blanks.
std::string hex_bytes(const std::string& data);

// The translations themselves, line by line; each changed line is told to `note`.
std::string translate_client_conf(const std::string& text, bool add_script, const note_fn& note);
std::string translate_server_conf(const std::string& text, const note_fn& note);

}  // namespace standin_ipv6
