// The stored VLAN/IPTV group list: entries separated by 0x01, each "enable:type:name:vid:pri:ports".
// The list is set from outside the system, so every field is read with a width that fits its record
// field and the caller's array of VLAN_GROUP_MAX records is never written past its end.
#include "platform/vlangroup/vlan_group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/log.h"
#include "platform/store/store.h"

namespace {

constexpr char kEntrySeparator = '\x01';
constexpr size_t kEntryMax = 255;

// Reads one entry into the record; false when it does not yield all six fields. Longer entries are
// cut to kEntryMax bytes, a longer ports word to the 11 characters its field holds; a longer name no
// longer meets the ':' after it and makes the entry malformed.
bool parse_entry(const char* entry, size_t len, vlan_group& group) {
    char text[kEntryMax + 1];
    if (len > kEntryMax) len = kEntryMax;
    std::memcpy(text, entry, len);
    text[len] = '\0';
    return std::sscanf(text, "%c:%d:%31[^:]:%u:%u:%11s", &group.enable, &group.type, group.name, &group.vid,
                       &group.pri, group.ports) == 6;
}

}  // namespace

extern "C" {

int get_vlan_group(const char* text, vlan_group* groups) {
    const char* p = text != nullptr ? text : "";
    int filled = 0;
    while (*p != '\0') {
        if (filled == VLAN_GROUP_MAX) {
            console_printf(true, "more than %d vlan groups, the rest is dropped\n", VLAN_GROUP_MAX);
            break;
        }
        const char* end = std::strchr(p, kEntrySeparator);
        size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        vlan_group& group = groups[filled];
        if (!parse_entry(p, len, group)) {
            console_printf(true, "parse error!\n");
            break;
        }
        console_printf(true, "vlan group %d: enable=%s type=%d name=%s vid=%u pri=%u ports=%s\n", filled + 1,
                       visible({&group.enable, 1}).c_str(), group.type, visible(group.name).c_str(),
                       group.vid, group.pri, visible(group.ports).c_str());
        group.valid = 1;
        ++filled;
        p = end != nullptr ? end + 1 : p + len;
    }
    if (filled < VLAN_GROUP_MAX) groups[filled].valid = 0;
    return 0;
}

int get_tag_group(vlan_group* groups) {
    std::optional<std::string> text = store::cfg_get("vlan_tag_group");
    get_vlan_group(text ? text->c_str() : nullptr, groups);
    return 0;
}

}  // extern "C"
