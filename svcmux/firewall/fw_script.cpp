#include "svcmux/firewall/fw_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>

#include "common/sys/sys.h"
#include "svcmux/firewall/firewall.h"

namespace fw {
namespace {

FILE* script = nullptr;
bool script_flushes = false;
// The lines of the run, written whole when the script is closed. A note of a record that names rules
// goes in before the rule lines written since the last note of a forgotten record, so that the record
// names the rules before the shell adds them; a note of a forgotten record goes at the end, after the
// deletions it describes.
std::vector<std::string> lines;
size_t naming_notes_at = 0;
// The texts each chain was last rebuilt with in this run.
std::map<std::string, rules, std::less<>> rebuilt;

// The line buffer: the 19-character prefix and at most 1004 characters of rule text.
constexpr size_t kLineSize = 1024;
constexpr size_t kMostRuleText = 1004;

}  // namespace

bool open_script() {
    // The shell runs the file as root: a file left at the name by anyone else is never written into
    // or run, and ours is made exclusively, readable by us only.
    script_flushes = false;
    sys::unlink(kRuleScript);
    int fd = sys::open(kRuleScript, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    script = ::fdopen(fd, "w");
    if (script == nullptr) ::close(fd);
    lines.clear();
    naming_notes_at = 0;
    rebuilt.clear();
    return script != nullptr;
}

bool close_script() {
    if (script == nullptr) return false;
    bool whole = true;
    for (const std::string& line : lines) whole = std::fprintf(script, "%s\n", line.c_str()) >= 0 && whole;
    whole = std::fclose(script) == 0 && whole;
    script = nullptr;
    return whole;
}

void note_line(std::string line, bool names_rules) {
    if (script == nullptr) return;
    if (names_rules) {
        lines.insert(lines.begin() + static_cast<long>(naming_notes_at++), std::move(line));
        return;
    }
    lines.push_back(std::move(line));
    naming_notes_at = lines.size();
}

void note_flush() {
    script_flushes = true;
    rebuilt.clear();
}

bool flushed() {
    return script_flushes;
}

std::string text(const char* format, ...) {
    char buf[kLineSize];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

void write_rules(const rules& lines) {
    for (const std::string& line : lines) fw_rule("%s", line.c_str());
}

bool rebuild_chain(std::string_view chain, const rules& texts) {
    auto last = rebuilt.find(chain);
    if (last != rebuilt.end() && last->second == texts) return false;
    write_rules(texts);
    rebuilt.insert_or_assign(std::string(chain), texts);
    return true;
}

}  // namespace fw

int fw_rule(const char* format, ...) {
    if (fw::script == nullptr) return -1;
    char rule[fw::kMostRuleText + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(rule, sizeof rule, format, ap);
    va_end(ap);
    fw::lines.push_back(std::string("/usr/sbin/iptables ") + rule);
    return 0;
}
