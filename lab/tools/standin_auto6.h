// The lab's IPv6 detection tool: there is no ISP that offers its modes to be probed, so the verdict
// is the one a scenario asks for.
#pragma once

// ipv6_wizard -m TYPE [-f 1]: leaves the first word of /lab/state/ipv6_wizard ("none" when the file
// is missing) in /tmp/ipv6_wizard.out, and a copy of /lab/state/ip6_6rd_ce.conf, when there is one,
// in /tmp/ip6_6rd_ce.conf (the 6rd parameters the board's tool stores with a 6rd verdict).
int run_ipv6_wizard(int argc, char** argv);
