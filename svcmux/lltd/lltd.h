// The link-layer topology discovery responder lld2 on the LAN bridge.
#pragma once

int start_lltd();
int stop_lltd();
