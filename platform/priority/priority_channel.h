// The channel to the platform's priority module, which classifies the uplink traffic for QoS: on a
// board a netlink socket of the module's protocol 20; where the vendor table names a file (the lab,
// the unit tests) every message is appended to that file as its bytes, so they can be read back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace priority {

class channel {
  public:
    virtual ~channel() = default;
    // Sends one whole message to the module; false when it could not be sent.
    virtual bool send(std::span<const uint8_t> message) = 0;
};

// Which step of opening the channel failed.
enum class open_step { socket, bind };

// The channel, bound to this process's id; nullptr (*failed set) when it cannot be opened.
std::unique_ptr<channel> open_channel(open_step* failed);

}  // namespace priority
