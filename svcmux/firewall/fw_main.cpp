#include <cstdio>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "svcmux/applets.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_block.h"
#include "svcmux/firewall/fw_kept.h"
#include "svcmux/firewall/fw_napt.h"
#include "svcmux/firewall/fw_record.h"
#include "svcmux/firewall/fw_script.h"
#include "svcmux/firewall/fw_services.h"
#include "svcmux/netutil.h"

namespace fw {
namespace {

constexpr action_row kActions[] = {
    {"init", fw_init},
    {"start", fw_cmd_start},
    {"restart", fw_cmd_start},
    {"save", fw_cmd_save},
    {"group", fw_group},
    {"wan", fw_wan},
    // The user lists and the NAPT entries.
    {"inbound", fw_cmd_inbound},
    {"outbound", fw_cmd_outbound},
    {"pt", fw_cmd_pt},
    {"cnapt", fw_cmd_cnapt},
    // The openings to the WAN and the SPI switches.
    {"remote", fw_cmd_remote},
    {"cwmp", fw_cmd_cwmp},
    {"usb", fw_cmd_usb},
    {"spi", fw_cmd_spi},
    {"acc_lan", fw_cmd_acc_lan},
    // Blocking and the OpenVPN server's access.
    {"im", fw_cmd_im},
    {"keyblock", fw_cmd_keyblock},
    {"openvpn", fw_cmd_openvpn},
};

// IPv4 forwarding off for the life of the object and back as it was after, whatever the script did.
class forwarding_off {
  public:
    forwarding_off() { ip_forward_disable(&saved_); }
    ~forwarding_off() { ip_forward_restore(saved_); }
    forwarding_off(const forwarding_off&) = delete;
    forwarding_off& operator=(const forwarding_off&) = delete;

  private:
    int saved_ = -1;
};

void count_ifs() {
    gWanN = ifgmap_get_if_num(IFGMAP_WAN);
    if (gWanN <= 0) gWanN = 1;
    if (gGroupN < 1) gGroupN = 1;
}

const action_row* find_action(std::string_view word) {
    for (const action_row& row : kActions)
        if (row.word == word) return &row;
    return nullptr;
}

void run_script() {
    forwarding_off off;
    SYSTEM("/bin/sh /tmp/rule");
}

// A script cut by a failed write (a full /tmp) would run half a rule set: a flush and the DROP
// policies without the rules that let the LAN in. It is removed unrun; the kernel keeps the rules it
// has, and the records, which reach the store only from a script that ran, still name them.
void refuse_cut_script() {
    sys::unlink(kRuleScript);
    console_printf(true, "firewall: %s could not be written whole; not run, the rules in force are kept\n",
                   kRuleScript);
}

}  // namespace
}  // namespace fw

int fw_cmd_dispatch(int count, char* words[]) {
    if (count < 1 || words[0] == nullptr || words[0][0] == '\0') return -1;
    const action_row* row = fw::find_action(words[0]);
    if (row == nullptr) return -1;
    fw::count_ifs();
    fw::begin_records();
    if (!fw::open_script()) {
        std::printf("firewall: open %s error\n", fw::kRuleScript);
        return -1;
    }
    const int result = row->handler(count - 1, words + 1);
    // A run that flushed nat and filter puts back what other modules inserted there.
    if (fw::flushed()) fw::write_kept_rules();
    if (!fw::close_script()) {
        fw::refuse_cut_script();
        return fw::kScriptCut;
    }
    return result;
}

int firewall_main(int argc, char* argv[]) {
    const file_lock lock = fw::run_lock();
    // A run killed before its journal was settled leaves the records its script reached there.
    fw::settle_journal();
    LOG_FUNC("before fw_exe\n");
    const int dispatched = fw_cmd_dispatch(argc - 1, argv + 1);
    if (dispatched == fw::kScriptCut) return 0;
    if (dispatched < 0) {
        fw::settle_run_records();
        return 0;
    }
    LOG_FUNC("end fw_exe\n");
    // Without the journal the records would not follow what the script changes: nothing is run.
    if (!fw::begin_journal()) {
        std::printf("firewall: open %s error\n", fw::kRecordJournal);
        return 0;
    }
    fw::run_script();
    fw::settle_journal();
    return 0;
}
