/*
 * Splits a list into entries, compares them as integers and rebuilds the text; the rt_list
 * functions wrap that in a locked read and write of one runtime key. The global functions at the
 * end add or remove through these, the wancon pair after turning its letter into a key.
 */
#include "svcmux/wan/wan_lists.h"

#include <vector>

#include "common/sys/sys.h"
#include "platform/store/store.h"

namespace wan {
namespace {

constexpr std::string_view kLockDir = "/var/lock/rc_wan";

// The entries are views into the caller's text, so that text must outlive them. "1,,3" gives three
// entries, the middle one empty.
std::vector<std::string_view> entries_of(std::string_view list) {
    std::vector<std::string_view> entries;
    if (list.empty()) return entries;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // After the last comma the count is huge, and substr cuts it to what is left.
        entries.push_back(list.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return entries;
}

const char* list_of_letter(char letter) {
    switch (letter) {
        case 'T':
            return "wancon_totalins_";
        case 'P':
            return "wancon_pppins_";
        case 'E':
            return "wancon_ipins_";
        default:
            return "wancon_brins_";
    }
}

}  // namespace

std::string id_list_added(std::string_view list, int id) {
    // A duplicate returns the list unchanged; otherwise "1,3" with 2 becomes "1,3,2".
    for (std::string_view entry : entries_of(list))
        if (store::to_int(entry) == id) return std::string(list);
    std::string added(list);
    if (!added.empty()) added += ',';
    return added + std::to_string(id);
}

std::string id_list_removed(std::string_view list, int id) {
    std::string kept;
    for (std::string_view entry : entries_of(list)) {
        if (store::to_int(entry) == id) continue;
        if (!kept.empty()) kept += ',';
        kept += entry;
    }
    return kept;
}

void rt_list_add(std::string_view name, int id) {
    // Taken before the read and held to the end, or two runs could write back the same old list.
    const file_lock guard = lists_lock();
    store::rt_set("wan", name, 1, id_list_added(store::rt("wan", name, 1), id));
}

void rt_list_del(std::string_view name, int id) {
    const file_lock guard = lists_lock();
    const std::string list = store::rt("wan", name, 1);
    if (list.empty()) return;
    store::rt_set("wan", name, 1, id_list_removed(list, id));
}

file_lock lists_lock() {
    return file_lock(std::string(kLockDir) + "/lists");
}

// A separate file from the lists' lock, so a list can change while this one is held, as in a
// reset.
file_lock wan_lock() {
    return file_lock(std::string(kLockDir) + "/wans", file_lock::sharing::descendants);
}

}  // namespace wan

void l2if_ins_add(std::string_view key, int id) {
    wan::rt_list_add(key, id);
}

void l2if_ins_del(std::string_view key, int id) {
    wan::rt_list_del(key, id);
}

void wancon_ins_add(int id, char letter) {
    wan::rt_list_add(wan::list_of_letter(letter), id);
}

void wancon_ins_del(int id, char letter) {
    wan::rt_list_del(wan::list_of_letter(letter), id);
}
