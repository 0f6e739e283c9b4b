// Small helpers the stand-ins share.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

// A text as one double-quoted string of the configuration files the stand-ins write for Debian's
// programs (curl's, lighttpd's): a quote or a backslash in it is escaped by a backslash.
inline std::string double_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Runs a program without a shell (words[0] is its path) with `input` on its standard input and,
// when `output` is given, its standard output read into it; its exit status, -1 when it did not
// exit normally.
inline int run_program(const std::vector<std::string>& words, const std::string& input = "",
                       std::string* output = nullptr) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ssize_t written = ::write(in[1], input.data(), input.size());
    (void)written;
    ::close(in[1]);
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        if (output) output->append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
