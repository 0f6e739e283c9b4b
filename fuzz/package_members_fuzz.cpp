// Any bytes as a package's tar archive: the member reader walks them as busybox 1.35 tar does and
// never throws; what it lists of a cut archive is the beginning of what it lists of the whole (it
// reads as a stream, nothing ahead); the package check gives the reader's reason when the reader
// stopped, and passes only members that are files, folders and links with names inside the folder
// and no set-user-ID, set-group-ID or sticky mode.
//
// The oracle is busybox's own listing ("tar -tvf -" from a pipe, as the unpack reads from gunzip):
// at the start, each seed (package_members_seeds/) is listed by busybox and by the reader, and the
// two must agree: the same members in the same order, and the reader stops where busybox fails.
// A seed named "stricter_..." is one the reader refuses and busybox takes; of it, the reader's
// members must begin busybox's. With ROUTER_TAR_ORACLE=busybox every input is so compared, which
// costs a busybox run each (for a long run on its own).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agents/common/staging.h"
#include "agents/common/tar_members.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"

namespace {

using updater::member_kind;

// A member as busybox's verbose listing shows it: the mode, the size, the name and " -> target".
std::string listed(const updater::tar_member& m) {
    char type = '-';
    if (m.kind == member_kind::folder) type = 'd';
    if (m.kind == member_kind::link) type = 'l';
    if (m.kind == member_kind::special) type = m.type == '3' ? 'c' : m.type == '4' ? 'b' : 'p';
    std::string mode(1, type);
    const char* rwx = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) mode += (m.mode >> bit) & 1 ? rwx[8 - bit] : '-';
    if (m.mode & 04000) mode[3] = m.mode & 0100 ? 's' : 'S';
    if (m.mode & 02000) mode[6] = m.mode & 010 ? 's' : 'S';
    if (m.mode & 01000) mode[9] = m.mode & 01 ? 't' : 'T';
    return mode + " " + std::to_string(m.size) + " " + m.name + (m.link.empty() ? "" : " -> " + m.link);
}

// busybox's lines in the same form (the owner, date and time left out).
struct busybox_listing {
    std::vector<std::string> lines;
    int status = -1;
};

std::optional<busybox_listing> busybox_lists_once(const std::string& file) {
    std::string command = "cat '" + file + "' | busybox tar -tvf - 2>/dev/null; echo \"status $?\"";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    ::pclose(out);
    busybox_listing listing;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("status ")) {
            listing.status = std::atoi(line.c_str() + 7);
            continue;
        }
        std::istringstream words(line);
        std::string mode, owner, size, date, time;
        words >> mode >> owner >> size >> date >> time;
        std::string name;
        std::getline(words, name);
        listing.lines.push_back(mode + " " + size + " " + (name.empty() ? "" : name.substr(1)));
    }
    if (listing.status < 0) return std::nullopt;
    return listing;
}

// A start of busybox may fail now and then beside a large fuzzing process: it is tried again.
std::optional<busybox_listing> busybox_lists(const std::string& file) {
    for (int tries = 0; tries < 3; ++tries)
        if (std::optional<busybox_listing> listing = busybox_lists_once(file)) return listing;
    return std::nullopt;
}

bool plain_names(const updater::tar_listing& listing) {
    for (const updater::tar_member& m : listing.members)
        for (const std::string& text : {m.name, m.link})
            for (unsigned char c : text)
                if (c < ' ' || c > '~') return false;
    for (const updater::tar_member& m : listing.members)
        if (m.name.starts_with('/') || m.name.find("..") != std::string::npos ||
            m.name.find(" -> ") != std::string::npos)
            return false;
    return true;
}

