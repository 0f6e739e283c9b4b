// The LAN-WAN address-conflict check: on a collision the platform moves the LAN and every service
// that depends on the LAN address restarts.
#pragma once

int ip_assign_check();
