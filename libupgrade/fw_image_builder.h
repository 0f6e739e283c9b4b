// Test tool: builds firmware images and device blocks, valid or broken on purpose, for the unit tests,
// the fuzz target and the lab. Not installed on a device.
#pragma once

#include <string>
#include <string_view>

namespace fw_image_builder {

struct image_recipe {
    std::string hw_id;         // the board, zero-padded to 32 bytes
    bool super_image = false;  // bytes 45-48 hold the super-image marker
    std::string payload;       // what follows the header
    unsigned char version[2] = {0x10, 0x17};
    unsigned char sum = 0;  // what all bytes add up to, modulo 256: 0 is a valid checksum
};

// The 70-byte header, the payload and one last byte that brings the sum of all bytes to recipe.sum.
std::string build_image(const image_recipe& recipe);

// The flash block /dev/mtdblock0 as production leaves it: erased bytes up to the header offset, then
// the board's header.
std::string build_device_block(std::string_view hw_id);

// Sets bytes[at] so that all bytes add up to `sum` modulo 256.
void balance(std::string& bytes, size_t at, unsigned char sum = 0);

unsigned char byte_sum(std::string_view bytes);

}  // namespace fw_image_builder
