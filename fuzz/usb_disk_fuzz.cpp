// What a USB disk and the tools that look at it control: the hot-plug file, the usb-storage driver's
// serial number and blkid's, mlabel's and ntfslabel's output make a record whose
// texts hold no separator of the stored list and no line end, and which the stored form gives back
// whole. Any stored list reads as records that, stored again, read back the same, and a save keeps
// to the value's size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"
#include "svcmux/usb_service/sd_list.h"
#include "svcmux/usb_service/sd_probe.h"

namespace {

bool device_safe(std::string_view text) {
    return text.find_first_of(std::string_view("\x01\x02\x03\r\n", 5)) == std::string_view::npos;
}

bool same_disk(const SD_T& a, const SD_T& b) {
    if (a.device_name != b.device_name || a.volume_name != b.volume_name || a.capacity != b.capacity ||
        a.serial_num != b.serial_num || a.type != b.type || a.approved != b.approved ||
        a.letter != b.letter || a.dev_node != b.dev_node || a.shares.size() != b.shares.size())
        return false;
    for (size_t i = 0; i < a.shares.size(); ++i) {
        const SHARE_T& x = a.shares[i];
        const SHARE_T& y = b.shares[i];
        if (x.folder != y.folder || x.share_name != y.share_name || x.read != y.read || x.write != y.write)
            return false;
    }
    return true;
}

bool same_list(const SD_LIST& a, const SD_LIST& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_disk(a[i], b[i])) return false;
    return true;
}

std::string stored(const SD_LIST& list) {
    std::string text;
    for (const SD_T& sd : list) {
        text += format_disk(sd);
        for (const SHARE_T& share : sd.shares) text += format_share(share);
        text += kDiskEnd;
    }
    return text;
}

bool known_type(std::string_view type) {
    for (std::string_view known : {"", "NTFS", "FAT32", "FAT", "EXT4", "EXT3", "EXT2", "HFSPLUS", "XFS"})
        if (type == known) return true;
    return false;
}

void check_probe(FuzzedDataProvider& in, sys::testing::scoped_root& root) {
    root.put("/tmp/sd/sda", in.ConsumeRandomLengthString(300));
    root.put("/proc/scsi/usb-storage/0", in.ConsumeRandomLengthString(300));
    // The kernel's table is no disk's to choose.
    root.put("/proc/partitions", "major minor  #blocks  name\n\n   8        1     524288 sda1\n");
    sys::testing::recording_runner rec;
    std::string blkid = in.ConsumeRandomLengthString(300);
    rec.answer("/sbin/blkid /dev/sda1", blkid);
    rec.answer("/usr/sbin/blkid /dev/sda1", blkid);
    rec.answer("/usr/sbin/ntfslabel  -f  /dev/sda1", in.ConsumeRandomLengthString(300));
    rec.answer("/usr/sbin/mlabel -s c:", in.ConsumeRandomLengthString(300));

    std::optional<SD_T> sd = get_sd_info("sda1");
    if (!sd) std::abort();
    for (const std::string* text : {&sd->device_name, &sd->volume_name, &sd->capacity, &sd->serial_num})
        if (!device_safe(*text)) std::abort();
    if (!known_type(sd->type) || sd->dev_node != "sda1") std::abort();
    SD_LIST list = parse_sd_share(stored({*sd}));
    if (list.size() != 1 || !same_disk(list.front(), *sd)) std::abort();
}

// A stored value holds no zero byte: the store's values are C strings.
void check_stored_list(std::string text) {
    std::erase(text, '\0');
    SD_LIST first = parse_sd_share(text);
    std::string once = stored(first);
    SD_LIST second = parse_sd_share(once);
    if (stored(second) != once || !same_list(parse_sd_share(stored(second)), second)) std::abort();

    // An empty letter or access field is written back as '0' plus a zero value, a zero byte that ends
    // the stored value: only a hand-made value has one, the USB service writes every field.
    if (once.find('\0') != std::string::npos || SDL_save_shares(0, second) != 0) return;
    std::string saved = store::cfg("sd_share");
    if (saved.size() > kSdShareLimit || !same_list(parse_sd_share(saved), second)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::store_device device;
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        check_probe(in, device.root);
    else
        check_stored_list(in.ConsumeRemainingBytesAsString());
    return 0;
}
