/*
 * Looks up one configuration key and leaves the parsing to get_vlan_group, null meaning no key.
 */
#include "platform/untag/untag_group.h"

#include <optional>
#include <string>

#include "platform/store/store.h"

extern "C" int get_untag_group(vlan_group* groups) {
    std::optional<std::string> text = store::cfg_get("vlan_untag_group");
    return get_vlan_group(text ? text->c_str() : nullptr, groups);
}
