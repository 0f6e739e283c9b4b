// The lab's UPnP daemon: Debian's miniupnpd-iptables writes its port mappings with libiptc, into the
// kernel's legacy iptables tables, while the router's firewall is built with iptables over nftables
// (the board's daemon writes the firewall's own chains). The daemon gets legacy MINIUPNPD chains of
// its own, which nothing jumps to, and keeps its mappings in a lease file; beside it, a mirror keeps
// one DNAT rule (nat) and one ACCEPT rule (filter) per mapping of that file in the firewall's
// MINIUPNPD chains, which the firewall's PREROUTING (for the WAN address) and FORWARD chains jump to.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace standin_upnp {

using note_fn = std::function<void(const std::string&)>;

// Makes the daemon's legacy chains, or empties them, and removes its lease file: what the system's
// "rc upnp start" flushes in the firewall's chains is gone there too, so that no mapping of an
// earlier daemon comes back. Removes the daemon's pid file, which the mirror waits for. Returns the
// arguments that give the daemon the lab's configuration file (the lease file's name).
std::vector<std::string> prepare(const note_fn& note);

// Starts the mirror, /lab/bin/upnp_mirror, in a session of its own.
void start_mirror();

// The mirror itself: waits (at most 30 s) for the daemon's pid file, then, every 0.3 s while that
// daemon lives, adds the rules of each mapping that appeared in the lease file and deletes those of
// each one that went from there, telling each to `note`. A lease line of another form (its words
// come from the LAN's clients) is told to `note` and left out.
[[noreturn]] void mirror(const note_fn& note);

}  // namespace standin_upnp
