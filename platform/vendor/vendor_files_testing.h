// For unit tests that point the table's entries at files after their device was made.
#pragma once

#include "platform/vendor/vendor_files.h"

// The next lookup reads /etc/vendor_files again.
void reread_vendor_files();
