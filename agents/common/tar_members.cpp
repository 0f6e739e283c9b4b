#include "agents/common/tar_members.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/log.h"
#include "common/sys/sys.h"

namespace updater {
namespace {

constexpr size_t kBlock = 512;
// The largest member size read: a package is far smaller.
constexpr unsigned long long kSizeLimit = 1ULL << 32;

// Where the archive's bytes come from.
class byte_source {
  public:
    virtual ~byte_source() = default;
    // Up to `size` bytes into `out`: fewer only at the end of the data; -1 when they do not read.
    virtual long read(char* out, size_t size) = 0;
};

class gzip_source final : public byte_source {
  public:
    explicit gzip_source(gzFile file) : file_(file) {}
    long read(char* out, size_t size) override {
        size_t done = 0;
        while (done < size) {
            int n = ::gzread(file_, out + done, static_cast<unsigned>(size - done));
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        return static_cast<long>(done);
    }

  private:
    gzFile file_;
};

class memory_source final : public byte_source {
  public:
    explicit memory_source(std::string_view bytes) : bytes_(bytes) {}
    long read(char* out, size_t size) override {
        size_t n = std::min(size, bytes_.size());
        std::memcpy(out, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return static_cast<long>(n);
    }

  private:
    std::string_view bytes_;
};

std::string field(const char* header, size_t offset, size_t size) {
    return std::string(header + offset, strnlen(header + offset, size));
}

// A numeric field as tar reads it: blanks, octal digits (as many as the field holds), then the
// field's end, a NUL or a blank. A base-256 number or a sign is not taken: tar would read those
// otherwise than digits.
std::optional<unsigned long long> octal(const char* header, size_t offset, size_t size) {
    const char* at = header + offset;
    const char* end = at + size;
    while (at < end && *at == ' ') ++at;
    unsigned long long value = 0;
    for (; at < end && *at >= '0' && *at <= '7'; ++at) value = value * 8 + static_cast<unsigned>(*at - '0');
    if (at < end && *at != '\0' && *at != ' ') return std::nullopt;
    return value;
}

bool checksum_matches(const char* header) {
    std::optional<unsigned long long> written = octal(header, 148, 8);
    // Eight digits with nothing after them would run on into the type for tar.
    if (!written || (strnlen(header + 148, 8) == 8 && std::memchr(header + 148, ' ', 8) == nullptr))
        return false;
    unsigned long long sum = 8 * static_cast<unsigned>(' ');
    for (size_t i = 0; i < kBlock; ++i)
        if (i < 148 || i >= 156) sum += static_cast<unsigned char>(header[i]);
    return sum == *written;
}

// "prefix/name" as tar joins them: the name's leading slashes go, and no second slash is added.
std::string joined_name(const std::string& prefix, std::string name) {
    if (prefix.empty()) return name;
    size_t first = name.find_first_not_of('/');
    name.erase(0, first == std::string::npos ? name.size() : first);
    return prefix + (prefix.ends_with('/') ? "" : "/") + name;
}

// A pax header's records, "LEN KEY=VALUE\n" each and nothing else; its "path" and "linkpath" name
// the next member. False for records that do not read as that form.
bool read_pax(std::string_view records, std::optional<std::string>& name, std::optional<std::string>& link) {
    while (!records.empty()) {
        size_t digits = 0;
        unsigned long length = 0;
        while (digits < records.size() && digits < 10 && records[digits] >= '0' && records[digits] <= '9')
            length = length * 10 + static_cast<unsigned>(records[digits++] - '0');
        if (digits == 0 || length <= digits + 1 || length > records.size() || records[digits] != ' ' ||
            records[length - 1] != '\n')
            return false;
        std::string_view record = records.substr(digits + 1, length - digits - 2);
        if (record.find('\0') != std::string_view::npos) return false;
        size_t eq = record.find('=');
        std::string_view key = record.substr(0, eq);
        std::string value(eq == std::string_view::npos ? std::string_view() : record.substr(eq + 1));
        if (key == "path") name = value;
        if (key == "linkpath") link = value;
        records.remove_prefix(length);
    }
    return true;
}

std::string type_shown(char type) {
    return visible(std::string_view(&type, 1), 1);
}

class walker {
  public:
    explicit walker(byte_source& in) : in_(in) {}

    tar_listing walk() {
        char header[kBlock];
        for (;;) {
            long got = in_.read(header, kBlock);
            if (got < 0) return stop("it does not read");
            // tar takes the end of the data for the archive's end once it met a member or padding.
            if (got == 0) return met_one_ ? std::move(listing_) : stop("it holds no member");
            if (got != static_cast<long>(kBlock)) return stop("it ends inside a header");
            if (header[0] == '\0' && header[345] == '\0' && !long_name_) {
                if (after_empty_) return std::move(listing_);
                after_empty_ = met_one_ = true;
                continue;
            }
            after_empty_ = false;
            if (std::optional<std::string> why = take(header)) return stop(*why);
        }
    }

