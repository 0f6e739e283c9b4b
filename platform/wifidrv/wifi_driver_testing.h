// The driver as a unit test sees it: answers scripted per interface, request and flags, and every
// request recorded with the bytes the caller handed in.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/wifidrv/wifi_driver.h"

namespace wifi_driver::testing {

using bytes = std::vector<uint8_t>;

// Installed for the life of the object. A request nobody scripted fails (EOPNOTSUPP), as a driver
// without that request does.
class fake_driver final : public backend {
  public:
    struct issued {
        std::string ifname;
        unsigned cmd;
        uint16_t flags;
        bytes sent;  // the buffer as the caller handed it in
    };

    fake_driver();
    ~fake_driver() override;
    fake_driver(const fake_driver&) = delete;
    fake_driver& operator=(const fake_driver&) = delete;

    // The next answers of a request, one per call, the last one repeating. An answer is copied into
    // the front of the caller's buffer (cut to its size).
    void answer(const std::string& ifname, unsigned cmd, uint16_t flags, std::vector<bytes> answers);
    // The request fails from now on.
    void fail(const std::string& ifname, unsigned cmd, uint16_t flags);

    int issue(const request& r) override;

    std::vector<issued> requests;

  private:
    using key = std::tuple<std::string, unsigned, uint16_t>;
    struct script {
        std::deque<bytes> answers;
        bool failing = false;
    };
    std::map<key, script> scripts_;
    backend* previous_;
};

// Little-endian stores into a byte array at an offset, as the driver lays out its answers.
void put_u16(bytes& b, size_t offset, uint16_t value);
void put_u32(bytes& b, size_t offset, uint32_t value);

}  // namespace wifi_driver::testing
