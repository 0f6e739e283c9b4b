#include "agents/common/staging.h"

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "common/sys/sys.h"

namespace updater {
namespace {

constexpr std::string_view kStagingMark = ".staging-";

std::string parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

std::string base_of(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

void remove_tree(const std::string& device_path) {
    std::error_code ignored;
    std::filesystem::remove_all(sys::path(device_path), ignored);
}

std::vector<std::string> entries_of(std::string_view folder) {
    std::vector<std::string> names;
    DIR* dir = sys::opendir(folder);
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// ---- the member list -------------------------------------------------------------------------

constexpr size_t kBlock = 512;

using steps = std::vector<std::string>;

// The name's steps ("./" and empty steps dropped); nullopt for an absolute name or a ".." step.
std::optional<steps> inside_steps(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    steps out;
    while (!name.empty()) {
        size_t slash = name.find('/');
        std::string_view step = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (step == "..") return std::nullopt;
        if (!step.empty() && step != ".") out.emplace_back(step);
    }
    return out;
}

std::string field(const char* header, size_t offset, size_t size) {
    return std::string(header + offset, strnlen(header + offset, size));
}

std::optional<unsigned long long> octal(const char* header, size_t offset, size_t size) {
    std::string text = field(header, offset, size);
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str() + start, &end, 8);
    if (*end != '\0' && *end != ' ') return std::nullopt;
    return value;
}

// A pax header's "path" and "linkpath" records.
void read_pax(std::string_view records, std::string& path, std::string& linkpath) {
    while (!records.empty()) {
        size_t blank = records.find(' ');
        size_t length = std::strtoul(std::string(records.substr(0, blank)).c_str(), nullptr, 10);
        if (blank == std::string_view::npos || length <= blank + 1 || length > records.size()) return;
        std::string_view record = records.substr(blank + 1, length - blank - 2);  // without the newline
        size_t eq = record.find('=');
        if (record.substr(0, eq) == "path") path = record.substr(eq + 1);
        if (record.substr(0, eq) == "linkpath") linkpath = record.substr(eq + 1);
        records.remove_prefix(length);
    }
}

struct member {
    steps name;
    char type;
    std::string link;
};

class tar_reader {
  public:
    explicit tar_reader(std::string_view archive)
        : file_(::gzopen(sys::path(archive).c_str(), "rb")) {}  // raw-call: zlib reads the archive
    ~tar_reader() {
        if (file_ != nullptr) ::gzclose(file_);
    }
    tar_reader(const tar_reader&) = delete;
    tar_reader& operator=(const tar_reader&) = delete;

    // The members, or the reason they are refused.
    std::optional<std::string> read(std::vector<member>& members) {
        if (file_ == nullptr) return "it cannot be read";
        std::string long_name, long_link;
        char header[kBlock];
        for (;;) {
            if (!block(header)) return "it ends inside the member list";
            if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) return std::nullopt;
            std::optional<unsigned long long> size = octal(header, 124, 12);
            if (!size || *size > (1ULL << 32)) return "a member's size does not read";
            char type = header[156];
            if (type == 'L' || type == 'K' || type == 'x' || type == 'g') {
                std::string data;
                if (!data_of(*size, &data)) return "it ends inside a member";
                if (type == 'L') long_name = data.c_str();
                if (type == 'K') long_link = data.c_str();
                if (type == 'x') read_pax(data, long_name, long_link);
                if (type == 'g') {
                    std::string path, link;
                    read_pax(data, path, link);
                    if (!path.empty() || !link.empty()) return "a global header names members";
                }
                continue;
            }
            std::string name = field(header, 0, 100);
            std::string prefix = field(header, 345, 155);
            if (std::memcmp(header + 257, "ustar", 5) == 0 && !prefix.empty()) name = prefix + "/" + name;
            if (!long_name.empty()) name = long_name;
            std::string link = long_link.empty() ? field(header, 157, 100) : long_link;
            long_name.clear();
            long_link.clear();
            std::optional<steps> inside = inside_steps(name);
            if (!inside) return "member " + name + " is not inside the folder";
            members.push_back({*inside, type, link});
            if (!data_of(*size, nullptr)) return "it ends inside a member";
        }
    }

  private:
    bool block(char* out) { return ::gzread(file_, out, kBlock) == static_cast<int>(kBlock); }
    // The member's data, rounded to whole blocks; kept when `out` is given.
    bool data_of(unsigned long long size, std::string* out) {
        char buffer[kBlock];
        for (unsigned long long left = (size + kBlock - 1) / kBlock; left > 0; --left) {
            if (!block(buffer)) return false;
            if (out != nullptr) out->append(buffer, kBlock);
        }
        if (out != nullptr) out->resize(size);
        return true;
    }

    gzFile file_;
};

std::string joined(const steps& s) {
    std::string out;
    for (const std::string& step : s) out += (out.empty() ? "" : "/") + step;
    return out;
}

// A link's target read step by step from the link's folder; nullopt when it is absolute, steps out
// or takes a step from another link (whose own target would decide where the step leads).
std::optional<steps> link_target(const steps& link, std::string_view target,
                                 const std::set<std::string>& links) {
    if (target.empty() || target.starts_with('/')) return std::nullopt;
    steps out(link.begin(), link.end() - 1);
    while (!target.empty()) {
        size_t slash = target.find('/');
        std::string_view step = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (step.empty() || step == ".") continue;
        if (!out.empty() && links.contains(joined(out))) return std::nullopt;
        if (step != "..") {
            out.emplace_back(step);
        } else if (out.empty()) {
            return std::nullopt;
        } else {
            out.pop_back();
        }
    }
    return out;
}

// Whether a proper beginning of the path is one of the links.
bool under_a_link(const steps& path, const std::set<std::string>& links) {
    steps head;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        head.push_back(path[i]);
        if (links.contains(joined(head))) return true;
    }
    return false;
}

std::optional<std::string> refused(const std::vector<member>& members) {
    std::set<std::string> links;
    for (const member& m : members)
        if (m.type == '2') links.insert(joined(m.name));
    for (const member& m : members) {
        std::string name = joined(m.name);
        if (under_a_link(m.name, links)) return "member " + name + " lies under a link";
        switch (m.type) {
            case '0':
            case '\0':
            case '7':
            case '5':
                break;
            case '1': {
                std::optional<steps> target = inside_steps(m.link);
                if (!target || target->empty() || under_a_link(*target, links))
                    return "hard link " + name + " leaves the folder";
                break;
            }
            case '2': {
                if (!link_target(m.name, m.link, links)) return "link " + name + " leaves the folder";
                break;
            }
            default:
                return "member " + name + " is a device, a pipe or another special file";
        }
    }
    return std::nullopt;
}

// The entries under the folder as members: files, folders, links with their targets, and anything
// else as a special file. A file with more than one name may be a hard link to a file elsewhere.
bool collect(const std::string& folder, const steps& at, std::vector<member>& members, int depth) {
    if (depth > 32) return false;
    for (const std::string& name : entries_of(folder)) {
        std::string path = folder + "/" + name;
        steps here = at;
        here.push_back(name);
        struct stat st;
        if (sys::lstat(path, &st) != 0) return false;
        char type = S_ISDIR(st.st_mode) ? '5' : S_ISLNK(st.st_mode) ? '2' : S_ISREG(st.st_mode) ? '0' : '3';
        if (type == '0' && st.st_nlink > 1) type = '1';
        members.push_back({here, type, type == '2' ? sys::read_link(path).value_or("") : ""});
        if (type == '5' && !collect(path, here, members, depth + 1)) return false;
    }
    return true;
}

}  // namespace

