// The undo records of the rule families (runtime section "firewall"), kept so that they name every
// rule the kernel may hold whenever a run is killed. A run's changes are seen by the run at once but
// reach the store only as its script reaches them: the script notes each change in the journal
// /tmp/rule_records at its place (a record that names rules before the rules are added, a forgotten
// one after its rules are deleted), and the journal is settled into the store after the script, or
// by the next run when this one was killed.
#pragma once

#include <string>
#include <string_view>

namespace fw {

inline constexpr const char* kRecordJournal = "/tmp/rule_records";

// The record as this run sees it: its own change, else the store's value.
std::string record_of(std::string_view name, int index);
int record_int(std::string_view name, int index);
// Changes the record for this run and notes the change in the script. An empty value (or 0) forgets
// what the record named.
void set_record(std::string_view name, int index, std::string_view value);
void set_record_int(std::string_view name, int index, int value);

// A new run: no changes of its own yet.
void begin_records();
// Makes the journal afresh (a file of ours: anything at the name is removed first) for the script to
// note into; false when it cannot be made.
bool begin_journal();
// Writes into the store the changes the journal holds, whole lines only, and removes the journal. A
// journal that is not a regular file of ours closed to others is removed unread.
void settle_journal();
// Writes this run's changes into the store (a run whose script is not run: "save").
void settle_run_records();

}  // namespace fw
