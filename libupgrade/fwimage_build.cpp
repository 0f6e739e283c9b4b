// Test tool: writes a firmware image or a device block for the lab and for trying the checker by hand.
//
//   fwimage_build image OUT [--board ID] [--super] [--payload N] [--sum N] [--cut N]
//   fwimage_build device-block OUT [--board ID]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "common/quote.h"
#include "libupgrade/fw_image_builder.h"

namespace {

constexpr const char* kUsage =
    "usage: fwimage_build image OUT [--board ID] [--super] [--payload N] [--sum N] [--cut N]\n"
    "       fwimage_build device-block OUT [--board ID]\n";

struct options {
    fw_image_builder::image_recipe recipe;
    std::optional<size_t> cut;
};

std::string payload_of(size_t size) {
    std::string payload(size, '\0');
    unsigned state = 12345;
    for (char& c : payload) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return payload;
}

// Parses the options after OUT; false on anything unknown or out of range.
bool parse_options(int argc, char** argv, options& out) {
    for (int i = 3; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--super") {
            out.recipe.super_image = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (flag == "--board") {
            out.recipe.hw_id = value;
        } else if (flag == "--payload") {
            auto n = check_int(value, 0, 64L << 20);
            if (!n) return false;
            out.recipe.payload = payload_of(static_cast<size_t>(*n));
        } else if (flag == "--sum") {
            auto n = check_int(value, 0, 255);
            if (!n) return false;
            out.recipe.sum = static_cast<unsigned char>(*n);
        } else if (flag == "--cut") {
            auto n = check_int(value, 0, 64L << 20);
            if (!n) return false;
            out.cut = static_cast<size_t>(*n);
        } else {
            return false;
        }
    }
    return true;
}

bool write_bytes(const char* file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);  // raw-call: a test tool's output file
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    options opts;
    opts.recipe.hw_id = "LAB-BOARD-0001";
    if (argc < 3 || !parse_options(argc, argv, opts)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string kind = argv[1];
    std::string bytes;
    if (kind == "image") {
        bytes = fw_image_builder::build_image(opts.recipe);
        if (opts.cut) bytes.resize(std::min(bytes.size(), *opts.cut));
    } else if (kind == "device-block") {
        bytes = fw_image_builder::build_device_block(opts.recipe.hw_id);
    } else {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!write_bytes(argv[2], bytes)) {
        std::fprintf(stderr, "fwimage_build: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
