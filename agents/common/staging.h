// What the updaters unpack reaches a live folder only through a staging folder of their own: the
// archive's member list is checked before anything is written, the archive is unpacked into the
// staging folder, the tree it left there is checked again and made root's, and only then does it go
// live, over the live folder as tar and unzip unpack over one: a file of the old tree that the
// package does not carry stays. Going live is a series of renames, journalled in the staging
// folder; one that fails, or a run killed part-way, puts back what had been replaced, so the live
// folder holds the old tree or the new one, never a mix. A refused archive leaves the live folder
// as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/sys/sys.h"

namespace updater {

// A private folder (0700, made fresh under an unpredictable name) beside the live folder, on its
// file system, so that its entries move in by rename; removed with all it holds when the object
// goes, on every path out. Folders of that name left by a killed updater are first rolled back
// (what their journal says had gone live goes out again, what it had replaced comes back) and
// removed.
class staging_folder {
  public:
    explicit staging_folder(std::string_view live);
    ~staging_folder();
    staging_folder(const staging_folder&) = delete;
    staging_folder& operator=(const staging_folder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // The folder inside it that the package is unpacked into.
    std::string unpacked() const;

    // Checks the unpacked tree (refused_tree), makes it root's and closed to others and moves it
    // over the live folder; nullopt once it is live, else why not (the live folder then as it was).
    // A test gives the rename that takes each entry aside and in.
    using rename_call = int (*)(std::string_view from, std::string_view to);
    std::optional<std::string> go_live(rename_call move = sys::rename);

  private:
    bool merge(const std::string& relative, rename_call move);

    std::string live_;
    std::string path_;
};

// Why the gzip'd tar archive may not be unpacked, or nullopt when its members, read as the board's
// tar reads them (agents/common/tar_members.h), are files, folders, links and hard links inside the
// folder it is unpacked into: refused are a member with an absolute name or a ".." step, one that
// names the folder itself or a folder it is not, a link whose target is absolute, steps out of the
// folder or passes through another link, a member under a link, a hard link to anything but a file
// the archive made before it, a device, pipe or other special file, a set-user-ID, set-group-ID or
// sticky mode, and a header tar would stop at or that the reader cannot account for.
std::optional<std::string> refused_members(std::string_view archive);

// The same check of a folder already unpacked (by tar, or by a tool such as unzip that refuses to
// write outside it): why its tree may not go live, or nullopt. A file with a name outside the tree
// (a hard link to a file elsewhere) is refused.
std::optional<std::string> refused_tree(std::string_view folder);

}  // namespace updater
