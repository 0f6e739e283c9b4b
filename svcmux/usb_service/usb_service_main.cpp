#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/action.h"
#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/sdlist/sd_list.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/applets.h"
#include "svcmux/usb_printer/usb_led.h"
#include "svcmux/usb_service/sd_probe.h"
#include "svcmux/usb_service/usb_event.h"
#include "svcmux/usb_service/usb_mount.h"
#include "svcmux/usb_service/usb_service.h"

namespace usb {
namespace {

constexpr const char* kInitMarker = "/tmp/usb_init";

void usage() {
    std::puts("usb_service [mount|umount|remount|init|reconfig]");
}

bool started() {
    return sys::exists(kInitMarker);
}

// The name argument of an action: none, or a checked disk or partition name; false after the
// console line when it is not one.
bool name_argument(int argc, char* argv[], std::optional<std::string>& name) {
    if (argc < 3) return true;
    if (!check_sd_name(argv[2])) {
        LOG_FUNC("refused disk name <%s>\n", visible(argv[2]).c_str());
        return false;
    }
    name = argv[2];
    return true;
}

template <int type>
int disk_action(int argc, char* argv[]) {
    if (!started()) return 0;
    std::optional<std::string> name;
    if (!name_argument(argc, argv, name)) return -1;
    if (type != SD_MOUNT && !name) SYSTEM("/usr/sbin/svcmux/rc_usb_service stop");
    return sd_action(type, type == SD_REMOUNT ? std::nullopt : name);
}

int info_action(int, char*[]) {
    if (started()) SD_LIST_print(SDL_get_shares(0));
    return 0;
}

int reconfig_action(int, char*[]) {
    return usb_event("reconfig");
}

int init_action(int, char*[]) {
    return usb_init();
}

int stop_action(int, char*[]) {
    return usb_stop_services();
}

int led_action(int, char*[]) {
    usb_led_update();
    return 0;
}

// A SCSI address: host, channel, id and lun, four numbers joined by colons.
bool check_scsi_address(std::string_view text) {
    int numbers = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(':', pos);
        if (end == std::string_view::npos) end = text.size();
        if (!check_int(text.substr(pos, end - pos), 0, 65535)) return false;
        ++numbers;
        pos = end + 1;
    }
    return numbers == 4;
}

int kern_mount(std::string_view disk, std::string_view product, std::string_view scsi,
               std::string_view port) {
    if (!check_sd_name(disk) || is_partition_name(disk) || !check_scsi_address(scsi) ||
        (port != "1" && port != "2")) {
        LOG_FUNC("refused hot-plug of <%s> <%s> port <%s>\n", visible(disk).c_str(), visible(scsi).c_str(),
                 visible(port).c_str());
        return -1;
    }
    sys::mkdir_p("/tmp/sd");
    // The whole host number: the kernel numbers a new SCSI host for every plug-in and never reuses one
    // until reboot, so from the tenth the first digit would name another host's file (of a device long
    // gone, or another one's), and the disk probe reads the file of the whole number.
    const std::string host(scsi.substr(0, scsi.find(':')));
    const std::string storage = vendor_path(vendor_file::usb_storage) + "/" + host;
    if (!sys::exists(storage)) {
        LOG_FUNC("ignore mount this partition, no %s\n", storage.c_str());
        return 0;
    }
    const std::string hotplug =
        device_text(product) + "\n" + std::string(scsi) + "\n" + std::string(port) + "\n";
    sys::replace_file("/tmp/sd/" + std::string(disk), hotplug);
    SYSTEM("/usr/sbin/mknod_sd %s", std::string(disk).c_str());
    SYSTEM("/bin/sleep 3");
    return started() ? sd_action(SD_MOUNT, std::string(disk)) : 0;
}

int kern_umount(std::string_view disk) {
    if (!check_sd_name(disk) || is_partition_name(disk)) {
        LOG_FUNC("refused hot-plug of <%s>\n", visible(disk).c_str());
        return -1;
    }
    if (!started()) return 0;
    const int result = sd_action(SD_UMOUNT, std::string(disk));
    sys::unlink("/tmp/sd/" + std::string(disk));
    return result;
}

constexpr action_row kActions[] = {
    {"mount", disk_action<SD_MOUNT>},
    {"umount", disk_action<SD_UMOUNT>},
    {"remount", disk_action<SD_REMOUNT>},
    {"info", info_action},
    {"kmount", kern_sd, 6, 6},
    {"kumount", kern_sd, 3, 3},
    {"reconfig", reconfig_action},
    {"init", init_action},
    {"stop", stop_action},
    {"led_update", led_action},
};

}  // namespace
}  // namespace usb

int kern_sd(int argc, char* argv[]) {
    const std::string_view action = argc > 1 ? argv[1] : "";
    if (action == "kmount" && argc >= 6) return usb::kern_mount(argv[2], argv[3], argv[4], argv[5]);
    if (action == "kumount" && argc >= 3) return usb::kern_umount(argv[2]);
    usb::usage();
    return -1;
}

int usb_init() {
    sys::write_file(usb::kInitMarker, "");
    {
        const file_lock lock = sd_share_lock();
        usb_reset_share_letters();
    }
    return sd_action(SD_MOUNT, std::nullopt);
}

int usb_service_main(int argc, char* argv[]) {
    return run_action(usb::kActions, argc, argv, usb::usage);
}
