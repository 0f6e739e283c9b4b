/*
 * Carries each driver request either to answer files, when the vendor folder for them exists, or
 * to the kernel as a wireless ioctl. The free issue() goes through the installed backend, which is
 * the board's unless set_backend() has put another in its place.
 */
#include "platform/wifidrv/wifi_driver.h"

#include <linux/wireless.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/sys/installed.h"
#include "platform/vendor/vendor_files.h"
#include "platform/wifidrv/driver_files.h"

namespace wifi_driver {
namespace {

class board_driver final : public backend {
  public:
    int issue(const request& r) override {
        std::string folder = vendor_path(vendor_file::wifi_driver);
        return folder.empty() ? ioctl_request(r) : answer_from_files(folder, r);
    }

  private:
    static int ioctl_request(const request& r) {
        iwreq wrq{};
        // A name as long as the field is refused too: the zeroed structure must keep at least one
        // zero byte after the copied name to end it.
        if (r.ifname.size() >= sizeof wrq.ifr_name) {
            errno = ENODEV;
            return -1;
        }
        std::memcpy(wrq.ifr_name, r.ifname.data(), r.ifname.size());
        wrq.u.data.pointer = r.data.data();
        wrq.u.data.length = static_cast<uint16_t>(r.data.size());
        wrq.u.data.flags = r.flags;
        int fd = r.socket >= 0 ? r.socket : ::socket(AF_INET, SOCK_DGRAM, 0);  // raw-call: the driver's own
        if (fd < 0) return -1;
        int result = ::ioctl(fd, r.cmd, &wrq);  // raw-call: the board driver behind the installed seam
        if (r.socket < 0) {
            // close() may overwrite errno, which callers read after a negative result, so the
            // ioctl's value is kept across it.
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
        return result;
    }
};

board_driver board;
sys::installed<backend> current{board};

}  // namespace

int issue(const request& r) {
    return current.get().issue(r);
}

backend* set_backend(backend* b) {
    return current.set(b);
}

}  // namespace wifi_driver
