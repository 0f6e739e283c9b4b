// rc_board_init readies the board before the configuration is loaded: pin mode, kernel modules, boot
// LEDs, loopback, the switch partition (four LAN ports, one WAN port) and the port-LED daemon. No
// step's result is tested; each command that fails leaves the next to run, so a boot that is run
// again repeats the same commands to the same end.
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "svcmux/applets.h"

namespace board_init {
namespace {

// In load order. Two paths carry a trailing blank on the board's command line; kept as they run.
constexpr const char* kModules[] = {
    "/lib/modules/`uname -r`/kernel/drivers/char/i2c_drv.ko",
    "/lib/modules/led_pb_api.ko",
    "/lib/modules/led_hw.ko",
    "/lib/modules/2.6.30.9/kernel/fs/jbd2/jbd2.ko",
    "/lib/modules/2.6.30.9/kernel/fs/ext4/ext4.ko",
    "/lib/modules/ipt_condition.ko",
    "/lib/modules/ipt_http_string.ko",
    "/lib/modules/ipt_dnshj.ko",
    "/lib/modules/ipt_DLOG.ko",
    "/lib/modules/ipt_macblock_dnshj.ko",
    "/lib/modules/xt_ct_dir.ko",
    "/lib/modules/cnapt_core.ko",
    "/lib/modules/cnapt.ko",
    "/lib/modules/cpt.ko",
    "/lib/modules/cpm.ko",
    "/lib/modules/calg.ko",
    "/lib/modules/cdmz.ko",
    "/lib/modules/cudp.ko",
    "/lib/modules/hairpin.ko",
    "/lib/modules/natlimit.ko",
    "/lib/modules/jnl.ko",
    "/lib/modules/ufsd.ko",
    "/lib/modules/arp_protect_enable.ko",
    "/lib/modules/common.ko",
    "/lib/modules/firewall_block.ko",
    "/lib/modules/fake_source_dos.ko",
    "/lib/modules/psd_and_special_udp_dos.ko",
    "/lib/modules/tcp_syn_dos.ko",
    "/lib/modules/clamp_total_session_for_one_src.ko",
    "/lib/modules/others_dos.ko",
    "/lib/modules/2.6.36/kernel/drivers/net/wireless/mt_wifi_ap/mt_wifi.ko",
    "/lib/modules/2.6.36/kernel/fs/mbcache.ko",
    "/lib/modules/2.6.36/kernel/fs/jbd2/jbd2.ko",
    "/lib/modules/2.6.36/kernel/fs/ext4/ext4.ko",
    "/lib/modules/2.6.36/kernel/fs/hfsplus_journal/hfsplus.ko",
    "/lib/modules/2.6.36/kernel/drivers/usb/core/usbcore.ko ",
    "/lib/modules/2.6.36/kernel/drivers/usb/host/xhci-hcd.ko ",
    "/lib/modules/2.6.36/kernel/drivers/usb/storage/usb-storage.ko",
    "/lib/modules/2.6.36/kernel/drivers/usb/serial/usbserial_filter.ko",
};

// The switch's per-port registers that take the partition's setting.
constexpr const char* kPortRegisters[] = {"2004", "2104", "2204", "2304", "2404", "2504", "2604"};

void configure_mt7621_register() {
    LOG_FILE("set from jtag to gpio mode\n");
    SYSTEM("/sbin/reg s 0");
    SYSTEM("/sbin/reg r 0x60");
    SYSTEM("/sbin/reg w 0x60 0xa05a8");
    SYSTEM("/sbin/reg r 0x60");
}

void load_modules() {
    SYSTEM("/bin/echo ==============insmod start > /dev/console");
    for (const char* module : kModules) SYSTEM("/sbin/insmod %s", module);
    SYSTEM("/bin/echo ==============insmod finish > /dev/console");
}

void boot_leds() {
    SYSTEM("/usr/sbin/led_app off  70 ");
    SYSTEM("/usr/sbin/led_app on  71 ");
}

void loopback() {
    SYSTEM("/sbin/ifconfig eth2 up");
    SYSTEM("/sbin/ifconfig lo 127.0.0.0");
    SYSTEM("/sbin/route add -net 127.0.0.0 netmask 255.0.0.0 lo");
    SYSTEM("/bin/cp %s %s", "/proc/uptime", "/tmp/lan_uptime");
}

// The LAN switch carries the factory's base MAC. The factory text reaches a command line, so only a
// MAC of the right form is given, printed from its parsed value; anything else leaves eth2's own.
void lan_switch_mac() {
    char text[64] = "";
    dv_get_mac(text, sizeof text);
    std::optional<std::string> mac = check_mac(text);
    if (!mac) {
        LOG_FILE("factory MAC \"%s\" refused: eth2 keeps its own\n", visible(text).c_str());
        return;
    }
    SYSTEM("/sbin/ifconfig %s down", "eth2");
    SYSTEM("/sbin/ifconfig %s hw ether %s ", "eth2", mac->c_str());
    SYSTEM("/sbin/ifconfig %s up", "eth2");
}

void switch_partition() {
    SYSTEM("/sbin/ifconfig eth2.1 down");
    SYSTEM("/sbin/ifconfig eth2.2 down");
    SYSTEM("/sbin/ifconfig eth2 down");
    SYSTEM("/sbin/vconfig rem eth2.1");
    SYSTEM("/sbin/vconfig rem eth2.2");
    SYSTEM("/sbin/ifconfig eth2 up");
    lan_switch_mac();
    SYSTEM("/usr/sbin/config-vlan.sh 3 0");
    SYSTEM("/usr/sbin/echo '##### config Switch vlan partition (LLLLW) #####'");
    SYSTEM("/usr/sbin/switch vlan  set 1 1 11110011");
    SYSTEM("/usr/sbin/switch vlan  set 2 2 00001100");
    SYSTEM("/usr/sbin/switch pvid 4 2");
    SYSTEM("/usr/sbin/switch pvid 5 2");
    for (const char* reg : kPortRegisters) SYSTEM("/usr/sbin/switch reg w %s ff0003", reg);
    SYSTEM("/sbin/ifconfig eth3 up");
}

}  // namespace
}  // namespace board_init

int board_init_main(int, char*[]) {
    ::setenv("PATH", "/bin:/sbin:/usr/sbin:/usr/bin", 1);
    board_init::configure_mt7621_register();
    sys::write_file("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1\n");
    board_init::load_modules();
    board_init::boot_leds();
    board_init::loopback();
    board_init::switch_partition();
    SYSTEM("/usr/sbin/portledd &");
    SYSTEM("/usr/sbin/mknod /dev/apsoc_nvram c 251 0");
    return 0;
}

int sync_main(int argc, char* argv[]) {
    if (argc < 2) return 0;
    std::printf("sync: unlink <%s> \n", argv[1]);
    std::fflush(stdout);
    sys::unlink(argv[1]);
    return 0;
}
