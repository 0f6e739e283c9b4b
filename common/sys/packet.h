// Link-level frames and the interface settings behind them: packet sockets bound to one interface,
// and the interface flags, hardware address and index. A unit test installs a table of its own
// (common/sys/packet_testing.h) and hands frames in and out as byte arrays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sys {

using mac_address = std::array<uint8_t, 6>;

// A packet socket bound to one interface: whole frames, Ethernet header included.
class packet_socket {
  public:
    virtual ~packet_socket() = default;
    // False (errno set) when the frame could not be sent whole.
    virtual bool send(std::span<const uint8_t> frame) = 0;
    // Waits up to `timeout_ms` for a frame and reads at most `most` bytes of it into `frame`:
    // 1 for a frame, 0 when the time ran out, -1 (errno set) when the wait failed; -2 (errno set)
    // when the wait saw a frame and reading it failed.
    virtual int receive(std::vector<uint8_t>& frame, size_t most, int timeout_ms) = 0;
};

// Which step of opening a packet socket failed.
enum class packet_open_step { socket, bind, broadcast };

class link_layer {
  public:
    virtual ~link_layer() = default;
    // The interface's flags (IFF_*), or nullopt (errno set).
    virtual std::optional<unsigned> flags(std::string_view ifname) = 0;
    virtual bool set_flags(std::string_view ifname, unsigned flags) = 0;  // false: errno set
    virtual bool set_mac(std::string_view ifname, const mac_address& mac) = 0;
    // The interface's index, or -1 (errno set).
    virtual int index(std::string_view ifname) = 0;
    // A socket bound to the interface for frames of the EtherType `protocol` (0x0003: every frame),
    // allowed to send broadcasts when asked. nullptr (errno set, *failed the step) when it cannot.
    virtual std::unique_ptr<packet_socket> open(int ifindex, uint16_t protocol, bool broadcast,
                                                packet_open_step* failed) = 0;
};

link_layer& link();
// Installs a table (tests); nullptr puts the kernel's back. Returns the previous one.
link_layer* set_link(link_layer* table);

}  // namespace sys