  private:
    tar_listing stop(std::string why) {
        listing_.refused = std::move(why);
        return std::move(listing_);
    }

    // One header that is not padding, with its data; the reason when the walk stops at it.
    std::optional<std::string> take(const char* header) {
        if (std::memcmp(header + 257, "ustar", 5) != 0) return "a header is not of the ustar form";
        if (!checksum_matches(header)) return "a header's checksum does not match";
        std::optional<unsigned long long> size = octal(header, 124, 12);
        std::optional<unsigned long long> mode = octal(header, 100, 8);
        for (auto [offset, length] :
             {std::pair<size_t, size_t>{108, 8}, {116, 8}, {136, 12}, {329, 8}, {337, 8}})
            if (!octal(header, offset, length)) return "a header's number does not read";
        if (!size || !mode) return "a header's number does not read";
        char type = header[156] == '\0' ? '0' : header[156];
        switch (type) {
            case 'L':
            case 'K':
            case 'x':
            case 'g':
                return take_header_data(type, *size);
            case '0':
            case '7':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
                return take_member(header, type, static_cast<unsigned>(*mode & 07777), *size);
            default:
                return "a header of type " + type_shown(type) + " is not unpacked here";
        }
    }

    std::optional<std::string> take_header_data(char type, unsigned long long size) {
        if (size > kHeaderDataLimit)
            return "a long name or extended header is larger than " + std::to_string(kHeaderDataLimit) +
                   " bytes";
        std::string data;
        if (!data_of(size, &data)) return "it ends inside a header's data";
        if (type == 'L') long_name_ = data.c_str();
        if (type == 'K') long_link_ = data.c_str();
        if (type == 'x' && !read_pax(data, long_name_, long_link_)) return "an extended header does not read";
        return std::nullopt;
    }

    std::optional<std::string> take_member(const char* header, char type, unsigned mode,
                                           unsigned long long size) {
        tar_member m{joined_name(field(header, 345, 155), field(header, 0, 100)),
                     member_kind::special,
                     type,
                     field(header, 157, 100),
                     mode,
                     0};
        if (long_name_) m.name = *std::exchange(long_name_, std::nullopt);
        if (long_link_) m.link = *std::exchange(long_link_, std::nullopt);
        switch (type) {
            case '0':
            case '7':
                m.kind = size == 0 && !m.link.empty() ? member_kind::hard_link : member_kind::file;
                m.size = size;
                break;
            case '1':
                m.kind = member_kind::hard_link;
                break;
            case '2':
                m.kind = member_kind::link;
                break;
            case '5':
                m.kind = member_kind::folder;
                break;
            default:
                break;
        }
        if (m.size > kSizeLimit) return "member " + visible(m.name) + " is too large";
        if (listing_.members.size() == kMemberLimit)
            return "it holds more than " + std::to_string(kMemberLimit) + " members";
        listing_.members.push_back(m);
        met_one_ = true;
        if (!data_of(m.size, nullptr)) return "it ends inside a member";
        return std::nullopt;
    }

    // The data of `size` bytes, rounded up to whole blocks; kept (without the rounding) in `out`.
    bool data_of(unsigned long long size, std::string* out) {
        char block[kBlock];
        for (unsigned long long left = (size + kBlock - 1) / kBlock; left > 0; --left) {
            if (in_.read(block, kBlock) != static_cast<long>(kBlock)) return false;
            if (out != nullptr) out->append(block, kBlock);
        }
        if (out != nullptr) out->resize(size);
        return true;
    }

    byte_source& in_;
    tar_listing listing_;
    std::optional<std::string> long_name_;
    std::optional<std::string> long_link_;
    bool after_empty_ = false;
    bool met_one_ = false;
};

bool starts_as_gzip(std::string_view archive) {
    char magic[2] = {};
    FILE* f = sys::fopen(archive, "rb");
    if (f == nullptr) return false;
    bool gzip = std::fread(magic, 1, 2, f) == 2 && magic[0] == '\x1f' && magic[1] == '\x8b';
    std::fclose(f);
    return gzip;
}

}  // namespace

tar_listing read_package_members(std::string_view archive) {
    if (!sys::exists(archive)) return {{}, "it cannot be read"};
    if (!starts_as_gzip(archive)) return {{}, "it is not a gzip'd archive"};
    gzFile file = ::gzopen(sys::path(archive).c_str(), "rb");  // raw-call: zlib reads the archive
    if (file == nullptr) return {{}, "it cannot be read"};
    gzip_source in(file);
    tar_listing listing = walker(in).walk();
    ::gzclose(file);
    return listing;
}

tar_listing read_tar_members(std::string_view tar) {
    memory_source in(tar);
    return walker(in).walk();
}

}  // namespace updater
