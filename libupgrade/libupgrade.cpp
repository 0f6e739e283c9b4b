/*
 * Decides whether a firmware image fits this board and hands an image to the kernel for flashing.
 * image_is_correct sums the file, then reads the headers of the device block and of the image and
 * compares them. gw_fw_update does not repeat that check or open the image: it claims
 * /tmp/upgrading, stops services and interfaces, commits the upgrade record, loads the kernel
 * module and passes the path and kFlashMap on as one line of text. Once services are stopped, a
 * failure ends in upgrade_failed.
 */
#include "libupgrade/libupgrade.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_files.h"

#define RED "\33[31m"
#define GREEN "\33[32m"
#define NORMAL "\33[0m"

// Tagged console lines name the module, not its source path.
#define UPGRADE_LOG(fmt, ...) \
    console_printf(true, "[%s::%s():%d] " fmt, "libupgrade", __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Headers are read from a file straight into the struct, so its layout is the file format: padding
// or a moved field would shift the id, the marker and the version.
static_assert(sizeof(fw_image_header) == FW_HEADER_SIZE);
static_assert(offsetof(fw_image_header, hw_id) == 11 && offsetof(fw_image_header, super_marker) == 45 &&
              offsetof(fw_image_header, version) == 57);
// The literal's closing zero byte is not part of the marker: 5 - 1 = 4 bytes, the length
// image_is_correct compares.
static_assert(sizeof FW_SUPER_IMAGE_MARKER - 1 == sizeof fw_image_header{}.super_marker);

namespace {

// ---- image check ---------------------------------------------------------------------------------

// An image is read only from a regular file: a link to an endless device such as /dev/zero would be
// read forever, and a FIFO would block the open, so it is opened without blocking and then checked.
int open_image(const char* path) {
    int fd = sys::open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // fstat looks at the descriptor already open, so the answer holds for the very file that is
    // read afterwards, even if the name changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the descriptor of the file (-1 when it could not be opened) and closes it. A header is used
// only when all its bytes were read: a short image or a device block that cannot be read whole must
// never be compared with bytes that were not there.
bool read_whole_header(const std::string& file, int fd, off_t offset, fw_image_header& out) {
    if (fd < 0) {
        console_printf(true, RED "Can not open %s for read PID\n" NORMAL, file.c_str());
        return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(&out);
    size_t got = 0;
    while (got < sizeof out) {
        // A read may deliver less than asked, so each round goes on behind the bytes already
        // there. A 69-byte image gives 69, then 0 at its end, and fails the comparison with 70
        // below.
        ssize_t n = ::pread(fd, bytes + got, sizeof out - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got == sizeof out) return true;
    console_printf(true, RED "Can not read the whole %d-byte header of %s\n" NORMAL, FW_HEADER_SIZE,
                   file.c_str());
    return false;
}

// One row of 32 "%02X" bytes, those that differ from the other board's id in red.
void print_hw_id(const char* title, const unsigned char* id, const unsigned char* other) {
    std::string row = title;
    char hex[3];
    for (size_t i = 0; i < sizeof fw_image_header{}.hw_id; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", id[i]);
        if (id[i] != other[i]) row += RED;
        row += hex;
        if (id[i] != other[i]) row += NORMAL;
    }
    console_printf(true, "%s" RED "\n" NORMAL, row.c_str());
}

// Only the first FW_HW_ID_COMPARED bytes count: K7320-BOARD-0001 and K739999-OTHER share K73 and
// pass, while K7X20-BOARD-0001 fails at the third byte.
int check_pid(const fw_image_header& device, const fw_image_header& image) {
    if (std::memcmp(device.hw_id, image.hw_id, FW_HW_ID_COMPARED) == 0) {
        UPGRADE_LOG("no need check fw pid\n");
        console_printf(true, GREEN "PID check pass!\n" NORMAL);
        return 1;
    }
    console_printf(true, "HW ID Check mismatch!\n");
    print_hw_id("HW ID in DUT: ", device.hw_id, image.hw_id);
    print_hw_id("HW ID in IMG: ", image.hw_id, device.hw_id);
    return 0;
}

// ---- flash -----------------------------------------------------------------------------------------

struct flash_partition {
    const char* device;
    long offset;
    long length;
};

// What the upgrade writer fills, in order and without gaps: 2 MiB to 70 MiB of the flash.
constexpr flash_partition kFlashMap[] = {
    {"/dev/mtdblock2", 2097152, 4194304},   {"/dev/mtdblock3", 6291456, 41943040},
    {"/dev/mtdblock4", 48234496, 2097152},  {"/dev/mtdblock5", 50331648, 2097152},
    {"/dev/mtdblock6", 52428800, 2097152},  {"/dev/mtdblock7", 54525952, 2097152},
    {"/dev/mtdblock8", 56623104, 2097152},  {"/dev/mtdblock9", 58720256, 2097152},
    {"/dev/mtdblock10", 60817408, 2097152}, {"/dev/mtdblock11", 62914560, 2097152},
    {"/dev/mtdblock12", 65011712, 2097152}, {"/dev/mtdblock13", 67108864, 2097152},
    {"/dev/mtdblock14", 69206016, 2097152}, {"/dev/mtdblock15", 71303168, 2097152},
};

// Fails the build when an entry does not start where the one before ends, as in 2097152 + 4194304
// = 6291456. The loop starts at 1 because the first entry has no predecessor.
static_assert([] {
    for (size_t i = 1; i < std::size(kFlashMap); ++i)
        if (kFlashMap[i].offset != kFlashMap[i - 1].offset + kFlashMap[i - 1].length) return false;
    return true;
}());

// The image path becomes the first blank-separated word of the writer's line.
bool image_path_fits_the_line(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    // The bytes are read as unsigned: as signed char, those from 0x80 up, as in UTF-8 names, would
    // be negative and be refused as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != '\0'; ++p)
        if (*p <= ' ' || *p == 0x7F) return false;
    return true;
}

// /tmp/upgrading tells other programs an upgrade is under way; created exclusively it also keeps a
// second upgrade from stopping services under the first. Only root's own marker counts: what
// another user made at the name goes first.
bool mark_upgrade() {
    trusted_file_else_removed("/tmp/upgrading");
    int fd = sys::open("/tmp/upgrading", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    // Only a marker that already exists refuses the upgrade. Any other failure to create it, such
    // as a missing directory, lets the upgrade go on without one.
    if (fd < 0) return errno != EEXIST;
    static constexpr char kMark[] = "We are upgrading...\n";
    ssize_t n = ::write(fd, kMark, sizeof kMark - 1);
    (void)n;
    ::close(fd);
    return true;
}

// Runs the commands in list order and goes on whatever each returns. The command is passed as an
// argument, so a % in it is not taken as a format.
void run_all(std::initializer_list<const char*> commands) {
    for (const char* command : commands) SYSTEM("%s", command);
}

// Gives the address in host byte order and leaves out alone on failure. inet_pton takes just the
// four-part decimal form, so 3232235796 is refused instead of being read as 192.168.1.20.
bool parse_ipv4(const char* text, uint32_t& out) {
    in_addr addr{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &addr) != 1) return false;
    out = ntohl(addr.s_addr);
    return true;
}

// A requester that cannot be placed (no web request, or an address that does not parse) is taken as
// off the LAN: the WAN then stays up for it until the interfaces go down.
bool requester_on_lan() {
    uint32_t requester = 0, lan = 0, mask = 0;
    return parse_ipv4(std::getenv("REMOTE_ADDR"), requester) &&
           parse_ipv4(store::cfg("lan_ipaddr").c_str(), lan) &&
           parse_ipv4(store::cfg("lan_netmask").c_str(), mask) && ((requester ^ lan) & mask) == 0;
}

// Only the first character decides, so 3 and 31 both stop choose_wan; an empty setting takes the
// plain WAN branch.
void stop_wan(const std::string& wan_conn_method) {
    if (wan_conn_method.starts_with('3'))
        SYSTEM("/usr/sbin/rc choose_wan stop >/dev/null 2>&1");
    else
        SYSTEM("/usr/sbin/rc wan stop >/dev/null 2>&1");
}

// Stops the side the requester does not come from, so that the connection of a web request can
// last longer. kill_if later stops both.
void stop_requester_side(bool on_lan, const std::string& wan_conn_method) {
    if (!on_lan) {
        SYSTEM("/usr/sbin/rc wlan stop >/dev/null 2>&1");
        return;
    }
    run_all({"/usr/bin/killall atm_monitor >/dev/null 2>&1", "/usr/bin/killall wanlinkd >/dev/null 2>&1"});
    stop_wan(wan_conn_method);
}

void stop_lan_services() {
    console_printf(true, "kill 4\n");
    sys::unlink("/var/wl0nas.lan0.pid");
    run_all({"/usr/bin/killall -9 wps_monitor >/dev/null 2>&1", "/usr/bin/killall -9 wps_det >/dev/null 2>&1",
             "/usr/sbin/led_app off 45 >/dev/null 2>&1"});
    console_printf(true, "kill 5\n");
    run_all({"/usr/bin/killall -9 smbd >/dev/null 2>&1", "/usr/bin/killall -9 nmbd >/dev/null 2>&1",
             "/usr/bin/killall -9 bftpd >/dev/null 2>&1"});
    console_printf(true, "kill 6\n");
    run_all({"/usr/sbin/rc ripd stop >/dev/null 2>&1", "/usr/sbin/rc vpn stop >/dev/null 2>&1",
             "/usr/sbin/rc usb_service umount", "/usr/sbin/rc usb_service stop",
             "/usr/bin/killall webwatchd >/dev/null 2>&1"});
    console_printf(true, "kill 7\n");
    run_all({"/usr/sbin/rc potcounter stop >/dev/null 2>&1", "/usr/sbin/rc debug_mode stop >/dev/null 2>&1"});
}

void stop_daemons_and_agents() {
    console_printf(true, "kill 8\n");
    run_all({"/usr/sbin/rc lltd stop >/dev/null 2>&1", "/usr/sbin/rc dnrd stop >/dev/null 2>&1",
             "/usr/sbin/rc dhcpd stop >/dev/null 2>&1", "/usr/sbin/rc syslogd stop >/dev/null 2>&1",
             "/usr/sbin/rc igmp stop >/dev/null 2>&1", "/usr/sbin/rc ntp stop >/dev/null 2>&1",
             "/usr/bin/killall wanlinkd >/dev/null 2>&1", "/usr/bin/killall crond >/dev/null 2>&1",
             "/usr/bin/killall klogd >/dev/null 2>&1",
             // A command line stays one literal.
             // clang-format off
             "/usr/bin/killall access_logd access_devinfo dbus-daemon KC_BONJOUR KC_PRINT dvcfgmgr >/dev/null 2>&1",
             // clang-format on
             "/usr/bin/killall kwilt_wget >/dev/null 2>&1", "/usr/bin/killall apppkgd >/dev/null 2>&1",
             "/usr/bin/killall apppkgd >/dev/null 2>&1", "/usr/bin/rc kwilt stop >/dev/null 2>&1",
             "/usr/sbin/rc rwfs stop >/dev/null 2>&1", "/usr/sbin/rc zNebra stop >/dev/null 2>&1"});
    console_printf(true, "kill 9\n");
    run_all({"/usr/bin/killall ft_tool >/dev/null 2>&1", "/usr/bin/killall multi_pb_app >/dev/null 2>&1",
             "/usr/bin/killall wps_ledctrl >/dev/null 2>&1", "/usr/bin/killall wlevt >/dev/null 2>&1",
             "/usr/bin/killall -9 lan_monitor >/dev/null 2>&1",
             "/usr/bin/killall -9 miniupnpd_wsc >/dev/null 2>&1", "/bin/sleep 15"});
    console_printf(true, "killall tm\n");
    // kill_them has already sent traffic_meter the default TERM signal; KILL cannot be caught and
    // ends it if it is still there.
    SYSTEM("/usr/bin/killall -9 traffic_meter >/dev/null 2>&1");
}

void kill_them() {
    // The nvram setting upgrade names the stage reached. It goes from kill_them through kill_if
    // and rmmod to flash_earse.
    run_all({"/bin/killall multi_pb_app", "/usr/sbin/nvram set upgrade=kill_them"});
    std::string wan_conn_method = store::cfg("wan_conn_method");
    UPGRADE_LOG("start>>>>>>>>>>>>>>>>>>>>>>\n");
    bool on_lan = requester_on_lan();
    console_printf(true, "k1\n");
    SYSTEM("/usr/bin/rc upnp stop >/dev/null 2>&1");
    console_printf(true, "kill 2\n");
    run_all({"/usr/bin/rc fbwifi stop >/dev/null 2>&1", "/usr/bin/killall traffic_meter >/dev/null 2>&1"});
    sys::sleep(1);
    console_printf(true, "kill 3\n");
    stop_requester_side(on_lan, wan_conn_method);
    stop_lan_services();
    stop_daemons_and_agents();
    console_printf(true, "kill_them done!\n");
}

void kill_if() {
    SYSTEM("/usr/sbin/nvram set upgrade=kill_if");
    std::string wan_conn_method = store::cfg("wan_conn_method");
    SYSTEM("/usr/sbin/rc wlan stop >/dev/null 2>&1");
    stop_wan(wan_conn_method);
    run_all({"/sbin/ifconfig eth0 down >/dev/null 2>&1", "/sbin/ifconfig eth1 down >/dev/null 2>&1",
             "/sbin/ifconfig eth2 down >/dev/null 2>&1", "/sbin/ifconfig eth3 down >/dev/null 2>&1",
             "/sbin/ifconfig group1 down >/dev/null 2>&1", "/usr/bin/killall atm_monitor >/dev/null 2>&1",
             "/usr/bin/killall wanlinkd >/dev/null 2>&1", "/bin/sleep 15"});
    UPGRADE_LOG("kill_if done!\n");
}

void record_upgrade() {
    run_all({"/usr/sbin/nvram set upgrade=rmmod", "/usr/bin/free > /dev/console"});
    sys::sleep(2);
    // The next boot reloads the service defaults when it finds upgrade_default set.
    run_all({"/usr/sbin/nvram set upgrade=flash_earse", "/usr/sbin/nvram set upgrade_default=1"});
    char now[32];
    std::snprintf(now, sizeof now, "%ld", static_cast<long>(sys::now()));
    nvram_set("VQR_rebootReason", "6");
    nvram_set("VQR_rebootReason_isChanged", "1");
    nvram_set("upg_fw_update_time", now);
    // Without the commit the three values would sit only in the working copy and be lost at the
    // restart. It has to happen before write_mtd, because the writer restarts the device on its
    // own.
    nvram_commit();
}

void load_upgrade_writer() {
    // The boot LED blinks while the flash is written.
    run_all({"/usr/sbin/led_app off  70 ", "/usr/sbin/led_app blink_always  71  1 250 750 0"});
    SYSTEM("/bin/insmod /lib/modules/kernel_upgrade.ko");
}

// Builds the image path followed by device, offset and length of each partition, as in "/tmp/img
// /dev/mtdblock2 2097152 4194304", and a closing newline. The longest triple has 33 characters, so
// 64 bytes hold it.
std::string partition_line(const char* image) {
    std::string line = image;
    char triple[64];
    for (const flash_partition& p : kFlashMap) {
        std::snprintf(triple, sizeof triple, " %s %ld %ld", p.device, p.offset, p.length);
        line += triple;
    }
    line += '\n';
    return line;
}

// The writer takes the line in one write; a line it did not take whole is a failed hand-over.
bool write_mtd(const char* image) {
    std::string writer = vendor_path(vendor_file::upgrade_file);
    // Without O_CREAT a missing writer is an error; with it the line would land in an ordinary new
    // file that flashes nothing.
    int fd = sys::open(writer, O_WRONLY | O_TRUNC);
    if (fd < 0) {
        console_printf(true, RED "Can not open %s!\n" NORMAL, writer.c_str());
        UPGRADE_LOG("write_mtd fail.\n");
        return false;
    }
    std::string line = partition_line(image);
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // close stands first so that it runs even when the write failed, and its own error also counts
    // as a failed hand-over.
    bool handed_over = (::close(fd) == 0) && n == static_cast<ssize_t>(line.size());
    if (!handed_over) {
        console_printf(true, RED "Can not write %s!\n" NORMAL, writer.c_str());
        UPGRADE_LOG("write_mtd fail.\n");
    }
    return handed_over;
}

// The stopped services stay stopped: only the restart brings them back.
int upgrade_failed() {
    // Both markers are removed here, so mark_upgrade lets the owner's next attempt through. On the
    // reboot path /tmp/upgrading stays.
    if (sys::exists("/tmp/cwmp_upgrading")) {
        sys::unlink("/tmp/cwmp_upgrading");
        sys::unlink("/tmp/upgrading");
        return -1;
    }
    console_printf(true, "would reboot.\n");
    sys::runner().reboot();
    // The reboot call returns only when the restart cannot happen.
    console_printf(true, RED "Can not reboot!\n" NORMAL);
    return -1;
}

}  // namespace

extern "C" char* fw_image_version(const fw_image_header* header, char* out, size_t size) {
    unsigned minor = header->version[0], build = header->version[1];
    std::snprintf(out, size, "1.%u.%u.%u", minor >> 4, minor & 0x0F, (build >> 4) * 10 + (build & 0x0F));
    return out;
}

extern "C" int read_fw_version_text(fw_version_text* version) {
    *version = {};
    FILE* f = sys::fopen("/etc/version", "r");
    if (f == nullptr) return -1;
    char line[128];
    int numbers = 0;
    if (std::fgets(line, sizeof line, f) != nullptr) {
        // %*c skips the leading character without counting it. Scanning stops at the first part
        // that does not match, so V1.0.2 gives 3 and leaves the other fields at the zero set
        // above.
        numbers = std::sscanf(line, "%*c%d.%d.%d.%d_%d.%d.%d", &version->number[0], &version->number[1],
                              &version->number[2], &version->number[3], &version->build[0],
                              &version->build[1], &version->build[2]);
    }
    std::fclose(f);
    // sscanf returns EOF, a negative number, when the line ends before any number; that becomes 0
    // so that -1 keeps meaning a file that could not be opened.
    return numbers < 0 ? 0 : numbers;
}

extern "C" int check_checksum(const char* path) {
    int fd = path != nullptr ? open_image(path) : -1;
    FILE* f = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (f == nullptr) {
        if (fd >= 0) ::close(fd);
        console_printf(true, RED "Can not open %s!\n" NORMAL, path != nullptr ? path : "(null)");
        return -1;
    }
    unsigned char block[1024];
    unsigned char sum = 0;
    size_t n;
    // The sum wraps at 256, so 0xFF + 0x01 counts as 0. An empty file passes with 0 here;
    // image_is_correct turns it away later for its missing header.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        for (size_t i = 0; i < n; ++i) sum = static_cast<unsigned char>(sum + block[i]);
    // fread returns 0 for an error as well as at the end, so without this test the sum of a partly
    // read file could pass. It must be asked before fclose.
    bool unreadable = std::ferror(f) != 0;
    std::fclose(f);
    if (unreadable) {
        console_printf(true, RED "Can not read %s!\n" NORMAL, path);
        return -1;
    }
    console_printf(true, "checksum of %s is <0x%02x>\n", path, sum);
    if (sum != 0) {
        console_printf(true, RED "Checksum check fail!\n" NORMAL);
        return -1;
    }
    console_printf(true, GREEN "Checksum check pass!\n" NORMAL);
    return 0;
}

extern "C" int image_is_correct(const char* path) {
    if (check_checksum(path) != 0) return 0;
    fw_image_header device{}, image{};
    const std::string block = vendor_path(vendor_file::mtdblock0);
    // The block is a device node, which open_image would refuse as not a regular file, so it is
    // opened directly.
    if (!read_whole_header(block, sys::open(block, O_RDONLY), FW_DEVICE_BLOCK_OFFSET, device)) return 0;
    if (!read_whole_header(path, open_image(path), 0, image)) return 0;
    // Stands after both header reads, so even a super image is rejected when the device block
    // cannot be read. A match skips the board comparison.
    if (std::memcmp(image.super_marker, FW_SUPER_IMAGE_MARKER, sizeof image.super_marker) == 0) {
        console_printf(true, GREEN "Super image, pass!\n" NORMAL);
        return 1;
    }
    return check_pid(device, image);
}

extern "C" int gw_fw_update(const char* path) {
    if (!image_path_fits_the_line(path)) {
        console_printf(
            true, RED "firmware image path must be absolute, without blanks or control characters\n" NORMAL);
        return -1;
    }
    if (!mark_upgrade()) {
        console_printf(true, RED "an upgrade is already under way: %s not flashed\n" NORMAL, path);
        return -1;
    }
    kill_them();
    kill_if();
    record_upgrade();
    load_upgrade_writer();
    // On success /tmp/upgrading stays, so a further call is refused.
    return write_mtd(path) ? 0 : upgrade_failed();
}
