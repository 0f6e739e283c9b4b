/*
 * Opens the way for messages to the priority module and hides which of two kinds it is. A file
 * named in the vendor table wins; otherwise a netlink socket is opened and bound. The caller owns
 * the returned channel, and destroying it closes the socket.
 */
#include "platform/priority/priority_channel.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace priority {
namespace {

constexpr int kNetlinkPriority = 20;

// Owns the descriptor; copying is deleted because two owners would close it twice.
class netlink_channel final : public channel {
  public:
    explicit netlink_channel(int fd) : fd_(fd) {}
    ~netlink_channel() override { ::close(fd_); }
    netlink_channel(const netlink_channel&) = delete;
    netlink_channel& operator=(const netlink_channel&) = delete;

    bool send(std::span<const uint8_t> message) override {
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;  // port id 0 and no groups: the kernel itself
        // A partial count is a failure just like -1, since a message counts only as a whole.
        return ::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel) == static_cast<ssize_t>(message.size());
    }

  private:
    int fd_;
};

class file_channel final : public channel {
  public:
    explicit file_channel(std::string path) : path_(std::move(path)) {}

    bool send(std::span<const uint8_t> message) override {
        return sys::append_file(
            path_, std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    }

  private:
    std::string path_;
};

std::unique_ptr<channel> open_netlink(open_step* failed) {
    const int fd =
        ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kNetlinkPriority);  // raw-call: the board's module
    if (fd < 0) {
        *failed = open_step::socket;
        return nullptr;
    }
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    // Port ids are unique within a netlink protocol, so the bind fails while another socket holds
    // this id.
    self.nl_pid = static_cast<uint32_t>(::getpid());
    // No channel owns the descriptor yet, so the failure path closes it itself.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        ::close(fd);
        *failed = open_step::bind;
        return nullptr;
    }
    return std::make_unique<netlink_channel>(fd);
}

}  // namespace

std::unique_ptr<channel> open_channel(open_step* failed) {
    std::string file = vendor_path(vendor_file::priority_channel);
    // The file is first touched by send, so this path cannot fail here and leaves *failed alone.
    if (!file.empty()) return std::make_unique<file_channel>(std::move(file));
    return open_netlink(failed);
}

}  // namespace priority