// The reader and busybox agree on the archive in `file`; `stricter`: the reader may stop where busybox goes
// on.
bool agrees_with_busybox(const std::string& file, const std::string& bytes, bool stricter, std::string& why) {
    updater::tar_listing ours = updater::read_tar_members(bytes);
    std::optional<busybox_listing> theirs = busybox_lists(file);
    if (!theirs) {
        why = "busybox did not list it";
        return false;
    }
    std::vector<std::string> lines;
    for (const updater::tar_member& m : ours.members) lines.push_back(listed(m));
    bool begins =
        lines.size() <= theirs->lines.size() && std::equal(lines.begin(), lines.end(), theirs->lines.begin());
    bool same = lines == theirs->lines;
    bool agrees =
        ours.refused ? begins && (stricter || (same && theirs->status != 0)) : same && theirs->status == 0;
    if (!agrees) {
        why = "the reader: " + (ours.refused ? "refused (" + *ours.refused + ")" : std::string("whole"));
        for (const std::string& line : lines) why += "\n  " + line;
        why += "\nbusybox: status " + std::to_string(theirs->status);
        for (const std::string& line : theirs->lines) why += "\n  " + line;
    }
    return agrees;
}

bool has_busybox() {
    return std::system("busybox true >/dev/null 2>&1") == 0;
}

void check_seeds() {
    const std::filesystem::path seeds =
        std::filesystem::path(ROUTER_SOURCE_DIR) / "fuzz/package_members_seeds";
    if (!has_busybox()) {
        std::fprintf(stderr,
                     "package_members_fuzz: no busybox, the seeds are not compared with its listing\n");
        return;
    }
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        if (!agrees_with_busybox(entry.path(), bytes,
                                 entry.path().filename().string().starts_with("stricter_"), why)) {
            std::fprintf(stderr, "package_members_fuzz: seed %s: %s\n", entry.path().filename().c_str(),
                         why.c_str());
            std::abort();
        }
        ++compared;
    }
    std::fprintf(stderr, "package_members_fuzz: %d seeds listed as busybox lists them\n", compared);
}

bool inside(const std::string& name) {
    if (name.starts_with('/')) return false;
    std::istringstream steps(name);
    for (std::string step; std::getline(steps, step, '/');)
        if (step == "..") return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    check_seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sys::testing::scoped_root root;
    static const bool made = sys::mkdir_p("/tmp") == 0;
    if (!made) std::abort();
    static const bool every_input = has_busybox() && std::getenv("ROUTER_TAR_ORACLE") != nullptr &&
                                    std::string(std::getenv("ROUTER_TAR_ORACLE")) == "busybox";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    updater::tar_listing whole = updater::read_tar_members(bytes);
    for (const updater::tar_member& m : whole.members)
        if (m.mode > 07777 || (m.kind != member_kind::file && m.size != 0)) std::abort();

    // A stream reader: the archive cut at a block lists the beginning of what the whole lists.
    const size_t cut = size / 2 / 512 * 512;
    updater::tar_listing part = updater::read_tar_members(bytes.substr(0, cut));
    if (part.members.size() > whole.members.size()) std::abort();
    for (size_t i = 0; i < part.members.size(); ++i)
        if (listed(part.members[i]) != listed(whole.members[i])) std::abort();

    // The package check reads the same members through gzip.
    gzFile file = ::gzopen(sys::path("/tmp/p.tar.gz").c_str(), "wb1");
    if (file == nullptr) std::abort();
    if (size > 0) ::gzwrite(file, bytes.data(), static_cast<unsigned>(size));
    ::gzclose(file);
    std::optional<std::string> refused = updater::refused_members("/tmp/p.tar.gz");
    if (whole.refused && refused != whole.refused) std::abort();
    if (!refused) {
        for (const updater::tar_member& m : whole.members) {
            if (m.kind == member_kind::special || !inside(m.name)) std::abort();
            if ((m.kind == member_kind::file || m.kind == member_kind::folder) && (m.mode & 07000) != 0)
                std::abort();
        }
    }

    if (every_input && plain_names(whole)) {
        std::string why;
        sys::write_file("/tmp/p.tar", bytes);
        if (!agrees_with_busybox(sys::path("/tmp/p.tar"), bytes, true, why)) {
            std::fprintf(stderr, "package_members_fuzz: %s\n", why.c_str());
            std::abort();
        }
    }
    return 0;
}
