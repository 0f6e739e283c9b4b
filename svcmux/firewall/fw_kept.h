// Rules that other modules insert into nat or filter themselves (the DNS relay and hijack, the IGMP
// openings) are lost when a run of the firewall flushes those tables. Such a module records its rules
// here when it inserts them and forgets them when it removes them; every run that flushes adds the
// recorded rules again at the end of its script. Records and runs share the firewall's lock, so a
// rule is never inserted between a run's reading of the record and its flush.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/file_lock.h"

// Records the owner's rule texts (as for iptables, without the program name), replacing the ones it
// recorded before. -1, nothing recorded, for an owner that is not a plain word or a text that is not
// plain rule words (letters, digits, blanks and . _ : / , ! + = -).
int fw_keep_rules(std::string_view owner, const std::vector<std::string>& rules);
// Forgets the owner's rules.
int fw_forget_rules(std::string_view owner);

namespace fw {

// Writes the recorded rules of every owner into the script (run by runs that flush).
void write_kept_rules();

// The firewall's lock, held for the life of the object: one run, or one change of the kept rules, at a
// time.
file_lock run_lock();

}  // namespace fw
