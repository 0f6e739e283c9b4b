// The library's own helpers around the driver's WSC state.
#pragma once

#include <string>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace wlhelp {

// A key of the volatile store; "" when absent.
std::string volatile_get(const char* key);

}  // namespace wlhelp
