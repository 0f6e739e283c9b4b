// The debug console's enabling daemon, telnetenabled.
#pragma once

// Outside access-point and WDS-repeater mode: restarts the daemon with the LAN address, the LAN
// MAC and the admin credentials. The password reaches it as an argument (its interface) but is
// never shown: not on the console, not in the command log. An address that is not one, or a user name
// or password the daemon would take for an option, is refused on the console and no daemon started.
int start_tlnconsoleblock();
int stop_tlnconsoleblock();
