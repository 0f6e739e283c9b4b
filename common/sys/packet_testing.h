// The test double of the link layer: interfaces answered from a table, every call recorded, and a
// peer that answers the frames a socket sends with frames that socket then receives.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/sys/packet.h"

namespace sys::testing {

using frame_bytes = std::vector<uint8_t>;

class fake_link final : public link_layer {
  public:
    fake_link();
    ~fake_link() override;
    fake_link(const fake_link&) = delete;
    fake_link& operator=(const fake_link&) = delete;

    struct interface {
        unsigned flags = 0;
        int index = 1;
    };
    void add(const std::string& ifname, interface i) { table_[ifname] = i; }

    std::optional<unsigned> flags(std::string_view ifname) override;
    bool set_flags(std::string_view ifname, unsigned flags) override;
    bool set_mac(std::string_view ifname, const mac_address& mac) override;
    int index(std::string_view ifname) override;
    std::unique_ptr<packet_socket> open(int ifindex, uint16_t protocol, bool broadcast,
                                        packet_open_step* failed) override;

    // Every call in order: "flags eth3", "set_flags eth3 0x1043", "set_mac eth3 00:11:22:33:44:55",
    // "index eth3", "open 2 0x0806 broadcast".
    std::vector<std::string> calls;
    // Every frame sent, in order, with the protocol of the socket that sent it.
    std::vector<std::pair<uint16_t, frame_bytes>> sent;
    // The frames that answer a sent frame; they arrive, in order, on the socket that sent it.
    std::function<std::vector<frame_bytes>(const frame_bytes&)> peer;
    // Opening a socket fails at this step (errno EPERM).
    std::optional<packet_open_step> open_fails;
    // Sending fails (errno ENETDOWN).
    bool send_fails = false;

  private:
    std::map<std::string, interface, std::less<>> table_;
    link_layer* previous_;
};

std::string mac_text(const mac_address& mac);

}  // namespace sys::testing
