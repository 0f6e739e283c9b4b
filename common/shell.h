// The shell runner and the pipe reader every program of the system runs its commands through.
#pragma once

#include <cstdarg>
#include <string>

extern "C" {
// Formats the command into 1024 bytes and runs it with /bin/sh, waiting for the shell; always 0.
// A command that does not fit is refused with a console error and not run: a cut command could lose
// its trailing "&" or its redirection. The error names the program only, never its arguments.
int SYSTEM(const char* format, ...) __attribute__((format(printf, 1, 2)));
// SYSTEM for callers that pass on their own argument list.
int vSYSTEM(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

// Runs the command and stores its whole standard output in *out as one heap string that the caller
// frees (also after a failure, when it is ""). 0 on success, -1 when the command cannot be started
// or memory runs out (then *out may be NULL).
int myPipe(const char* command, char** out);
}

// The runner of the updaters and the speed-test wrappers: SYSTEM that first appends the command to
// the console as "\33[32m[SYSTEM]<command>\33[0m", except a command naming "check_conn".
namespace echoing {
int SYSTEM(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

// The same pipe reader for C++ callers.
int myPipe(const std::string& command, std::string& out);

// Most commands that fit the runner's buffer: 1023 characters.
inline constexpr size_t kSystemMaxCommand = 1023;
