#include "platform/factory/factory.h"

#include "platform/store/store.h"

extern "C" int region_isRU(void) {
    return store::cfg("factory_region") == "RU" ? 1 : 0;
}
