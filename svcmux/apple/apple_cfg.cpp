/*
 * Writes the Avahi and netatalk files that offer HFS+ partitions as Time Machine volumes, and
 * starts or stops the daemons behind them. create_apple_cfg reads the settings and the plugged
 * disks, then renders both files from one list of letters, so the announced disks and the AFP
 * volumes carry the same names. start_apple runs the daemons only when that returned true;
 * stop_apple runs its kills whatever the files or disks are.
 */
#include "svcmux/apple/apple_cfg.h"

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "platform/store/store.h"
#include "svcmux/usb_service/share_service.h"

namespace apple {
namespace {

constexpr std::string_view kAdiskService = "/etc/avahi/services/adisk.service";
constexpr std::string_view kAppleVolumes = "/etc/netatalk/AppleVolumes.default";

bool time_machine_wanted() {
    return store::cfg_first_is_1("apple_server_enable") && usb_disk_in_use() && find_sd_fs("HFSPLUS");
}

// An interface without an address, or an address check_mac rejects, gives an empty string; the sys
// record is then still written, with nothing after waMa=.
std::string time_machine_mac() {
    return check_mac(sys::interfaces().mac("eth2").value_or("")).value_or("");
}

}  // namespace

std::vector<char> time_machine_letters() {
    std::vector<char> letters;
    for (const SD_T& sd : SDL_get_shares(0))
        if (sd.type == "HFSPLUS" && sys::exists(share_dir(sd.letter))) letters.push_back(sd.letter);
    return letters;
}

// Letters U and T give the sys record, then dk0 for Timemachine_U and dk1 for Timemachine_T. An
// empty list gives a service with no txt records.
std::string adisk_service_text(std::string_view mac, const std::vector<char>& letters) {
    std::string text =
        "<?xml version=\"1.0\" standalone='no'?><!--*-nxml-*-->\n"
        "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
        "<service-group>\n"
        "<name replace-wildcards=\"yes\">%h</name>\n"
        "  <service>\n"
        "    <type>_adisk._tcp</type>\n"
        "    <port>9</port>\n";
    for (size_t n = 0; n < letters.size(); ++n) {
        if (n == 0) text += "    <txt-record>sys=waMa=" + std::string(mac) + ",adVF=0x100</txt-record>\n";
        text += "    <txt-record>dk" + std::to_string(n) + "=adVF=0xa1,adVN=Timemachine_" + letters[n] +
                "</txt-record>\n";
    }
    return text +
           "  </service>\n"
           "</service-group>\n";
}

std::string apple_volumes_text(const std::vector<char>& letters) {
    std::string text;
    for (char letter : letters)
        text += share_dir(letter) + " Timemachine_" + letter +
                " allow:admin,nobody,root cnidscheme:cdb options:usedots,tm\n";
    return text;
}

}  // namespace apple

bool create_apple_cfg() {
    // Reset ahead of every early return, so the keys are cleared even when nothing is started.
    store::cfg_set("apple_timemachine_on", "0");
    store::cfg_set("apple_ip_addr", "0.0.0.0");
    if (!apple::time_machine_wanted()) return false;
    const std::vector<char> letters = apple::time_machine_letters();
    // Both folders are this system's own; a root file system without them still gets the files.
    sys::mkdir_p("/etc/avahi/services");
    sys::mkdir_p("/etc/netatalk");
    if (!sys::replace_file(apple::kAdiskService,
                           apple::adisk_service_text(apple::time_machine_mac(), letters))) {
        LOG_FUNC("cannot write %s\n", std::string(apple::kAdiskService).c_str());
        return false;
    }
    // If this write fails, the new adisk.service is already in place and stays; the false result
    // is what keeps the daemons from starting.
    if (!sys::replace_file(apple::kAppleVolumes, apple::apple_volumes_text(letters))) {
        LOG_FUNC("cannot write %s\n", std::string(apple::kAppleVolumes).c_str());
        return false;
    }
    return true;
}

int start_apple() {
    if (!create_apple_cfg()) return 0;
    SYSTEM("/usr/sbin/ifconfig group1 multicast");
    SYSTEM("/usr/sbin/afpd -F /etc/netatalk/afpd.conf");
    SYSTEM("/usr/sbin/avahi-daemon -f /etc/avahi/avahi-daemon.conf -D");
    SYSTEM("/usr/sbin/wol_daemon");
    return 0;
}

int stop_apple() {
    // Only the exact word "disable" turns multicast off; "auto" or a missing mode leaves it on.
    if (store::cfg("ip6_mode") == "disable")
        SYSTEM("/usr/sbin/ifconfig group1 -multicast");
    else
        LOG_FUNC("not delete multicast since ipv6 enabled\n");
    SYSTEM("/usr/bin/killall wol_daemon");
    SYSTEM("/usr/bin/killall avahi-daemon");
    SYSTEM("/usr/bin/killall afpd");
    // cnid_metad is killed by name although start_apple has no command of its own for it.
    SYSTEM("/usr/bin/killall cnid_metad");
    return 0;
}
