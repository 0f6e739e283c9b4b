#include "platform/factory/factory.h"

#include <algorithm>
#include <string>

#include "platform/store/store.h"

extern "C" int region_isRU(void) {
    return store::cfg("factory_region") == "RU" ? 1 : 0;
}

extern "C" int region_isGR(void) {
    return store::cfg("factory_region") == "GR" ? 1 : 0;
}

namespace {

int copy_out(const std::string& value, char* buf, int size) {
    if (buf == nullptr || size <= 0) return -1;
    const size_t n = std::min(value.size(), static_cast<size_t>(size - 1));
    value.copy(buf, n);
    buf[n] = '\0';
    return 0;
}

}  // namespace

extern "C" int get_region(char* buf, int size) {
    return copy_out(store::cfg("factory_region"), buf, size);
}

extern "C" int dv_get_sn(char* buf, int size) {
    return copy_out(store::cfg("factory_sn"), buf, size);
}
