/*
 * Replaces the link layer for as long as a fake_link lives, so that code under test talks to a
 * table and a callback instead of the kernel. Calls are recorded before they are answered, and so
 * are failing ones. Frames sent on a socket land in the shared sent list, and the replies from
 * peer wait in that socket's own queue until receive takes them.
 */
#include "common/sys/packet_testing.h"

#include <cerrno>
#include <cstdio>
#include <deque>

#include "common/sys/sys.h"

namespace sys::testing {
namespace {

// Keeps a reference to the fake_link that opened it, so it must not outlive that object.
class fake_socket final : public packet_socket {
  public:
    fake_socket(fake_link& link, uint16_t protocol) : link_(link), protocol_(protocol) {}

    bool send(std::span<const uint8_t> frame) override {
        // A failing send returns before anything is recorded, and the peer does not see the frame.
        if (link_.send_fails) {
            errno = ENETDOWN;
            return false;
        }
        frame_bytes bytes(frame.begin(), frame.end());
        link_.sent.emplace_back(protocol_, bytes);
        // The peer runs inside send, so its answers are already queued when send returns and the
        // next receive gets the first one without waiting.
        if (link_.peer)
            for (frame_bytes& answer : link_.peer(bytes)) queue_.push_back(std::move(answer));
        return true;
    }

    // No frame waiting: the whole wait passes on the test's clock.
    int receive(std::vector<uint8_t>& frame, size_t most, int timeout_ms) override {
        if (queue_.empty()) {
            // Milliseconds become microseconds: a timeout of 250 passes 250000.
            sys::usleep(static_cast<unsigned long long>(timeout_ms) * 1000ULL);
            return 0;
        }
        frame = std::move(queue_.front());
        queue_.pop_front();
        // Cuts a long frame as the kernel socket does; the rest is gone and does not come back on
        // the next receive.
        if (frame.size() > most) frame.resize(most);
        return 1;
    }

  private:
    fake_link& link_;
    uint16_t protocol_;
    std::deque<frame_bytes> queue_;
};

// Pads to at least four digits, so 0x806 is recorded as 0x0806.
std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

}  // namespace

std::string mac_text(const mac_address& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// Installs itself and remembers the table it replaced. The destructor puts that one back, so
// nested fakes have to end in the reverse order of their creation.
fake_link::fake_link() : previous_(sys::set_link(this)) {}
fake_link::~fake_link() {
    sys::set_link(previous_);
}

std::optional<unsigned> fake_link::flags(std::string_view ifname) {
    calls.push_back("flags " + std::string(ifname));
    auto it = table_.find(ifname);
    if (it == table_.end()) {
        errno = ENODEV;
        return std::nullopt;
    }
    return it->second.flags;
}

// The new flags are stored, so a later flags() call on the same interface returns them.
bool fake_link::set_flags(std::string_view ifname, unsigned flags) {
    calls.push_back("set_flags " + std::string(ifname) + " " + hex(flags));
    auto it = table_.find(ifname);
    if (it == table_.end()) {
        errno = ENODEV;
        return false;
    }
    it->second.flags = flags;
    return true;
}

// The address appears only in the call record; the table does not keep it.
bool fake_link::set_mac(std::string_view ifname, const mac_address& mac) {
    calls.push_back("set_mac " + std::string(ifname) + " " + mac_text(mac));
    if (table_.find(ifname) != table_.end()) return true;
    errno = ENODEV;
    return false;
}

int fake_link::index(std::string_view ifname) {
    calls.push_back("index " + std::string(ifname));
    auto it = table_.find(ifname);
    if (it != table_.end()) return it->second.index;
    errno = ENODEV;
    return -1;
}

// The index is recorded but not looked up, so a socket opens even for an index that no added
// interface has. With open_fails set, the attempt is still recorded, and the chosen step is
// reported with EPERM.
std::unique_ptr<packet_socket> fake_link::open(int ifindex, uint16_t protocol, bool broadcast,
                                               packet_open_step* failed) {
    calls.push_back("open " + std::to_string(ifindex) + " " + hex(protocol) +
                    (broadcast ? " broadcast" : ""));
    if (open_fails) {
        if (failed != nullptr) *failed = *open_fails;
        errno = EPERM;
        return nullptr;
    }
    return std::make_unique<fake_socket>(*this, protocol);
}

}  // namespace sys::testing
