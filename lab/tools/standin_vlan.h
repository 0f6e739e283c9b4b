// The board's LAN switch and its bridge-control module as VLAN bridging meets them in the lab.
//
// The switch tool and config-vlan.sh keep a table file of the switch's state (the last value written
// to each register, the VLAN entries by VID, the ports' default VIDs read from their registers), so a
// scenario sees which ports a VID holds; "config-vlan.sh 3 0" puts back the board's LAN/WAN partition.
// The bridge-control module's /proc entry is a named pipe while the module is loaded: each line a
// script writes to it is kept, in order, in a notices file beside it, as the module takes each write.
#pragma once

#include <string>
#include <string_view>

namespace standin_vlan {

constexpr const char* kSwitchTable = "/var/vendor/switch/table";

// "switch ..." or "config-vlan.sh ...": the table changed as the command asks; 0, or 1 on a command
// the stand-in does not understand (said through `log`).
int switch_tool(std::string_view name, int argc, char** argv, void (*log)(const std::string& note));

// insmod or rmmod of the bridge-control module (if_br_ctl or its .ko): loads or unloads the lab's
// module and answers true; false for any other module.
bool bridge_control_module(std::string_view tool, std::string_view module);

// The file that keeps the lines written to the loaded module's entry.
std::string bridge_control_notices();

}  // namespace standin_vlan
