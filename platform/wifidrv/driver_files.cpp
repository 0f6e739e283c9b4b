#include "platform/wifidrv/driver_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/text.h"

namespace wifi_driver {
namespace {

constexpr uint16_t kOidProfile = 0x0750, kOidStatus = 0x0751, kOidApPin = 0x0752, kOidPeerInfo = 0x075C,
                   kOidSetupLock = 0x0764, kOidRecomWidth = 0x0765, kOidVersion = 0x0608,
                   kOidSetUuid = 0x8753;
constexpr size_t kTableEntries = 116, kEntrySize = 40, kVersionSize = 16;

int refuse(int error) {
    errno = error;
    return -1;
}

// Little-endian, cut at the end of the caller's buffer.
void put(std::span<uint8_t> d, size_t at, unsigned long long value, size_t width) {
    for (size_t i = 0; i < width && at + i < d.size(); ++i)
        d[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_text(std::span<uint8_t> d, size_t at, const std::string& text, size_t most) {
    for (size_t i = 0; i < text.size() && i < most && at + i < d.size(); ++i)
        d[at + i] = static_cast<uint8_t>(text[i]);
}

void put_mac(std::span<uint8_t> d, size_t at, const std::string& text) {
    unsigned m[6] = {};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    for (size_t i = 0; i < 6; ++i) put(d, at + i, m[i], 1);
}

// A registrar's text may hold any byte: \n, \r, \t and \\ stand for the bytes a line cannot hold.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            switch (text[i + 1]) {
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '\\':
                    break;
                default:
                    out += c;
                    continue;
            }
            ++i;
        }
        out += c;
    }
    return out;
}

unsigned long long number(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 0);
}

class radio_files {
  public:
    radio_files(const std::string& folder, std::string_view ifname)
        : dir_(folder + "/" + std::string(ifname)) {}

    std::optional<std::string> read(const char* name) const { return sys::read_file(dir_ + "/" + name); }
    bool write(const char* name, const std::string& text) const {
        return sys::write_file(dir_ + "/" + name, text);
    }
    bool append(const char* name, const std::string& text) const {
        return sys::append_file(dir_ + "/" + name, text);
    }
    bool exists(const char* name = "") const { return sys::exists(dir_ + "/" + name); }

  private:
    std::string dir_;
};

int station_table(const radio_files& radio, std::span<uint8_t> d) {
    std::optional<std::string> text = radio.read("stations");
    if (!text) return refuse(EOPNOTSUPP);
    std::fill(d.begin(), d.end(), 0);
    size_t count = 0;
    for (const std::string& line : text::lines(*text)) {
        const std::vector<std::string> fields = text::words(line);  // ap mac rssi0 rssi1 rssi2 seconds tx rx
        if (fields.size() < 8) continue;
        const std::string& ap = fields[0];
        const std::string& mac = fields[1];
        const std::string* rssi = &fields[2];
        const std::string& seconds = fields[5];
        const std::string& tx = fields[6];
        const std::string& rx = fields[7];
        if (count == kTableEntries) break;
        size_t at = 4 + count++ * kEntrySize;
        put(d, at, number(ap), 1);
        put_mac(d, at + 1, mac);
        for (size_t i = 0; i < 3; ++i)
            put(d, at + 10 + i, static_cast<unsigned long long>(std::atoi(rssi[i].c_str())), 1);
        put(d, at + 16, number(seconds), 4);
        put(d, at + 20, number(tx), 2);
        put(d, at + 24, number(rx), 4);
    }
    put(d, 0, count, 4);
    return 0;
}

// The first code; the rest stay for the next queries, the last one for good.
int wsc_status(const radio_files& radio, std::span<uint8_t> d) {
    const std::vector<std::string> codes = text::words(radio.read("wsc_status").value_or(""));
    if (codes.empty()) return refuse(EOPNOTSUPP);
    put(d, 0, number(codes[0]), 4);
    if (codes.size() > 1) {
        std::string rest;
        for (size_t i = 1; i < codes.size(); ++i) rest += codes[i] + "\n";
        radio.write("wsc_status", rest);
    }
    return 0;
}

int wsc_profile(const radio_files& radio, std::span<uint8_t> d) {
    std::vector<std::string> lines = text::lines(radio.read("wsc_profile").value_or(""));
    if (lines.size() < 6) return refuse(EOPNOTSUPP);
    std::fill(d.begin(), d.end(), 0);
    const std::string ssid = unescaped(lines[0]), key = unescaped(lines[3]);
    put_text(d, 12, ssid, 32);
    put(d, 44, number(lines[1]), 2);
    put(d, 46, number(lines[2]), 2);
    put_text(d, 48, key, 64);
    put(d, 112, std::min<size_t>(key.size(), 64), 2);
    put_mac(d, 114, lines[5]);
    put(d, 120, number(lines[4]), 1);
    return 0;
}

int number_file(const radio_files& radio, const char* name, std::span<uint8_t> d, size_t width) {
    std::optional<std::string> text = radio.read(name);
    if (!text) return refuse(EOPNOTSUPP);
    put(d, 0, number(*text), width);
    return 0;
}

int text_file(const radio_files& radio, const char* name, std::span<uint8_t> d, size_t most) {
    std::optional<std::string> text = radio.read(name);
    if (!text) return refuse(EOPNOTSUPP);
    if (!text->empty() && text->back() == '\n') text->pop_back();
    std::fill(d.begin(), d.end(), 0);
    put_text(d, 0, *text, most);
    return 0;
}

int uuid_set(const radio_files& radio, std::span<uint8_t> d) {
    std::string line;
    if (d.size() == 36) {
        line = "text " + std::string(d.begin(), d.end());
    } else {
        line = "binary ";
        char hex[3];
        for (uint8_t b : d) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            line += hex;
        }
    }
    return radio.append("uuid_log", line + "\n") ? 0 : refuse(EIO);
}

int oid_request(const radio_files& radio, const request& r) {
    switch (r.flags) {
        case kOidProfile:
            return wsc_profile(radio, r.data);
        case kOidStatus:
            return wsc_status(radio, r.data);
        case kOidApPin:
            return number_file(radio, "ap_pin", r.data, 4);
        case kOidPeerInfo:
            return text_file(radio, "peer_name", r.data, r.data.size());
        case kOidSetupLock:
            return number_file(radio, "setup_lock", r.data, 1);
        case kOidRecomWidth:
            return number_file(radio, "recom_width", r.data, 1);
        case kOidVersion:
            return text_file(radio, "version", r.data, kVersionSize);
        case kOidSetUuid:
            return uuid_set(radio, r.data);
        default:
            return refuse(EOPNOTSUPP);
    }
}

bool plain_name(std::string_view ifname) {
    return !ifname.empty() && ifname.front() != '.' && ifname.find('/') == std::string_view::npos;
}

}  // namespace

int answer_from_files(const std::string& folder, const request& r) {
    if (!plain_name(r.ifname)) return refuse(ENODEV);
    radio_files radio(folder, r.ifname);
    if (!radio.exists()) return refuse(ENODEV);
    if (radio.exists("fail")) return refuse(EIO);
    switch (r.cmd) {
        case kMacTable:
            return station_table(radio, r.data);
        case kSetCommand:
            return number_file(radio, "conf_state", r.data, 2);
        case kOidQuery:
            return oid_request(radio, r);
        default:
            return refuse(EOPNOTSUPP);
    }
}

}  // namespace wifi_driver
