/*
 * Turns the stored VLAN settings into two shell scripts, runs the first at once and keeps the
 * second on disk as the undo for a later stop. The group records go from the store through
 * build_scripts, whose undo list becomes the down script. The start and the hardware NAT check
 * read the same two settings, so both go by one choice of form.
 */
#include "svcmux/vlan/vlan.h"

#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libwlhelp/wlhelp.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/untag/untag_group.h"
#include "svcmux/vlan/vlan_script.h"

namespace vlan {
namespace {

constexpr const char* kUpScript = "/var/vlan_up.sh";
constexpr const char* kDownScript = "/var/vlan_down.sh";
constexpr unsigned kPauseSeconds = 2;

bool bridging_on() {
    return store::cfg_is_exactly_1("vlan_bridge_enable");
}

form configured_form() {
    return store::cfg_is_exactly_1("vlan_enable") ? form::tagged : form::untagged;
}

scripts configured_scripts() {
    // Zeroed records have valid 0, which ends the list after the last one read.
    vlan_group groups[VLAN_GROUP_MAX]{};
    const form f = configured_form();
    if (f == form::tagged)
        get_tag_group(groups);
    else
        get_untag_group(groups);
    return build_scripts(f, groups, vlan_hidden_Intranet() != 0);
}

}  // namespace
}  // namespace vlan

int start_vlan_service() {
    using namespace vlan;
    if (!bridging_on()) return 0;
    const scripts s = configured_scripts();
    if (!sys::replace_file(kUpScript, s.up)) {
        console_printf(true, "Open %s failed!\n", kUpScript);
        return -1;
    }
    SYSTEM("/sbin/chmod +x /var/vlan_up.sh");
    SYSTEM("/bin/sh -x /var/vlan_up.sh");
    // The up script has already run here, so a failure is printed and the result stays 0.
    if (sys::replace_file(kDownScript, down_text(s.undo)))
        SYSTEM("/sbin/chmod +x /var/vlan_down.sh");
    else
        console_printf(true, "Open %s failed!\n", kDownScript);
    sys::sleep(kPauseSeconds);
    return 0;
}

int stop_vlan_service() {
    using namespace vlan;
    // Goes by the file and not by the setting, so a set-up made before bridging was turned off is
    // still undone.
    if (sys::exists(kDownScript)) {
        SYSTEM("/sbin/chmod +x /var/vlan_down.sh");
        SYSTEM("/bin/sh -x /var/vlan_down.sh");
        sys::unlink(kDownScript);
    }
    sys::sleep(kPauseSeconds);
    return 0;
}

int vlan_disable_hwnat() {
    if (!vlan::bridging_on() || vlan::configured_form() == vlan::form::tagged) return 0;
    vlan_group groups[VLAN_GROUP_MAX]{};
    get_untag_group(groups);
    // One enabled bridged group (type 0) decides it, whatever its ports.
    for (int i = 0; i < VLAN_GROUP_MAX && groups[i].valid != 0; ++i)
        if (groups[i].enable == '1' && groups[i].type == 0) return 1;
    return 0;
}
