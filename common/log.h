// Console diagnostics and syslog event lines.
//
// The console is opened and closed for every message so that a message is never lost in a buffer
// when an applet ends or is killed. Two tag forms are in use: the source-file form
// "[start/start_cfg::start_main():42] " and the function form "[ wan_up - 42 ] : ".
#pragma once

#include <string>
#include <string_view>

// Writes one formatted message to /dev/console. `append` opens for appending, else for writing.
void console_printf(bool append, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Like console_printf but only while the marker file /tmp/rc_debug exists.
bool console_debug_enabled();

// "folder/file" of a source path, without the extension: ".../svcmux/start/start_cfg.cpp" ->
// "start/start_cfg".
constexpr std::string_view source_tag(std::string_view file) {
    size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    size_t last = file.rfind('/');
    if (last == std::string_view::npos || last == 0) return file;
    size_t prev = file.rfind('/', last - 1);
    return prev == std::string_view::npos ? file : file.substr(prev + 1);
}

#define LOG_FILE(fmt, ...)                                                                      \
    console_printf(true, "[%.*s::%s():%d] " fmt, static_cast<int>(source_tag(__FILE__).size()), \
                   source_tag(__FILE__).data(), __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define LOG_FUNC(fmt, ...) \
    console_printf(false, "[ %s - %d ] : " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define LOG_DEBUG(fmt, ...)                                                    \
    do {                                                                       \
        if (console_debug_enabled()) LOG_FUNC(fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

// A text from outside as it may reach the console or a log: printable characters only ('?' for any
// other byte, so that a peer's bytes never drive the terminal) and at most `most` of them.
std::string visible(std::string_view text, size_t most = 64);

// A user-visible event at info level: "NN 00[Title] text", e.g. "03 00[Internet connected] IP address: %s".
void syslog_event(const char* format, ...) __attribute__((format(printf, 1, 2)));
