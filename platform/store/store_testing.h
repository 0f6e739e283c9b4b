// What the store's own tests read back.
#pragma once

#include <optional>
#include <string>

#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace store::testing {

// The setting's value, or nothing when it is not set.
inline std::optional<std::string> get(const char* key) {
    return store::taken(nvram_get(key));
}

}  // namespace store::testing
