/*
 * Loads and unloads the access control module and writes its settings to its control file, one
 * line at a time. A start goes from the enable switch through loading the module to the optional
 * bypass line, the mode line and then the list that belongs to that mode. The action table at the
 * end leads the command words to the same start and stop functions that other code can call.
 */
#include "svcmux/accessctl_block/accessctl_block.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/applets.h"

namespace accessctl_block {
namespace {

// The list is handled in a 1508-byte buffer.
constexpr size_t kListMost = 1507;
// The pause in microseconds after a bypass or list line.
constexpr unsigned kLineWaitUs = 500;

// The empty check comes first because front() on an empty view is undefined.
bool begins_with(std::string_view value, char c) {
    return !value.empty() && value.front() == c;
}

void send(const std::string& line) {
    vendor_proc_write(vendor_file::accessctl_block, line);
}

// The index i moves on just for items that are sent, so empty or refused ones leave no gap: "A;;B"
// with two valid MACs gives 0-A and 1-B. A missing last semicolon is fine, as the rest of the list
// is then the item.
void send_list(std::string_view list) {
    int i = 0;
    while (!list.empty()) {
        const size_t semi = list.find(';');
        const std::string_view item = list.substr(0, semi);
        list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
        if (item.empty()) continue;
        // An item holding a newline would put a line of its own into the control file, so items
        // that fail the check are logged and passed over.
        if (!check_mac(item)) {
            LOG_FILE("access control: MAC \"%s\" refused\n", visible(item).c_str());
            continue;
        }
        send("block_list=" + std::to_string(i++) + "-" + std::string(item));
        sys::usleep(kLineWaitUs);
    }
}

int start(int, char*[]) {
    return start_accessctl_block();
}

int stop(int, char*[]) {
    return stop_accessctl_block();
}

// The stop comes first even when the feature is off; the start then returns at once and the module
// stays unloaded.
int restart(int, char*[]) {
    stop_accessctl_block();
    return start_accessctl_block();
}

void usage() {
    accessctl_block_usage();
}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace accessctl_block

int start_accessctl_block() {
    using namespace accessctl_block;
    if (!store::cfg_first_is_1("macblock_enable")) return 0;
    // A missing control file means that the module is not loaded. The second's wait gives the file
    // time to appear before the first line is written.
    if (!sys::exists(vendor_path(vendor_file::accessctl_block))) {
        SYSTEM("/sbin/insmod /lib/modules/accessctl_block.ko");
        sys::sleep(1);
    }
    if (get_ap_mode_enable() != 0 || store::cfg_first_is_1("lan_bridge_enable")) {
        send("need_bypass_dhcp_arp=1");
        sys::usleep(kLineWaitUs);
    }
    // A leading '0' selects the allow list; an empty or different value selects the block list.
    const bool allow = begins_with(store::cfg("block_state"), '0');
    send(allow ? "block_state=0" : "block_state=1");
    const std::string list = store::cfg(allow ? "mac_allow_list" : "mac_block_list");
    // The cut may fall inside a MAC. The shortened piece then fails the check in send_list and is
    // not sent.
    send_list(std::string_view(list).substr(0, std::min(list.size(), kListMost)));
    return 0;
}

int stop_accessctl_block() {
    SYSTEM("/sbin/rmmod /lib/modules/accessctl_block.ko");
    return 0;
}

int accessctl_block_usage() {
    std::puts("accessctl_block [start|stop|restart]");
    return -1;
}

int accessctl_block_main(int argc, char* argv[]) {
    return run_action(accessctl_block::kActions, argc, argv, accessctl_block::usage);
}
