#include "platform/factory/factory.h"

#include <cstdlib>
#include <cstring>

#include "platform/store/nvram.h"

namespace {
bool region_is(const char* name) {
    char* region = nvram_get("factory_region");
    bool same = region != nullptr && std::strcmp(region, name) == 0;
    std::free(region);
    return same;
}
}  // namespace

extern "C" int region_isRU(void) {
    return region_is("RU") ? 1 : 0;
}
