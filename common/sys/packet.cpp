/*
 * Sends and receives raw Ethernet frames and reads or changes interface settings through Linux
 * packet sockets and ioctls. A caller gets the current table from link(), turns a name into an
 * index, and passes that index to open() for a socket bound to the interface. Settings go through
 * a short-lived datagram socket instead. Failures are reported through errno, so the cleanup paths
 * save it before closing a descriptor.
 */
#include "common/sys/packet.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/sys/installed.h"

namespace sys {
namespace {

// Owns the descriptor and closes it on destruction. Copying is disabled because two owners would
// close the same number twice.
class kernel_packet_socket final : public packet_socket {
  public:
    explicit kernel_packet_socket(int fd, int ifindex, uint16_t protocol)
        : fd_(fd), ifindex_(ifindex), protocol_(protocol) {}
    ~kernel_packet_socket() override { ::close(fd_); }
    kernel_packet_socket(const kernel_packet_socket&) = delete;
    kernel_packet_socket& operator=(const kernel_packet_socket&) = delete;

    bool send(std::span<const uint8_t> frame) override {
        struct sockaddr_ll to {};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(protocol_);
        to.sll_ifindex = ifindex_;
        to.sll_halen = ETH_ALEN;
        // The link-level destination is the first six bytes of the frame, which is where an
        // Ethernet header holds it. A shorter frame leaves the address zero.
        if (frame.size() >= ETH_ALEN) std::memcpy(to.sll_addr, frame.data(), ETH_ALEN);
        ssize_t n =
            ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
        return n == static_cast<ssize_t>(frame.size());
    }

    int receive(std::vector<uint8_t>& frame, size_t most, int timeout_ms) override {
        struct pollfd p {
            fd_, POLLIN, 0
        };
        int ready = ::poll(&p, 1, timeout_ms);
        // A failed wait, including one interrupted by a signal, ends here with -1; the wait is not
        // restarted.
        if (ready < 0) return -1;
        if (ready == 0) return 0;
        // recv needs real storage to write to, so the vector first grows to the limit and is then
        // cut to what arrived: with a limit of 1500, a 60 byte frame leaves 60 bytes. Whatever
        // part of a frame exceeds the limit is dropped.
        frame.assign(most, 0);
        ssize_t n = ::recv(fd_, frame.data(), frame.size(), 0);
        if (n < 0) {
            // Without this the caller would find a buffer full of zeros that looks like a frame.
            frame.clear();
            return -2;
        }
        frame.resize(static_cast<size_t>(n));
        return 1;
    }

  private:
    int fd_;
    int ifindex_;
    uint16_t protocol_;
};

// Interface requests go through a datagram socket, which needs no packet privilege.
bool interface_request(std::string_view ifname, unsigned long request, struct ifreq& ifr) {
    // A name that cannot fit with its closing zero is reported like an unknown interface. Unlike a
    // cleared request, this helper leaves the other fields alone, because the setters fill them in
    // before calling it.
    if (ifname.size() >= IFNAMSIZ) {
        errno = ENODEV;
        return false;
    }
    std::memcpy(ifr.ifr_name, ifname.data(), ifname.size());
    ifr.ifr_name[ifname.size()] = '\0';
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::ioctl(fd, request, &ifr) == 0;
    // close may change errno, so the value left by ioctl is kept across it for the caller.
    int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

class kernel_link final : public link_layer {
  public:
    std::optional<unsigned> flags(std::string_view ifname) override {
        struct ifreq ifr {};
        if (!interface_request(ifname, SIOCGIFFLAGS, ifr)) return std::nullopt;
        // ifr_flags is a signed short. Going through unsigned short keeps bit 15 from spreading:
        // 0x8000 stays 0x8000 instead of becoming 0xffff8000.
        return static_cast<unsigned short>(ifr.ifr_flags);
    }
    // Writes the flag word as a whole, so to change one flag, start from the value of flags() and
    // keep the other bits. Only the low 16 bits fit in the request.
    bool set_flags(std::string_view ifname, unsigned flags) override {
        struct ifreq ifr {};
        ifr.ifr_flags = static_cast<short>(flags);
        return interface_request(ifname, SIOCSIFFLAGS, ifr);
    }
    bool set_mac(std::string_view ifname, const mac_address& mac) override {
        struct ifreq ifr {};
        ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
        std::memcpy(ifr.ifr_hwaddr.sa_data, mac.data(), mac.size());
        return interface_request(ifname, SIOCSIFHWADDR, ifr);
    }
    int index(std::string_view ifname) override {
        struct ifreq ifr {};
        return interface_request(ifname, SIOCGIFINDEX, ifr) ? ifr.ifr_ifindex : -1;
    }
    // The steps run in the order socket, broadcast option, bind, and the first one to fail is
    // stored in *failed. The descriptor belongs to this function until the returned object takes
    // it over.
    std::unique_ptr<packet_socket> open(int ifindex, uint16_t protocol, bool broadcast,
                                        packet_open_step* failed) override {
        int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
        if (fd < 0) return fail(fd, packet_open_step::socket, failed);
        int on = 1;
        if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            return fail(fd, packet_open_step::broadcast, failed);
        struct sockaddr_ll at {};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(protocol);
        at.sll_ifindex = ifindex;
        if (::bind(fd, reinterpret_cast<struct sockaddr*>(&at), sizeof at) != 0)
            return fail(fd, packet_open_step::bind, failed);
        return std::make_unique<kernel_packet_socket>(fd, ifindex, protocol);
    }

  private:
    static std::unique_ptr<packet_socket> fail(int fd, packet_open_step step, packet_open_step* failed) {
        int error = errno;
        // When socket() itself failed there is no descriptor to close.
        if (fd >= 0) ::close(fd);
        if (failed != nullptr) *failed = step;
        errno = error;
        return nullptr;
    }
};

kernel_link g_kernel_link;
// Defined after the kernel object, which it refers to and returns to when a null table is
// installed.
installed<link_layer> g_link(g_kernel_link);

}  // namespace

link_layer& link() {
    return g_link.get();
}
link_layer* set_link(link_layer* table) {
    return g_link.set(table);
}

}  // namespace sys
