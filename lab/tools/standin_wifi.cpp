/*
 * Two command-line tools work on plain files in place of a radio driver. The iwpriv side first
 * checks the interface name and the driver folder, makes the interface's own folder, then hands
 * its argument to one of three helpers: two keep KEY=VALUE lines in that folder, the third reads
 * or writes two bytes of the EEPROM image. The wlanconfig side only reads, printing the station
 * lines found in the radios' folders. No state lives in memory between runs, so a later call sees
 * an earlier one's values only through these files.
 */
#include "lab/tools/standin_wifi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"
#include "platform/vendor/vendor_files.h"

namespace {

// The order sets the order of wlanconfig's listing, and so the AID each station gets.
constexpr const char* kRadios[] = {"ra0", "rai0"};
constexpr unsigned long kImageHalf = 0x8000;  // each radio's part of the EEPROM image

// A name that stays one folder below the driver's: no separators, no dot names.
bool plain_name(std::string_view name) {
    // At most 15 characters pass, the longest interface name Linux allows. This check must come
    // before the name is joined to a path, since ".." or "a/b" would lead out of the intended
    // folder.
    return !name.empty() && name.size() < 16 && name.front() != '.' &&
           name.find('/') == std::string_view::npos;
}

std::string radio_folder(std::string_view ifname) {
    return vendor_path(vendor_file::wifi_driver) + "/" + std::string(ifname);
}

// Accepts 1 to most_digits hex digits after an optional 0x, which is not counted. "0x" alone, a
// sign or a space gives nullopt. Callers ask for at most 8 digits, so strtoul cannot overflow.
std::optional<unsigned long> hex_number(std::string_view text, size_t most_digits) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() > most_digits) return std::nullopt;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    return std::strtoul(std::string(text).c_str(), nullptr, 16);
}

// KEY=VALUE lines of a file, the entry of key replaced (or added at the end).
bool keep_value(const std::string& path, const std::string& key, const std::string& value) {
    // A missing file counts as empty, so the first value kept creates the entry.
    std::istringstream in(sys::read_file(path).value_or(""));
    std::string text;
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        // The "=" is part of the match, so key "Chan" leaves a line "Channel=6" alone. Each line
        // of the key is rewritten in its place, and the others keep their order.
        if (line.starts_with(key + "=")) {
            line = key + "=" + value;
            replaced = true;
        }
        text += line + "\n";
    }
    if (!replaced) text += key + "=" + value + "\n";
    return sys::replace_file(path, text);
}

// Returns the first matching line's text after the "=", possibly empty; nullopt means the key was
// never kept.
std::optional<std::string> kept_value(const std::string& path, const std::string& key) {
    std::istringstream in(sys::read_file(path).value_or(""));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return std::nullopt;
}

int set_value(const std::string& folder, const std::string& argument) {
    // The split is at the first "=", so "K=a=b" keeps "a=b" under K. An empty value is accepted,
    // an empty key is not.
    size_t eq = argument.find('=');
    if (eq == std::string::npos || eq == 0) {
        std::fprintf(stderr, "set: expected KEY=VALUE, got \"%s\"\n", argument.c_str());
        return 1;
    }
    return keep_value(folder + "/settings", argument.substr(0, eq), argument.substr(eq + 1)) ? 0 : 1;
}

int mac_register(const char* ifname, const std::string& folder, const std::string& argument) {
    size_t eq = argument.find('=');
    // Without "=", eq is npos and substr takes the whole argument, which then means a read.
    const std::string reg = argument.substr(0, eq);
    if (!hex_number(reg, 8)) {
        std::fprintf(stderr, "mac: \"%s\" is not a register\n", reg.c_str());
        return 1;
    }
    const std::string path = folder + "/mac_registers";
    if (eq != std::string::npos) return keep_value(path, reg, argument.substr(eq + 1)) ? 0 : 1;
    // A register that was never written reads as eight zeros rather than failing.
    std::printf("%-9s mac:\n[0x%s]:%s\n", ifname, reg.c_str(),
                kept_value(path, reg).value_or("00000000").c_str());
    return 0;
}

