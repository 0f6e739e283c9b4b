// Factory data for unit tests: written under the test's scratch root, where the stand-in reads it.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/vendor/vendor_files.h"

namespace factory::testing {

// Replaces the whole factory data ("item=value" lines).
inline void set_items(std::string_view lines) {
    const std::string file = vendor_path(vendor_file::dv_private_data);
    sys::mkdir_p(file.substr(0, file.rfind('/')));
    if (!sys::write_file(file, lines)) throw std::runtime_error("cannot write the factory data");
}

// The factory data of a device of the named region ("RU"); a name the table does not hold gives
// a code no row has.
inline void set_region(std::string_view name) {
    unsigned code = 0xffff;
    for (const region_info* row = region_relateds; row->name != nullptr; ++row)
        if (row->name == name) code = region_code(*row);
    char line[32];
    std::snprintf(line, sizeof line, "region=0x%04x\n", code);
    set_items(line);
}

}  // namespace factory::testing
