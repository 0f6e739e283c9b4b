// The lab's PPP side: this kernel has no PPP, so pppd is a stand-in on a TUN device named
// ppp<unit> and start_ppp is the board's starter loop.
#pragma once

// pppd: reads the options (and the files named by "file") as pppd parses them, refuses what pppd
// would, then brings ppp<unit> up with a lab address and runs /etc/ppp/ip-up; ip-down on TERM. With
// "-ip" (IPv6 only) ppp<unit> gets link-local addresses and the scripts are ipv6-up and ipv6-down.
// Signal 50 (the link monitor's cable back) is noted in its log; the link stays.
int run_pppd(int argc, char** argv);
// start_ppp N: runs WAN N's stored pppd line through one shell pass, again whenever pppd ends.
int run_ppp_starter(int argc, char** argv);
// openl2tpd -f -D: checks /etc/openl2tpd.conf (owner-only, the three commands and their settings) and
// acts as the link: the session's pppd, under the plain name pppd, with /etc/ppp/options.
int run_openl2tpd(int argc, char** argv);
