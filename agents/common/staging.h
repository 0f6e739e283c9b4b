// What the updaters unpack reaches a live folder only through a staging folder of their own: the
// archive's member list is checked before anything is written, the archive is unpacked into the
// staging folder, and only a whole, checked result is moved into the live folder by rename. A
// refused archive leaves the live folder as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// A private folder (0700, made fresh under an unpredictable name) beside the live folder, on its
// file system, so that its entries move in by rename; removed with all it holds when the object
// goes, on every path out. Folders of that name left by a killed updater are removed first.
class staging_folder {
  public:
    explicit staging_folder(std::string_view live);
    ~staging_folder();
    staging_folder(const staging_folder&) = delete;
    staging_folder& operator=(const staging_folder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Why the gzip'd tar archive may not be unpacked, or nullopt when every member is a file, a folder
// or a link inside the folder it is unpacked into: a member with an absolute name or a ".." step,
// a link whose target is absolute, steps out of the folder or passes through another link, a member
// under a link, a device, pipe or other special file, or a header that does not read.
std::optional<std::string> refused_members(std::string_view archive);

// The same check of a folder already unpacked (by a tool that refuses to write outside it, such as
// unzip): why its tree may not go live, or nullopt. A file with more than one name is refused, as
// it may be a hard link to a file outside.
std::optional<std::string> refused_tree(std::string_view folder);

// Moves every entry of the folder `from` into `live` by rename; what stood in `live` under the same
// name goes into `replaced` first. False when an entry could not be moved.
bool move_entries(std::string_view from, std::string_view live, std::string_view replaced);

}  // namespace updater
