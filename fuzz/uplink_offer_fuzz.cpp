// Any received frame searched for the options the uplink probe keeps: an option found lies whole
// inside the options area, the file field or the server-name field, right after its code and its
// length byte, and an address option is kept only as a dotted address.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/quote.h"
#include "monitors/uplinkprobe/frames.h"

namespace {

// Where the options area, the server-name field and the file field lie in a frame.
constexpr size_t kOptionsAt = uplink::kBootp + 240;
constexpr size_t kSnameAt = uplink::kBootp + 44;
constexpr size_t kFileAt = uplink::kBootp + 108;

bool inside(std::span<const uint8_t> frame, std::span<const uint8_t> data, size_t from, size_t to) {
    size_t at = static_cast<size_t>(data.data() - frame.data());
    return at >= from + 2 && at + data.size() <= std::min(to, frame.size());
}

void check_option(std::span<const uint8_t> frame, uint8_t code) {
    std::optional<std::span<const uint8_t>> data = uplink::find_option(frame, code);
    if (data) {
        bool placed = inside(frame, *data, kOptionsAt, kOptionsAt + 590) ||
                      inside(frame, *data, kSnameAt, kSnameAt + 64) ||
                      inside(frame, *data, kFileAt, kFileAt + 128);
        if (!placed || data->data()[-2] != code || data->data()[-1] != data->size()) std::abort();
    }
    std::optional<std::string> address = uplink::option_address(frame, code);
    if (address.has_value() != (data && data->size() >= 4)) std::abort();
    if (address && check_ipv4(*address) != address) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the frame's size, so that a read past its last byte is caught.
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size]);
    if (size > 0) std::memcpy(frame.get(), data, size);
    for (uint8_t code : {1, 3, 6, 53, 54}) check_option({frame.get(), size}, code);
    return 0;
}
