// Any bytes as a stored list: joining the records and fields again gives back the list (less a
// closing record separator), and no piece holds a separator it was split by.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view list(reinterpret_cast<const char*>(data), size);
    std::string joined;
    auto records = store::config_list_records(list);
    for (size_t r = 0; r < records.size(); ++r) {
        if (r > 0) joined += store::kRecordSeparator;
        if (records[r].find(store::kRecordSeparator) != std::string_view::npos) std::abort();
        auto fields = store::config_list_fields(records[r]);
        for (size_t f = 0; f < fields.size(); ++f) {
            if (f > 0) joined += store::kFieldSeparator;
            if (fields[f].find(store::kFieldSeparator) != std::string_view::npos) std::abort();
            joined += fields[f];
        }
    }
    std::string_view expected = list;
    if (!expected.empty() && expected.back() == store::kRecordSeparator) expected.remove_suffix(1);
    if (joined != expected) std::abort();
    return 0;
}
