// Notices to the switches of the platform's kernel modules (the /proc entries of the vendor table).
#pragma once

#include <string_view>

#include "platform/vendor/vendor_files.h"

// Writes the notice into the entry directly, never through a shell: the text and a newline in one
// write, as "/bin/echo TEXT > FILE" hands it to the module. Where /etc/vendor_files points the entry at
// an ordinary file (the lab), the file keeps every notice, one a line. 0 when written whole; -1 when
// the entry is missing or refuses the write, or when the text is not one line of printable characters
// (a value with a line break in it would reach the module as a notice of its own).
int vendor_proc_write(vendor_file file, std::string_view text);
