// What root may trust in folders where anyone can make names (/tmp): a file or folder root runs,
// writes into or takes as a signal is one of its own that no one else can write. lstat throughout,
// so a link is never taken for what it points at.
#pragma once

#include <sys/types.h>

#include <string_view>

// Whether a file that root is to run or trust (an undo script another run left in /tmp, where anyone
// may create files) is a regular file of ours that no one else can write.
bool is_trusted_file(std::string_view device_path);

// Whether a folder whose programs root is to run (a download's unpacked files) is a folder of ours
// that no one else can write, so that nothing in it can be swapped between a check and its use.
bool is_trusted_dir(std::string_view device_path);

// Makes the path a folder of ours of the mode: one that already is stays with what it holds; anything
// else there (a link, a file, another user's folder or one others can write) is removed with a
// console line and the folder made afresh. False, with a console line, when it could not be made.
bool own_folder(std::string_view device_path, mode_t mode);

// Whether a regular file of ours that no one else can write stands at the path (a marker root acts
// on, a file about to be replaced); anything else there is removed with a console line, unread.
bool trusted_file_else_removed(std::string_view device_path);

// Removes what stands at the path and creates an empty file of ours of the mode, exclusively and
// never through a link, for a program to write into; false when it could not.
bool make_private_file(std::string_view device_path, mode_t mode = 0600);

// Makes the path a file of ours that no one else can write, for a command of ours to write into
// (a marker, a copy another program reads): one that already is stays with what it holds; anything
// else there is removed with a console line and an empty file of the mode made. False when it
// could not be made.
bool own_file(std::string_view device_path, mode_t mode);
