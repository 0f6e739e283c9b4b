/*
 * Keeps the undo records in two layers: a map with the changes of this run, which reads consult
 * first, and the store behind it. A change enters the map at once and also becomes a printf line
 * of the script, which appends it to the journal when the shell gets there. Settling then parses
 * the journal into the store, or copies the map there directly when no script is run.
 */
#include "svcmux/firewall/fw_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/store.h"
#include "svcmux/firewall/fw_script.h"

namespace fw {
namespace {

using record_key = std::pair<std::string, int>;
std::map<record_key, std::string> run_records;

constexpr size_t kMostName = 32;

bool record_name(std::string_view name) {
    if (name.empty() || name.size() > kMostName) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// An empty value and "0" are the two that name no rule; the answer tells note_line which kind of
// change it is placing.
bool names_rules(std::string_view value) {
    return !value.empty() && value != "0";
}

// One journal line "name index value": the name and index as the families give them, the value as
// it came (record values are built from checked values: one line).
void settle_line(std::string_view line) {
    // The value is all that follows the second blank and may be empty: "masq_ 1 " gives the name
    // "masq_", index 1 and an empty value, which forgets the record.
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view name = line.substr(0, first);
    const auto index = check_int(line.substr(first + 1, second - first - 1), 0, 1 << 16);
    if (!record_name(name) || !index) {
        LOG_FUNC("firewall: journal line \"%s\" refused\n", visible(line.substr(0, 64)).c_str());
        return;
    }
    store::rt_set("firewall", name, static_cast<int>(*index), line.substr(second + 1));
}

}  // namespace

std::string record_of(std::string_view name, int index) {
    const auto found = run_records.find({std::string(name), index});
    if (found != run_records.end()) return found->second;
    return store::rt("firewall", name, index);
}

int record_int(std::string_view name, int index) {
    return store::to_int(record_of(name, index));
}

void set_record(std::string_view name, int index, std::string_view value) {
    // A refused change touches neither the map nor the script, so the earlier value stands.
    if (!record_name(name) || !check_line(value)) {
        LOG_FUNC("firewall: record %.*s refused\n", static_cast<int>(name.size()), name.data());
        return;
    }
    run_records[{std::string(name), index}] = std::string(value);
    const std::string note = std::string(name) + " " + std::to_string(index) + " " + std::string(value);
    // Quoting keeps the note one argument, and "%s" keeps a percent sign in it literal. Notes are
    // appended, so the last one for a record wins when settled.
    note_line("printf '%s\\n' " + shell_quote(note) + " >>" + kRecordJournal, names_rules(value));
}

void set_record_int(std::string_view name, int index, int value) {
    set_record(name, index, std::to_string(value));
}

void begin_records() {
    run_records.clear();
}

bool begin_journal() {
    sys::unlink(kRecordJournal);
    // With O_EXCL the open fails if anything is still at the name, such as a directory that unlink
    // could not remove.
    const int fd = sys::open(kRecordJournal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void settle_journal() {
    struct stat st {};
    if (sys::lstat(kRecordJournal, &st) != 0) return;
    if (!is_trusted_file(kRecordJournal)) {
        LOG_FUNC("firewall: %s is not a regular file of ours closed to others, removed unread\n",
                 kRecordJournal);
        sys::unlink(kRecordJournal);
        return;
    }
    const std::string journal = sys::read_file(kRecordJournal).value_or("");
    // Text after the last newline is never passed on, which drops a line cut short by a kill.
    for (size_t start = 0, nl; (nl = journal.find('\n', start)) != std::string::npos; start = nl + 1)
        settle_line(std::string_view(journal).substr(start, nl - start));
    sys::unlink(kRecordJournal);
}

void settle_run_records() {
    for (const auto& [key, value] : run_records) store::rt_set("firewall", key.first, key.second, value);
}

}  // namespace fw
