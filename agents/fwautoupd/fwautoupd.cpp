/*
 * Waits for a randomly drawn minute of the night, then makes a single attempt to bring in and
 * flash newer firmware. run() checks the setting, has upg_time() draw the time, polls
 * is_upgrade_time(), wakes the link and hands over to UPGRADE_FW(). There the document must reach
 * /tmp first, since IS_NeedUpg() and fetch_and_check_image() each parse it from that path. A step
 * that fails there prints a console line and ends the attempt, and run() makes no second one.
 */
#include "agents/fwautoupd/fwautoupd.h"

#include <cstdint>
#include <cstdio>

#include "common/file_lock.h"
#include "common/log.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "libupgrade/fw_check.h"
#include "libupgrade/libupgrade.h"
#include "platform/store/store.h"
#include "platform/update/fileinfo.h"
#include "platform/update/update.h"
#include "platform/wanstate/wan_state.h"

namespace fwautoupd {
namespace {

constexpr const char* kDocument = "/tmp/LastestVersion";
constexpr const char* kImage = "/tmp/img";
// Two runs of the action each wait for their own time; their attempts share the document and the
// image, so one must not rewrite /tmp/img while the other flashes it.
constexpr const char* kAttemptLock = "/var/lock/fwautoupd";

bool read_number(FILE* f, uint32_t& n) {
    return std::fread(&n, sizeof n, 1, f) == 1;
}

// The steps are joined by &&, so the image is fetched only once the record parses, and checked
// only once the download has returned 0. The caller may flash kImage only after true.
bool fetch_and_check_image(fw_fileinfo& record) {
    record = {};
    return get_down_para2(kDocument, &record, "Major") == 0 &&
           download_file_from_servers(record.remote_file, kImage) == 0 && check_fw_file(kImage, &record) == 0;
}

}  // namespace

// Matches for one minute a day, so a poll interval of 60 seconds or more could step over it.
bool is_upgrade_time(int hour, int minute) {
    struct tm local = sys::local_time(sys::now());
    if (local.tm_hour == hour && local.tm_min == minute) return true;
    console_printf(true, "upgrade time %d:%d .waiting for upgrade...\n", hour, minute);
    return false;
}

int run() {
    if (!store::cfg("tc_auto_update_enable_2").starts_with('Y')) {
        console_printf(true, "fwautoupd function turn off \n");
        return 0;
    }
    console_printf(true, "fwautoupd function turn on \n");
    // Midnight is the fallback when the draw fails.
    int hour = 0, minute = 0;
    upg_time(hour, minute);
    while (!is_upgrade_time(hour, minute)) sys::sleep(kLookSeconds);
    wake_dial_on_demand();
    UPGRADE_FW();
    return 0;
}

}  // namespace fwautoupd

int upg_time(int& hour, int& minute) {
    FILE* f = sys::fopen("/dev/random", "rb");
    if (f == nullptr) {
        console_printf(true, "open /dev/random failed\n");
        return 0;
    }
    uint32_t n = 0, m = 0;
    if (fwautoupd::read_number(f, n) && fwautoupd::read_number(f, m)) {
        // With n = 5 and m = 130 this gives 3:10.
        hour = static_cast<int>(n % 3 + 1);
        minute = static_cast<int>(m % 60);
    }
    std::fclose(f);
    return 0;
}

int IS_NeedUpg(const char* path) {
    fw_fileinfo record{};
    // 0 from is_need_upg_fw() means that an upgrade is needed.
    return get_down_para2(path, &record, "Major") == 0 && is_need_upg_fw(&record) == 0 ? 1 : 0;
}

void UPGRADE_FW() {
    file_lock attempt(fwautoupd::kAttemptLock);
    // Only the flash routine's own marker counts: another user's file at the name is no upgrade.
    if (trusted_file_else_removed("/tmp/upgrading")) {
        console_printf(true, "an upgrade is under way, need not upg\n");
        return;
    }
    if (download_file_from_servers(store::cfg("autoupg_fileinfo_in_nv").c_str(), fwautoupd::kDocument) != 0 ||
        IS_NeedUpg(fwautoupd::kDocument) == 0) {
        console_printf(true, "need not upg\n");
        return;
    }
    console_printf(true, "Need to upgrade FW\n");
    fw_fileinfo record{};
    if (!fwautoupd::fetch_and_check_image(record)) {
        console_printf(true, "upgrade failed\n");
        return;
    }
    console_printf(true, "upgrading...\n");
    gw_fw_update(fwautoupd::kImage);
}
