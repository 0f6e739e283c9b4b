// The front end `rc`: "rc <service> <action> [arguments...]" runs the applet rc_<service> of the
// service controller with the action and its arguments exactly as given.
//
// Every caller is a shell command line (the start sequence, the web interface, cron, client
// scripts), so waiting or not is the caller's choice: "rc debug_mode start&" is backgrounded by the
// shell, and rc itself simply becomes the applet, which keeps its exit status and process name.
#pragma once

namespace rc {

// Service words the applets hand to the front end although no applet serves them; they are
// accepted and nothing runs. ("dhcp6c" runs the IPv6 applet's DHCPv6 client action.)
bool is_ignored_service(const char* service);

// Runs the applet in place of this process. Returns only when nothing could be run: 0 for an
// ignored service word, 1 for a missing service word (usage printed), 255 for a service word that
// names no applet (the status the controller gives an unknown applet name).
int rc_main(int argc, char** argv);

}  // namespace rc
