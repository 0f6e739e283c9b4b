/*
 * Puts itself in the driver's place on construction, restores the previous backend on destruction,
 * and answers requests from scripts in between. Nested fakes must therefore end in reverse order
 * of creation.
 */
#include "platform/wifidrv/wifi_driver_testing.h"

#include <algorithm>
#include <cerrno>

namespace wifi_driver::testing {

fake_driver::fake_driver() : previous_(set_backend(this)) {}

fake_driver::~fake_driver() {
    set_backend(previous_);
}

void fake_driver::answer(const std::string& ifname, unsigned cmd, uint16_t flags,
                         std::vector<bytes> answers) {
    script& s = scripts_[{ifname, cmd, flags}];
    s.answers.assign(answers.begin(), answers.end());
    s.failing = false;
}

void fake_driver::fail(const std::string& ifname, unsigned cmd, uint16_t flags) {
    // Answers already scripted stay stored but unused until answer() replaces them and clears the
    // flag.
    scripts_[{ifname, cmd, flags}].failing = true;
}

int fake_driver::issue(const request& r) {
    // Recorded before the lookup, so failed and unscripted requests appear too, and before the
    // answer overwrites the buffer.
    requests.push_back({std::string(r.ifname), r.cmd, r.flags, bytes(r.data.begin(), r.data.end())});
    auto it = scripts_.find({std::string(r.ifname), r.cmd, r.flags});
    if (it == scripts_.end() || it->second.failing || it->second.answers.empty()) {
        errno = it == scripts_.end() ? EOPNOTSUPP : EIO;
        return -1;
    }
    std::deque<bytes>& answers = it->second.answers;
    const bytes& next = answers.front();
    std::copy_n(next.begin(), std::min(next.size(), r.data.size()), r.data.begin());
    // Popped only after the copy, because next refers to this element; the last one stays to
    // repeat.
    if (answers.size() > 1) answers.pop_front();
    return 0;
}

void put_u16(bytes& b, size_t offset, uint16_t value) {
    if (b.size() < offset + 2) b.resize(offset + 2);
    b[offset] = static_cast<uint8_t>(value);
    b[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(bytes& b, size_t offset, uint32_t value) {
    put_u16(b, offset, static_cast<uint16_t>(value));
    put_u16(b, offset + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace wifi_driver::testing
