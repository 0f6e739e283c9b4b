/*
 * Points sys at the root named in SVCMUX_ROOT; unset or empty changes nothing.
 */
#include "platform/store/tool_root.h"

#include <cstdlib>

#include "common/sys/sys.h"

namespace store {

void use_root_from_environment() {
    const char* root = std::getenv("SVCMUX_ROOT");
    if (root != nullptr && *root != '\0') sys::set_root(root);
}

}  // namespace store
