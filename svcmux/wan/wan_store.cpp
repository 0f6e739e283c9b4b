/*
 * Wraps the store's C calls in std::string, with configuration reads and the runtime keys of
 * section "wan" kept in separate functions.
 */
#include "svcmux/wan/wan_store.h"

#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/wan/wan_record.h"

namespace {
std::string take(char* heap) {
    // An absent key and an empty one look the same to callers from here on.
    return store::taken(heap).value_or("");
}
}  // namespace

std::string cfg(const std::string& key, int n) {
    return take(nvram_safe_get_n(key.c_str(), n));
}
std::string cfg_plain(const char* key) {
    return take(nvram_get(key));
}
int cfg_int(const std::string& key, int n) {
    // The temporary string lives until decimal_value returns.
    return decimal_value(cfg(key, n).c_str());
}

std::string rt(const char* name, int n) {
    return take(nv_get("wan", name, n));
}
int rt_int(const char* name, int n) {
    return nv_get_int("wan", name, n);
}
void rt_set(const char* name, int n, const std::string& value) {
    nv_set("wan", name, n, value.c_str());
}
void rt_set_int(const char* name, int n, long value) {
    nv_setFX("wan", name, n, "%ld", value);
}
