// The id lists of the WAN manager (comma-separated decimal WAN numbers in the runtime store section
// "wan", index 1: the running connections and the users of each layer-2 interface) and the locks that
// keep concurrent rc_wan runs from losing entries or starting one WAN twice.
#pragma once

#include <string>
#include <string_view>

#include "common/file_lock.h"

namespace wan {

// The list with id appended, unless an entry already has its value (entries compare as integers).
std::string id_list_added(std::string_view list, int id);
// The list without any entry of the id's value, the others in their order.
std::string id_list_removed(std::string_view list, int id);

// Adds id to (removes it from) the list held in runtime key `name`, read and written back under the
// lists' lock. An empty list stays as it is on removal.
void rt_list_add(std::string_view name, int id);
void rt_list_del(std::string_view name, int id);

// rc_wan runs at once from the link monitor, the client scripts, cron and the web interface: one lock
// guards every read-change-write of the lists, and the WANs' lock is held across every action that
// changes a WAN. That one is a single lock for all WANs, shared with the applets an action runs: a WAN
// action runs applets that run rc_wan again, for the same WAN or another (an up of WAN 2 whose address
// check restarts WAN 1), and one lock per WAN would have such a chain and a concurrent run each wait
// for the other.
file_lock lists_lock();
file_lock wan_lock();

}  // namespace wan

// The WAN manager's names for the list operations: l2if_ins_* on a layer-2 interface's list key,
// wancon_ins_* on the connection lists by letter ('T' total, 'P' PPP, 'E' dhcpc/ip, any other the
// bridge and IPoA list).
void l2if_ins_add(std::string_view key, int id);
void l2if_ins_del(std::string_view key, int id);
void wancon_ins_add(int id, char letter);
void wancon_ins_del(int id, char letter);
