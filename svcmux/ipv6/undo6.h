// The undo files of the IPv6 WAN modes: the commands that take back what a start set up, kept in
// /tmp for the next stop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ipv6 {

// One command of an undo file, formatted as SYSTEM formats its commands.
std::string undo_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the file with the commands, one a line, readable and writable by root alone; false (and a
// console line) when it cannot be written.
bool write_undo_file(std::string_view device_path, const std::vector<std::string>& commands);

// Runs the file with /bin/sh and removes it. Anyone may create files in /tmp, so it runs only when
// it is a regular file of ours that no one else can write; anything else at that name is removed
// unrun. Nothing there: nothing done.
void run_undo_file(std::string_view device_path);

}  // namespace ipv6
