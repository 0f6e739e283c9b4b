// The rule script of one run, and the pieces of text its lines are built from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr const char* kRuleScript = "/tmp/rule";

// Makes /tmp/rule afresh (a file of ours that no one else can write: anything standing at the name
// is removed first) and opens it for fw_rule. false when it cannot be made.
bool open_script();
// Writes the lines of the run and closes the script; false when any of them could not be written (the
// script is then cut).
bool close_script();
// A line of the script that is not a rule: a note of an undo record (see fw_record.h).
void note_line(std::string line, bool names_rules);
// Whether the script of this run flushes the nat and filter tables (fw_init notes it).
void note_flush();
bool flushed();

// printf into a string: the rule texts of the families are built by pure functions from checked values.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
using rules = std::vector<std::string>;
// Writes the rule texts, in order, with fw_rule.
void write_rules(const rules& lines);
// Writes the rule texts that rebuild a chain whole (its flush first), unless this run's script last
// rebuilt the chain with the very same texts and nothing flushed it since: the chain would end as it
// is. true when they were written.
bool rebuild_chain(std::string_view chain, const rules& lines);

}  // namespace fw
