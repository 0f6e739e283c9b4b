// The handler of an applet whose module is not in this build yet: it says so on standard error and
// fails. The handlers themselves are made from the applet table by svcmux/CMakeLists.txt.
#pragma once

#include "svcmux/applets.h"

namespace svcmux {
int not_built(const char* applet);
}  // namespace svcmux
