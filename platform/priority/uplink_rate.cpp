/*
 * Answers the rate from the file the vendor table names, ignoring both arguments; a missing,
 * empty, non-numeric or out-of-range value gives 0.
 */
#include "platform/priority/uplink_rate.h"

#include <optional>
#include <string>

#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

extern "C" int get_actual_up_rate(int, int) {
    const std::string file = vendor_path(vendor_file::actual_up_rate);
    if (file.empty()) return 0;
    std::string text = sys::read_file(file).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return static_cast<int>(check_int(text, 0, 10'000'000).value_or(0));
}
