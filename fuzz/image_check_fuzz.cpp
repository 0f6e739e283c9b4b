// The image checker on random files and on valid images with their fields and bytes disturbed: it
// never crashes, and it accepts exactly the images whose bytes sum to zero, whose header is whole and
// whose board id (first bytes) or super-image marker matches.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/sys/testing.h"
#include "libupgrade/fw_image_builder.h"
#include "libupgrade/libupgrade.h"

namespace {

const std::string kBoard = "FUZZ-BOARD-0001";

void prepare_device() {
    static sys::testing::scoped_root root;
    // Both statics are set up on the first call and last the whole run, so the board block is
    // written once and later inputs only replace the image.
    static const bool ready = [] {
        root.put("/dev/mtdblock0", fw_image_builder::build_device_block(kBoard));
        root.put("/tmp/img", "");
        return true;
    }();
    (void)ready;
}

std::string mutated_valid_image(FuzzedDataProvider& in) {
    fw_image_builder::image_recipe recipe;
    // Random text would hardly ever match the board, so about half the ids begin with its compared
    // part and vary only after it.
    recipe.hw_id = in.ConsumeBool() ? kBoard.substr(0, FW_HW_ID_COMPARED) + in.ConsumeRandomLengthString(29)
                                    : in.ConsumeRandomLengthString(32);
    recipe.super_image = in.ConsumeBool();
    recipe.sum = in.ConsumeBool() ? in.ConsumeIntegral<unsigned char>() : 0;
    recipe.payload = in.ConsumeRandomLengthString(4096);
    std::string image = fw_image_builder::build_image(recipe);
    if (in.ConsumeBool()) image.resize(in.ConsumeIntegralInRange<size_t>(0, image.size()));
    // The emptiness test comes first because size() - 1 would wrap round on an image cut to
    // nothing. The loop ends once the input runs out, as ConsumeBool then gives false.
    while (!image.empty() && in.ConsumeBool()) {
        size_t at = in.ConsumeIntegralInRange<size_t>(0, image.size() - 1);
        image[at] = static_cast<char>(in.ConsumeIntegral<unsigned char>());
    }
    return image;
}

bool should_accept(const std::string& image) {
    // The size test must precede the memcpy, which would otherwise read past the end of a short
    // image.
    if (fw_image_builder::byte_sum(image) != 0 || image.size() < FW_HEADER_SIZE) return false;
    fw_image_header header;
    std::memcpy(&header, image.data(), sizeof header);
    return std::memcmp(header.super_marker, FW_SUPER_IMAGE_MARKER, sizeof header.super_marker) == 0 ||
           std::memcmp(header.hw_id, kBoard.data(), FW_HW_ID_COMPARED) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare_device();
    FuzzedDataProvider in(data, size);
    std::string image = in.ConsumeBool() ? mutated_valid_image(in) : in.ConsumeRemainingBytesAsString();
    sys::write_file("/tmp/img", image);
    sys::write_file("/dev/console", "");

    // The sum is judged apart from the header: a file too short for a header may pass here and
    // must still be refused below.
    if ((check_checksum("/tmp/img") == 0) != (fw_image_builder::byte_sum(image) == 0)) std::abort();
    if (image_is_correct("/tmp/img") != (should_accept(image) ? 1 : 0)) std::abort();
    return 0;
}
