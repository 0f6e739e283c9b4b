// Process searches over the kernel's /proc, read afresh on every call.
#pragma once

#include <sys/types.h>

#include <string_view>

// 1 when the command line of some process, up to its first control character (so the program path
// alone), contains the pattern; else 0, also when /proc cannot be read.
int process_exist(std::string_view pattern);

// The id of the first process whose command name (/proc/<pid>/comm) contains the pattern, else 0.
pid_t find_pid_by_comm_name(std::string_view pattern);

// The id of a process named exactly `name` (its /proc/<pid>/comm) that has not exited, else 0.
pid_t find_live_process(std::string_view name);

// Whether process `pid` (above 0) exists and has not exited: a zombie has.
bool process_live(pid_t pid);

// Whether process `pid` (above 0) is running the program `name`: the last part of its /proc/<pid>/cmdline
// program path is `name`. A recorded id may belong to another program once the recorder has exited.
bool process_runs(pid_t pid, std::string_view name);

// The parent of process `pid` as /proc/<pid>/stat shows it; 0 when the process is gone or unreadable.
pid_t parent_of(pid_t pid);

// Whether `pid` is the calling process's parent, or its parent's, and so on up to the first process.
// A program started in the background is no longer a descendant of its starter once the shell that
// started it has ended: it has been handed to the first process.
bool is_ancestor(pid_t pid);
