// The member list of a package archive as the board's tar (busybox 1.35) walks it when it unpacks
// the archive, so that what is checked is what gets written:
// - a header whose name and prefix are both empty is padding, unless a long name waits for its
//   member; two of them in a row end the archive, and so does the end of the data at a header once
//   a member or padding was met (data without either is no archive);
// - only regular files carry data: the size of a link, folder or special file is not skipped;
// - a regular file of no data that names a link target is a hard link;
// - a GNU long name or long link ('L', 'K') and a pax header's "path" and "linkpath" ('x') name the
//   next member; a global pax header ('g') names none.
// A header that tar would stop at (no "ustar" magic, a wrong checksum, a number that does not read,
// an unknown type), and anything the reader cannot account for the same way tar does (a base-256
// number, a malformed pax record, header data beyond kHeaderDataLimit, more than kMemberLimit
// members), ends the walk with the reason. Nothing of it throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

enum class member_kind { file, hard_link, link, folder, special };

struct tar_member {
    std::string name;  // as tar names it: the prefix, or a long name, applied
    member_kind kind;
    char type;                // the header's type ('0' for a file of type NUL)
    std::string link;         // the link target the header names, "" when none
    unsigned mode;            // the permission bits, 07777 of the header's mode
    unsigned long long size;  // the data that follows: a file's size, 0 for every other kind
};

struct tar_listing {
    std::vector<tar_member> members;     // in the order tar meets them, up to where the walk stopped
    std::optional<std::string> refused;  // why the walk stopped before the archive's end
};

// The largest long name, long link or pax header read; a path on the board is shorter.
inline constexpr size_t kHeaderDataLimit = 8192;
// The most members listed: a package holds far fewer, and the list is kept whole in memory.
inline constexpr size_t kMemberLimit = 20000;

// The members of a gzip'd tar archive, as "tar -xzf" walks it.
tar_listing read_package_members(std::string_view archive);

// The members of a tar archive held in memory, as "tar -xf" walks it.
tar_listing read_tar_members(std::string_view tar);

}  // namespace updater
