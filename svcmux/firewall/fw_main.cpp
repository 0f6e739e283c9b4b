#include <cstdio>
#include <optional>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/store/store_internal.h"
#include "svcmux/applets.h"
#include "svcmux/firewall/firewall.h"
#include "svcmux/firewall/fw_access.h"
#include "svcmux/firewall/fw_block.h"
#include "svcmux/firewall/fw_kept.h"
#include "svcmux/firewall/fw_napt.h"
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

// Records of the section that describe what the run changed itself, not the rules of its script: the
// WAN events and the snapshot of the NAPT entries (edited directly, not through the script).
bool kept_when_not_run(std::string_view key) {
    return key.starts_with("wan_event_") || key.starts_with("cnapt_");
}

// The undo records as a run found them. A script that is not run adds and deletes nothing, so its
// families' records are put back, and their next runs delete exactly what the kernel holds.
class undo_records {
  public:
    undo_records() : section_(*store::runtime_section("firewall")), before_(store::snapshot(section_)) {}

    bool put_back() const {
        store::entry_map records = before_.value_or(store::entry_map{});
        std::erase_if(records, [](const auto& entry) { return kept_when_not_run(entry.first); });
        for (const auto& [key, value] : store::snapshot(section_).value_or(store::entry_map{}))
            if (kept_when_not_run(key)) records.emplace(key, value);
        return store::replace_store(section_, records) == 0;
    }

  private:
    store::store_ref section_;
    std::optional<store::entry_map> before_;
};

// A script cut by a failed write would run half a rule set (a flush and the DROP policies without the
// rules that let the LAN in): it is removed unrun, and the kernel keeps the rules it has.
void refuse_cut_script(const undo_records& records) {
    sys::unlink(kRuleScript);
    const bool records_back = records.put_back();
    console_printf(true, "firewall: %s could not be written whole; not run, the rules in force are kept\n",
                   kRuleScript);
    if (!records_back) console_printf(true, "firewall: the undo records could not be put back\n");
}

}  // namespace
}  // namespace fw

int fw_cmd_dispatch(int count, char* words[]) {
    if (count < 1 || words[0] == nullptr || words[0][0] == '\0') return -1;
    const action_row* row = fw::find_action(words[0]);
    if (row == nullptr) return -1;
    fw::count_ifs();
    if (!fw::open_script()) {
        std::printf("firewall: open %s error\n", fw::kRuleScript);
        return -1;
    }
    const fw::undo_records records;
    const int result = row->handler(count - 1, words + 1);
    // A run that flushed nat and filter puts back what other modules inserted there.
    if (fw::flushed()) fw::write_kept_rules();
    if (!fw::close_script()) {
        fw::refuse_cut_script(records);
        return -1;
    }
    return result;
}

int firewall_main(int argc, char* argv[]) {
    const file_lock lock = fw::run_lock();
    LOG_FUNC("before fw_exe\n");
    if (fw_cmd_dispatch(argc - 1, argv + 1) < 0) return 0;
    LOG_FUNC("end fw_exe\n");
    fw::forwarding_off off;
    SYSTEM("/bin/sh /tmp/rule");
    return 0;
}
