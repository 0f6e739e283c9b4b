#include "svcmux/firewall/fw_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "common/sys/sys.h"
#include "svcmux/firewall/firewall.h"

namespace fw {
namespace {

FILE* script = nullptr;
bool script_flushes = false;
// False from the first line that did not reach the file (a full /tmp): a cut script is never run.
bool script_whole = true;

// The line buffer: the 19-character prefix and at most 1004 characters of rule text.
constexpr size_t kLineSize = 1024;
constexpr size_t kMostRuleText = 1004;

}  // namespace

bool open_script() {
    // The shell runs the file as root: a file left at the name by anyone else is never written into
    // or run, and ours is made exclusively, readable by us only.
    script_flushes = false;
    script_whole = true;
    sys::unlink(kRuleScript);
    int fd = sys::open(kRuleScript, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    script = ::fdopen(fd, "w");
    if (script == nullptr) ::close(fd);
    return script != nullptr;
}

bool close_script() {
    if (script == nullptr) return false;
    if (std::fclose(script) != 0) script_whole = false;
    script = nullptr;
    return script_whole;
}

void note_flush() {
    script_flushes = true;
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

}  // namespace fw

int fw_rule(const char* format, ...) {
    if (fw::script == nullptr) return -1;
    char rule[fw::kMostRuleText + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(rule, sizeof rule, format, ap);
    va_end(ap);
    if (std::fprintf(fw::script, "/usr/sbin/iptables %s\n", rule) < 0 || std::fflush(fw::script) != 0) {
        fw::script_whole = false;
        return -1;
    }
    return 0;
}
