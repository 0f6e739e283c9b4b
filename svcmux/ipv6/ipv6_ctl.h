// IPv6 as a whole: the kernel's switches, router solicitation, the running mode in the volatile store
// and the WAN and LAN sides the mode starts; and the stop that takes it all down.
#pragma once

int start_ipv6();
int stop_ipv6();
