/*
 * Lays out the bytes of a fw_image_header from a board id and a version and wraps them in two
 * ways: with a payload and one spare last byte that balance sets to reach the wanted sum, or
 * behind erased flash as a device block.
 */
#include "libupgrade/fw_image_builder.h"

#include <algorithm>
#include <cstring>

#include "libupgrade/libupgrade.h"

namespace fw_image_builder {
namespace {

std::string header_bytes(std::string_view hw_id, bool super_image, const unsigned char version[2]) {
    fw_image_header header{};
    std::memcpy(header.head, "FWIMG", 5);
    std::memcpy(header.hw_id, hw_id.data(), std::min(hw_id.size(), sizeof header.hw_id));
    if (super_image) std::memcpy(header.super_marker, FW_SUPER_IMAGE_MARKER, sizeof header.super_marker);
    std::memcpy(header.version, version, sizeof header.version);
    return {reinterpret_cast<const char*>(&header), sizeof header};
}

}  // namespace

unsigned char byte_sum(std::string_view bytes) {
    unsigned char sum = 0;
    for (char c : bytes) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
    return sum;
}

void balance(std::string& bytes, size_t at, unsigned char sum) {
    // The byte's old value must not count towards the sum. With the other bytes adding up to 0x87
    // and a target of 0, the byte becomes 0x79.
    bytes[at] = 0;
    bytes[at] = static_cast<char>(static_cast<unsigned char>(sum - byte_sum(bytes)));
}

std::string build_image(const image_recipe& recipe) {
    std::string image =
        header_bytes(recipe.hw_id, recipe.super_image, recipe.version) + recipe.payload + '\0';
    balance(image, image.size() - 1, recipe.sum);
    return image;
}

std::string build_device_block(std::string_view hw_id) {
    const unsigned char no_version[2] = {0, 0};
    return std::string(FW_DEVICE_BLOCK_OFFSET, '\xFF') + header_bytes(hw_id, false, no_version);
}

}  // namespace fw_image_builder
