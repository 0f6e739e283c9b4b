// The traffic meter (rc_traffic_meter): its kernel module, the outside traffic_meter daemon and the
// volume limit.
#pragma once

int start_tm();
// Gives hardware NAT back; the meter's module and daemon stay.
int stop_tm();
void tm_set_limit();
