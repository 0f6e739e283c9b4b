// The writers of per-instance configuration keys. The key rule itself (indexed_key) belongs to the
// store, so reads and writes of one setting always name the same key.
#include "libwlhelp/wlhelp.h"

#include "platform/store/nvram.h"

extern "C" {

int nvram_set_n(const char* key, int n, const char* value) {
    return nvram_set_idx_n(key, 0, n, value);
}

int nvram_set_idx_n(const char* key, int band, int n, const char* value) {
    char name[32];
    return nvram_set(indexed_key(name, key, band, n), value);
}

int nvram_set_dual_band(const char* key, int n, const char* value) {
    if (key == nullptr) return -1;
    nvram_set_idx_n(key, 0, n, value);
    nvram_set_idx_n(key, 1, n, value);
    return 0;
}

}  // extern "C"
