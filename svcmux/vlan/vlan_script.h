// The text of the VLAN scripts, built from the group records alone so that a test can read it whole.
#pragma once

#include <string>
#include <vector>

#include "libwlhelp/wlhelp.h"

namespace vlan {

enum class form { tagged, untagged };

struct scripts {
    std::string up;
    // The inverse steps in the order they were taken; the down script holds them last first.
    std::vector<std::string> undo;
};

// The set-up of the groups (VLAN_GROUP_MAX records, the list ending at the first invalid one).
// `intranet_hidden` leaves Intranet groups out of the tagged form.
scripts build_scripts(form f, const vlan_group* groups, bool intranet_hidden);
// The down script: the undo steps last first, each followed by an empty line.
std::string down_text(const std::vector<std::string>& undo);

}  // namespace vlan
