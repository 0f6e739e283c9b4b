/*
 * Switches the device between metering traffic and using hardware NAT. start_tm asks meter_on
 * which way to go: off gives hardware NAT back, unloads the meter's module and kills the daemon;
 * on removes the hardware NAT module where the WAN mode allows it, then starts or signals the
 * daemon. tm_set_limit turns the stored limit settings into writes to the vendor files. The work
 * is done by shell commands in a fixed order, with pauses between some of them.
 */
#include "svcmux/traffic_meter/traffic_meter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/hw_nat/hw_nat.h"
#include "svcmux/vlan/vlan.h"

namespace meter {
namespace {

bool meter_on() {
    return store::cfg_first_is_1("tm_enable") && get_wds_repeater_enable() == 0 &&
           !store::cfg_first_is_1("wifi_ap_mode");
}

// Hardware NAT comes back only where hw_nat_start would load it for the WAN: not while QoS is on.
void give_hw_nat_back() {
    if (hw_nat::wan_mode_allows() && vlan_disable_hwnat() == 0 && !hw_nat::qos_on())
        SYSTEM(
            "/bin/echo 3 > /proc/sys/vm/drop_caches; /bin/insmod "
            "/lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko");
}

// Nothing here asks whether the meter was running, so the same commands and six seconds of pauses
// also run on a device that never metered.
void meter_off() {
    give_hw_nat_back();
    SYSTEM("/sbin/rmmod tm_kernel.ko");
    sys::sleep(1);
    sys::sleep(5);
    SYSTEM("/usr/bin/killall traffic_meter");
}

void run_daemon() {
    std::string processes;
    // Without a process list there is no telling whether a daemon runs, so any old one is killed
    // before a new one starts. This path returns before tm_set_limit.
    if (myPipe("/sbin/ps", processes) != 0) {
        SYSTEM("/usr/bin/killall traffic_meter");
        sys::sleep(1);
        SYSTEM("/usr/sbin/traffic_meter&");
        return;
    }
    // The search is for the full path, as the daemon is launched below. A running daemon gets a
    // signal, and its module is not loaded again.
    if (processes.find("/usr/sbin/traffic_meter") != std::string::npos) {
        SYSTEM("/sbin/killall -SIGUSR2 traffic_meter");
        sys::sleep(2);
    } else {
        SYSTEM("/sbin/insmod /lib/modules/tm_kernel.ko");
        sys::sleep(1);
        SYSTEM("/usr/sbin/traffic_meter&");
    }
    tm_set_limit();
}

}  // namespace
}  // namespace meter

int start_tm() {
    if (!meter::meter_on()) {
        meter::meter_off();
        return 0;
    }
    if (hw_nat::wan_mode_allows()) SYSTEM("/bin/rmmod /lib/modules/2.6.36/kernel/net/nat/hw_nat/hw_nat.ko");
    meter::run_daemon();
    return 0;
}

int stop_tm() {
    meter::give_hw_nat_back();
    return 0;
}

void tm_set_limit() {
    const std::string dir = store::cfg("tm_limit_dir");
    const bool limited = store::cfg_first_is_1("tm_action_internet") &&
                         store::cfg("tm_limit_by").starts_with('0') &&
                         (dir.starts_with('1') || dir.starts_with('2'));
    if (!limited) {
        // Clears the switch alone; the value and direction files keep what they held.
        vendor_proc_write(vendor_file::tm_limit_enable, "0");
        return;
    }
    const unsigned long volume = std::strtoul(store::cfg("tm_limit_volumn").c_str(), nullptr, 10);
    vendor_proc_write(vendor_file::tm_limit_enable, "1");
    vendor_proc_write(vendor_file::tm_limit_value, std::to_string(static_cast<unsigned>(volume)));
    // Passes on the first character, the part tested above: "2x" is written as "2".
    vendor_proc_write(vendor_file::tm_limit_dir, dir.substr(0, 1));
}
