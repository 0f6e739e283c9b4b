// The kernel's answers about network interfaces, through the classic ioctls on a datagram socket
// (which needs no raw-socket privilege).
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/sys/installed.h"
#include "common/sys/sys.h"

namespace sys {
namespace {

// One interface request; false when the interface name cannot be asked for or the kernel refuses.
bool ask_kernel(std::string_view ifname, unsigned long request, struct ifreq& ifr) {
    // IFNAMSIZ counts the closing zero, so a name that fills the whole field is refused before any
    // socket is opened.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Clearing the request also supplies the zero after the name, since the copy below takes only
    // the characters of the view. Anything the caller had put in is lost, so this helper suits
    // requests that only read.
    ifr = {};
    std::memcpy(ifr.ifr_name, ifname.data(), ifname.size());
    ifr.ifr_addr.sa_family = AF_INET;
    int rc = ::ioctl(fd, request, &ifr);
    ::close(fd);
    return rc == 0;
}

std::optional<std::string> ipv4_of(std::string_view ifname, unsigned long request) {
    struct ifreq ifr {};
    if (!ask_kernel(ifname, request, ifr)) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    // The address and the netmask come back in the same union storage of ifreq, so reading
    // ifr_addr serves both requests.
    const auto* sin = reinterpret_cast<const struct sockaddr_in*>(&ifr.ifr_addr);
    if (::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

class kernel_interfaces final : public interface_table {
  public:
    std::optional<std::string> address(std::string_view ifname) override {
        return ipv4_of(ifname, SIOCGIFADDR);
    }
    std::optional<std::string> netmask(std::string_view ifname) override {
        return ipv4_of(ifname, SIOCGIFNETMASK);
    }
    std::optional<std::string> mac(std::string_view ifname) override {
        struct ifreq ifr {};
        if (!ask_kernel(ifname, SIOCGIFHWADDR, ifr)) return std::nullopt;
        // Read as unsigned bytes: where char is signed, 0xff would widen to a negative int and
        // print as ffffffff.
        const auto* b = reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data);
        // Six pairs of digits, five colons and the closing zero make 18.
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
        return std::string(text);
    }
    std::optional<bool> link_up(std::string_view ifname) override {
        struct ifreq ifr {};
        if (!ask_kernel(ifname, SIOCGIFFLAGS, ifr)) return std::nullopt;
        // Both flags are needed: an interface that is set up but not running gives false, while
        // nullopt means that the kernel gave no answer.
        return (ifr.ifr_flags & IFF_UP) != 0 && (ifr.ifr_flags & IFF_RUNNING) != 0;
    }
};

kernel_interfaces g_kernel_interfaces;
// Defined after the kernel table because it keeps a reference to it and falls back to it.
installed<interface_table> g_interfaces(g_kernel_interfaces);

}  // namespace

interface_table& interfaces() {
    return g_interfaces.get();
}

interface_table* set_interfaces(interface_table* table) {
    return g_interfaces.set(table);
}

}  // namespace sys
