// The explicit DNS hijack (after an automatic LAN re-address, or while the OpenVPN hijack is set): the
// relay of group 1 answers every name with the router, the LAN's DNS and HTTP go to the router, and
// the marker /tmp/blank_state.out keeps rc_dnrd from undoing it until the hijack stops.
#pragma once

int start_dnshj();
int stop_dnshj();
