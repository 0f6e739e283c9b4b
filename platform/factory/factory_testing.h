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

// Sets one item ("sn", "QV1234567"), keeping the others.
inline void set_item(std::string_view name, std::string_view value) {
    const std::string prefix = std::string(name) + "=";
    std::string lines;
    std::string old = sys::read_file(vendor_path(vendor_file::dv_private_data)).value_or("");
    for (size_t start = 0; start < old.size();) {
        size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        const std::string line = old.substr(start, end - start);
        if (!line.empty() && !line.starts_with(prefix)) lines += line + "\n";
        start = end + 1;
    }
    set_items(lines + prefix + std::string(value) + "\n");
}

// The factory data of a device of the named region ("RU"); a name the table does not hold gives
// a code no row has.
inline void set_region(std::string_view name) {
    unsigned code = 0xffff;
    for (const region_info* row = region_relateds; row->name != nullptr; ++row)
        if (row->name == name) code = region_code(*row);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", code);
    set_item("region", text);
}

}  // namespace factory::testing
