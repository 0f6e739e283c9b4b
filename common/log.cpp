/*
 * Formats each message completely into a string first, then writes it to the console or hands it
 * to the runner's syslog call.
 */
#include "common/log.h"

#include <syslog.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/sys/sys.h"

namespace {
__attribute__((format(printf, 1, 0))) std::string vformat(const char* format, va_list ap) {
    // Measuring uses up an argument list, so the first pass works on a copy and ap stays fresh for
    // the second.
    va_list copy;
    va_copy(copy, ap);
    int len = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (len <= 0) return {};
    // One byte more for the terminating null that vsnprintf writes; the resize below drops it.
    std::string out(static_cast<size_t>(len) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(len));
    return out;
}
}  // namespace

std::string visible(std::string_view text, size_t most) {
    std::string out;
    // isprint is undefined for most negative values, which bytes from 0x80 up become where char is
    // signed.
    for (char c : text.substr(0, most)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return out;
}

void console_printf(bool append, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    FILE* f = sys::fopen("/dev/console", append ? "a" : "w");
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::fflush(f);
    std::fclose(f);
}

bool console_debug_enabled() {
    return sys::exists("/tmp/rc_debug");
}

void syslog_event(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    sys::runner().syslog(LOG_INFO, text);
}
