// Flash partitions written in place, and the ordinary files that stand in for them outside a board.
//
// On a board a flash partition is an MTD character device (/dev/mtd22): it cannot be replaced by a
// rename (that would put a RAM file in the node's place), only erased and written where it is. In
// the lab and in tests the same partitions are ordinary files, which an erase fills with 0xFF.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace store {

// How a file that holds a flash copy is written, by what stands at its name (from lstat; nullptr
// when nothing does): a flash device in place, an ordinary file (or none yet) by temporary file and
// rename; anything else (a link, a folder, a block device) is not written at all.
enum class flash_write { in_place, replace, refuse };
flash_write flash_write_for(const struct stat* st);

struct flash_layout {
    off_t size;         // of the partition; of an ordinary file, its present size
    off_t erase_block;  // what one erase takes
    off_t write_unit;   // writes are whole multiples of it
    bool mtd;           // a flash device, not an ordinary file
};

// The geometry of an open flash device or ordinary file; nullopt (errno set) for anything else.
std::optional<flash_layout> flash_geometry(int fd);
// Erases the erase blocks from `from` up to `to` (both on block boundaries, `to` may be the end).
bool erase_flash(int fd, const flash_layout& geometry, off_t from, off_t to);

// Writes data at the start of the flash device (or ordinary file) at the path, in place: erases
// the blocks it needs, writes it and reads it back. Never makes the file. false, with errno set,
// when a step fails or what reads back differs (EIO).
bool write_flash_in_place(std::string_view device_path, std::string_view data);
// Erases the whole flash device (or ordinary file) at the path, in place.
bool erase_flash_in_place(std::string_view device_path);

// The flash copy at the start of the file or device, as far as its integrity line counts (without
// one, up to the erased rest of the partition); "" when it cannot be read.
std::string read_flash_copy(std::string_view device_path);

}  // namespace store
