// Fetching a torrent file from its address into the store's torrent folder, where an add finds it.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"

namespace fetchq {

namespace {

constexpr size_t kNameBuffer = 255;
constexpr size_t kLongName = 128;
constexpr std::string_view kTorrentSuffix = "torrent";

bool is_torrent_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.size() - dot - 1 != kTorrentSuffix.size()) return false;
    for (size_t i = 0; i < kTorrentSuffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != kTorrentSuffix[i]) return false;
    return true;
}

// The file name the fetch tool chose, from the name file it leaves (removed here, with the folder
// of a split one).
std::optional<std::string> chosen_name(const std::string& hex) {
    std::string file = name_file(hex);
    make_split_dir(file);
    std::optional<std::string> text = sys::read_file(file);
    if (!text) return std::nullopt;
    sys::unlink(file);
    if (file != "/tmp/" + hex) {
        sys::rmdir(file.substr(0, file.rfind('/')));
    }
    std::string line = text->substr(0, text->find('\n'));
    return line.substr(0, kNameBuffer - 1);
}

// A unique six-character name in the folder: a file made from a template and removed again.
std::optional<std::string> unique_name(const std::string& dir) {
    std::string pattern = sys::path(dir + "XXXXXX");
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    std::string unique = pattern.substr(pattern.size() - 6);
    sys::unlink(dir + unique);
    return unique;
}

int fetch_torrent(const down_task& t, char* name) {
    if (t.proto != 1) return 0;
    std::string hex = hex_name(t.task_name);
    if (sys::runner().start({{kFetchTool, "-t", hex}, true}) != 0) return -1;
    std::optional<std::string> chosen = chosen_name(hex);
    if (!chosen) return -1;
    copy_cut(name, kNameBuffer, *chosen);
    // The tool's answer names one file of the torrent folder, or nothing is removed.
    if (!one_entry(*chosen)) return -1;
    std::string dir = base_dir() + "/torrent/";
    if (!is_torrent_name(*chosen)) {
        sys::unlink(dir + *chosen);
        return -1;
    }
    if (chosen->size() < kLongName) return 0;
    std::optional<std::string> unique = unique_name(dir);
    if (unique && sys::rename(dir + *chosen, dir + *unique + ".torrent") == 0)
        copy_cut(name, kNameBuffer, *unique + ".torrent");
    return 0;
}

}  // namespace

}  // namespace fetchq

extern "C" int DownTorrentFile(down_task* task, char* name) {
    if (task == nullptr || name == nullptr) return -1;
    return fetchq::guarded(-1, [&] { return fetchq::fetch_torrent(*task, name); });
}
