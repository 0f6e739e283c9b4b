/*
 * Keeps the rules of all owners in one runtime value, a line "owner rule" for each. Keeping and
 * forgetting check their input, take the lock, read the whole record and write it back with the
 * owner's lines exchanged. write_kept_rules only reads and takes no lock itself, so it relies on
 * the run that calls it holding the lock.
 */
#include "svcmux/firewall/fw_kept.h"

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/firewall/firewall.h"

namespace fw {
namespace {

constexpr std::string_view kLockFile = "/var/lock/firewall_lock";
constexpr size_t kMostRuleText = 1004;

// A blank in an owner would move the place where kept_rules splits the line, since the first blank
// ends the owner.
bool plain_word(std::string_view word) {
    if (word.empty() || word.size() > 32) return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The shell sees nothing in a rule text but words of an iptables command line.
bool plain_rule(std::string_view rule) {
    if (rule.empty() || rule.size() > kMostRuleText) return false;
    // Newline is not in the set either: it would break the record line in two and start a new
    // command in the script.
    for (char c : rule)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view(" ._:/,!+=-").find(c) != std::string_view::npos))
            return false;
    return true;
}

struct kept_rule {
    std::string owner;
    std::string rule;
};

// The recorded rules. The record is written only through fw_keep_rules; a line of another form is
// not ours and is dropped.
std::vector<kept_rule> kept_rules() {
    const std::string record = store::rt("firewall", "kept_", 1);
    std::vector<kept_rule> out;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos) end = record.size();
        const std::string_view line(record.data() + start, end - start);
        const size_t blank = line.find(' ');
        // The line is checked again on reading, not only when it is kept. "igmp -I INPUT -j
        // ACCEPT" splits at the blank at index 4 into "igmp" and the rest.
        if (blank != std::string_view::npos && plain_word(line.substr(0, blank)) &&
            plain_rule(line.substr(blank + 1)))
            out.push_back({std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))});
        start = end + 1;
    }
    return out;
}

// The record with the owner's rules replaced.
int record_rules(std::string_view owner, const std::vector<std::string>& rules) {
    // The owner's new rules go to the end, so replacing the first of two owners puts it last.
    // Rules that insert with -I then land above those written before them.
    std::string record;
    for (const kept_rule& kept : kept_rules())
        if (kept.owner != owner) record += kept.owner + " " + kept.rule + "\n";
    for (const std::string& rule : rules) record += std::string(owner) + " " + rule + "\n";
    return store::rt_set("firewall", "kept_", 1, record);
}

}  // namespace

file_lock run_lock() {
    file_lock lock{std::string(kLockFile)};
    if (!lock.held()) LOG_FUNC("firewall: cannot take %s, running unserialised\n", kLockFile.data());
    return lock;
}

void write_kept_rules() {
    for (const kept_rule& kept : kept_rules()) fw_rule("%s", kept.rule.c_str());
}

}  // namespace fw

int fw_keep_rules(std::string_view owner, const std::vector<std::string>& rules) {
    if (!fw::plain_word(owner)) return -1;
    // Every text is checked before the record is touched, so one refused rule leaves the owner's
    // earlier rules as they were.
    for (const std::string& rule : rules) {
        if (!fw::plain_rule(rule)) {
            LOG_FUNC("firewall: rule of %.*s \"%s\" refused\n", static_cast<int>(owner.size()), owner.data(),
                     visible(rule).c_str());
            return -1;
        }
    }
    const file_lock lock = fw::run_lock();
    return fw::record_rules(owner, rules);
}

int fw_forget_rules(std::string_view owner) {
    if (!fw::plain_word(owner)) return -1;
    const file_lock lock = fw::run_lock();
    // With an empty list the owner's lines are left out and nothing is appended.
    return fw::record_rules(owner, {});
}