// One 16-bit word of the radio's EEPROM image, read or written in place.
int eeprom_word(const char* ifname, const std::string& argument) {
    size_t eq = argument.find('=');
    std::optional<unsigned long> offset = hex_number(std::string_view(argument).substr(0, eq), 4);
    std::optional<unsigned long> value;
    if (eq != std::string::npos) value = hex_number(std::string_view(argument).substr(eq + 1), 4);
    // The whole word must lie inside the radio's half, so 0x7FFE is the last offset accepted;
    // 0x7FFF would reach into the other radio's half. A value that is present but malformed is
    // refused here, so it cannot be mistaken for a read below.
    if (!offset || *offset + 2 > kImageHalf || (eq != std::string::npos && !value)) {
        std::fprintf(stderr, "e2p: expected OFFSET[=HHHH], got \"%s\"\n", argument.c_str());
        return 1;
    }
    // Offset 0x34 is byte 0x34 of the image for ra0 and byte 0x8034 for rai0.
    const unsigned long at = (std::string_view(ifname).starts_with("rai") ? kImageHalf : 0) + *offset;
    const std::string image = vendor_path(vendor_file::mtdblock16);
    int fd = ::open(image.c_str(), (value ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // Low byte first: 1234 becomes 0x34, 0x12. For a read these start as zeros and pread fills
    // them.
    uint8_t word[2] = {static_cast<uint8_t>(value.value_or(0)), static_cast<uint8_t>(value.value_or(0) >> 8)};
    bool done = fd >= 0 && (value ? ::pwrite(fd, word, 2, static_cast<off_t>(at))
                                  : ::pread(fd, word, 2, static_cast<off_t>(at))) == 2;
    if (fd >= 0) ::close(fd);
    if (!done) {
        std::fprintf(stderr, "e2p: the EEPROM image %s has no word at 0x%lx\n", image.c_str(), at);
        return 1;
    }
    // Both directions print the word in the same form, with the offset as given and not the
    // position in the image.
    std::printf("%-9s e2p:\n[0x%04lX]:0x%04X\n", ifname, *offset, word[0] | word[1] << 8);
    return 0;
}

}  // namespace

int run_iwpriv(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: iwpriv IF [set KEY=VALUE | mac REG[=VALUE] | e2p OFFSET[=HHHH] | ...]\n", stderr);
        return 1;
    }
    const char* ifname = argv[1];
    if (!plain_name(ifname) || !sys::exists(std::string("/sys/class/net/") + ifname)) {
        std::fprintf(stderr, "%s: No such device\n", ifname);
        return 255;
    }
    // With an empty driver path, radio_folder would give "/ra0", a folder at the root of the file
    // system.
    if (vendor_path(vendor_file::wifi_driver).empty()) {
        std::fputs("iwpriv: /etc/vendor_files names no wifi_driver folder\n", stderr);
        return 1;
    }
    const std::string folder = radio_folder(ifname);
    sys::mkdir(folder);
    // A command without an argument succeeds and does nothing, but the interface's folder has
    // already been asked for.
    if (argc < 4) return 0;
    const std::string_view command = argv[2];
    if (command == "set") return set_value(folder, argv[3]);
    if (command == "mac") return mac_register(ifname, folder, argv[3]);
    if (command == "e2p") return eeprom_word(ifname, argv[3]);
    return 0;
}

int run_wlanconfig(int, char**) {
    std::printf("ADDR               AID RADIO RSSI\n");
    // The count runs on across both radios: with two stations on ra0, the first on rai0 gets AID
    // 3.
    int aid = 0;
    for (const char* radio : kRadios) {
        std::istringstream in(sys::read_file(radio_folder(radio) + "/stations").value_or(""));
        for (std::string line; std::getline(in, line);) {
            // A line with fewer than three fields is skipped and uses up no AID. The first field
            // is read only to reach the MAC and RSSI behind it.
            std::istringstream fields(line);
            std::string ap, mac, rssi;
            if (fields >> ap >> mac >> rssi)
                std::printf("%-17s %4d %-5s %4s\n", mac.c_str(), ++aid, radio, rssi.c_str());
        }
    }
    return 0;
}
