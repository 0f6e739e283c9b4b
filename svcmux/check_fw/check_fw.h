// The background check for a newer firmware on the update service.
#pragma once

#include <optional>
#include <string>

#include "platform/wanstate/wan_state.h"

// Forks; the parent returns 0 at once and the child makes the check (the caller's process makes it
// when there is no child).
int check_fw_start();
// The WAN interface's address while the WAN port has link and the WAN is up; none for the address
// of a PPP link that has not dialled yet.
std::optional<std::string> wan_ip_usable();

namespace check_fw {

// The check itself: with a usable WAN, records the time, fetches the update-information document
// and sets `find_new_version`.
void check_for_new_firmware();

}  // namespace check_fw