staging_folder::staging_folder(std::string_view live) {
    std::string parent = parent_of(live);
    std::string mark = base_of(live) + std::string(kStagingMark);
    for (const std::string& name : entries_of(parent))
        if (name.starts_with(mark)) remove_tree(parent + "/" + name);
    std::string templ = sys::path(parent + "/" + mark + "XXXXXX");
    if (::mkdtemp(templ.data()) == nullptr)
        return;  // raw-call: mkdtemp makes the folder 0700 under a fresh name
    path_ = parent + "/" + base_of(templ);
}

staging_folder::~staging_folder() {
    if (made()) remove_tree(path_);
}

std::optional<std::string> refused_members(std::string_view archive) {
    std::vector<member> members;
    if (std::optional<std::string> why = tar_reader(archive).read(members)) return why;
    return refused(members);
}

std::optional<std::string> refused_tree(std::string_view folder) {
    std::vector<member> members;
    if (!collect(std::string(folder), {}, members, 0)) return "it is too deep or changed while it was read";
    for (const member& m : members)
        if (m.type == '1') return "file " + joined(m.name) + " has another name";
    return refused(members);
}

bool move_entries(std::string_view from, std::string_view live, std::string_view replaced) {
    if (sys::mkdir_p(replaced, 0700) != 0) return false;
    for (const std::string& name : entries_of(from)) {
        std::string target = std::string(live) + "/" + name;
        struct stat st;
        if (sys::lstat(target, &st) == 0 && sys::rename(target, std::string(replaced) + "/" + name) != 0)
            return false;
        if (sys::rename(std::string(from) + "/" + name, target) != 0) return false;
    }
    return true;
}

}  // namespace updater
