/*
 * Turns printf-style arguments into one command line in a stack buffer and passes it to the runner
 * behind sys::runner(), or refuses it when it would be cut. The SYSTEM variants share
 * format_command and run_command and return 0 whether the command ran, failed or was refused. The
 * myPipe pair reads output through the same runner and does report failure, as -1.
 */
#include "common/shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "common/sys/sys.h"

namespace {
// The first word of a command: what a refused command is named by, since its arguments may hold a
// password.
std::string_view program_of(std::string_view command) {
    constexpr std::string_view kBlanks = " \t\n";
    size_t start = command.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    command.remove_prefix(start);
    return command.substr(0, command.find_first_of(kBlanks));
}

// The command in `command`, or false (with a console error) when it does not fit.
__attribute__((format(printf, 2, 0))) bool format_command(char (&command)[kSystemMaxCommand + 1],
                                                          const char* format, va_list ap) {
    int len = std::vsnprintf(command, sizeof command, format, ap);
    // vsnprintf returns the length the whole text would have had, so 1023 passes and 1024 is
    // refused although the buffer then holds a cut copy.
    if (len >= 0 && static_cast<size_t>(len) <= kSystemMaxCommand) return true;
    LOG_FILE("command of %d characters is longer than %zu, not run: %s\n", len, kSystemMaxCommand,
             visible(program_of(command)).c_str());
    return false;
}

void run_command(const char* command) {
    sys::runner().run(command);
    sys::usleep(1);
}

}  // namespace

extern "C" int SYSTEM(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vSYSTEM(format, ap);
    va_end(ap);
    return 0;
}

extern "C" int vSYSTEM(const char* format, va_list ap) {
    char command[kSystemMaxCommand + 1];
    if (format_command(command, format, ap)) run_command(command);
    return 0;
}

int echoing::SYSTEM(const char* format, ...) {
    char command[kSystemMaxCommand + 1];
    va_list ap;
    va_start(ap, format);
    bool formatted = format_command(command, format, ap);
    // The result is kept in a variable so that va_end runs before the early return for a refused
    // command.
    va_end(ap);
    if (!formatted) return 0;
    if (std::strstr(command, "check_conn") == nullptr)
        console_printf(true, "\33[32m[SYSTEM]%s\33[0m\n", command);
    run_command(command);
    return 0;
}

extern "C" int myPipe(const char* command, char** out) {
    *out = static_cast<char*>(std::calloc(1, 1));
    if (*out == nullptr) return -1;
    std::string text;
    if (sys::runner().read(command, text) != 0) return -1;
    char* grown = static_cast<char*>(std::realloc(*out, text.size() + 1));
    // A failed realloc leaves the old block allocated, so it is freed here before the pointer is
    // cleared.
    if (grown == nullptr) {
        std::free(*out);
        *out = nullptr;
        return -1;
    }
    // The extra byte carries the closing zero of c_str().
    std::memcpy(grown, text.c_str(), text.size() + 1);
    *out = grown;
    return 0;
}

int myPipe(const std::string& command, std::string& out) {
    out.clear();
    return sys::runner().read(command, out) != 0 ? -1 : 0;
}
