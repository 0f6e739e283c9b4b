// The Wi-Fi driver's private requests: the wireless-extensions ioctls of the board's MediaTek driver
// on ra0 and rai0. Every request of the system goes through issue(), so that a unit test answers
// them with byte arrays and no request reaches the build machine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace wifi_driver {

// Private ioctl numbers: the first private wireless-extensions number 0x8BE0 plus an offset.
inline constexpr unsigned kOidQuery = 0x8BEE;    // + 0x0E: query or set by OID (the flags)
inline constexpr unsigned kSetCommand = 0x8BF2;  // + 0x12: a command text in the buffer
inline constexpr unsigned kMacTable = 0x8BFF;    // + 0x1F: the station table

struct request {
    std::string_view ifname;
    unsigned cmd = 0;
    uint16_t flags = 0;
    std::span<uint8_t> data;  // what the driver reads and fills; its size is the request's length
    int socket = -1;          // a caller's own control socket; -1: one opened for the request
};

// The driver's result: >= 0 done, < 0 failed (errno tells why).
int issue(const request& r);

// What answers the requests: the board's driver, or a test's stand-in.
class backend {
  public:
    virtual ~backend() = default;
    virtual int issue(const request& r) = 0;
};

// Installs a backend (tests); nullptr puts the board's back. Returns the previous one.
backend* set_backend(backend* b);

}  // namespace wifi_driver
