#include "agents/common/staging.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "agents/common/tar_members.h"
#include "common/log.h"
#include "common/sys/sys.h"
#include "common/trusted.h"

namespace updater {
namespace {

constexpr std::string_view kStagingMark = ".staging-";
// Inside a staging folder: the unpacked package, the live entries it replaced, and the journal of
// the renames that take it live ("A" added or "R" replaced, then the entry's path and a NUL; "D"
// once all of it is live).
constexpr std::string_view kUnpacked = "/unpacked";
constexpr std::string_view kReplaced = "/replaced";
constexpr std::string_view kJournal = "/journal";
constexpr int kDepthLimit = 32;

std::string parent_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

std::string base_of(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

std::string under(std::string_view folder, std::string_view relative) {
    return relative.empty() ? std::string(folder) : std::string(folder) + "/" + std::string(relative);
}

// The folder's entries in name order, so that going live and rolling back walk it alike.
std::vector<std::string> entries_of(std::string_view folder) {
    std::vector<std::string> names;
    DIR* dir = sys::opendir(folder);
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool present(std::string_view path, struct stat* st = nullptr) {
    struct stat ignored {};
    return sys::lstat(path, st != nullptr ? st : &ignored) == 0;
}

// ---- the checks ----------------------------------------------------------------------------------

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

std::string joined(const steps& s) {
    std::string out;
    for (const std::string& step : s) out += (out.empty() ? "" : "/") + step;
    return out;
}

// A link's target read step by step from the link's folder; nullopt when it is absolute, steps out
// or takes a step from another link (whose own target would decide where the step leads). The link
// is not the folder itself.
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

std::set<std::string> link_names(const std::vector<tar_member>& members) {
    std::set<std::string> links;
    for (const tar_member& m : members) {
        std::optional<steps> name = inside_steps(m.name);
        if (m.kind == member_kind::link && name) links.insert(joined(*name));
    }
    return links;
}

// What the member may be refused for beside its kind's own rule.
std::optional<std::string> refused_name_or_mode(const tar_member& m, const std::optional<steps>& name,
                                                const std::set<std::string>& links) {
    std::string shown = visible(m.name);
    if (!name) return "member " + shown + " is not inside the folder";
    if (m.kind != member_kind::folder && name->empty()) return "member " + shown + " names the folder itself";
    if (m.kind != member_kind::folder && m.name.ends_with('/'))
        return "member " + shown + " names a folder but is none";
    if (under_a_link(*name, links)) return "member " + shown + " lies under a link";
    if ((m.kind == member_kind::file || m.kind == member_kind::folder) && (m.mode & 07000) != 0)
        return "member " + shown + " has a set-user-ID, set-group-ID or sticky mode";
    return std::nullopt;
}

// The members in the order they are unpacked: `now` tells what each name is at that point, so that
// a hard link's target is a file the archive made before it (a hard link to a link is a second link,
// read from another folder).
std::optional<std::string> refused(const std::vector<tar_member>& members) {
    std::set<std::string> links = link_names(members);
    std::map<std::string, member_kind> now;
    for (const tar_member& m : members) {
        std::optional<steps> name = inside_steps(m.name);
        if (std::optional<std::string> why = refused_name_or_mode(m, name, links)) return why;
        std::string shown = visible(m.name);
        switch (m.kind) {
            case member_kind::file:
            case member_kind::folder:
                break;
            case member_kind::hard_link: {
                std::optional<steps> target = inside_steps(m.link);
                if (!target || target->empty() || under_a_link(*target, links))
                    return "hard link " + shown + " leaves the folder";
                auto made = now.find(joined(*target));
                if (made == now.end() ||
                    (made->second != member_kind::file && made->second != member_kind::hard_link))
                    return "hard link " + shown + " names no file the package made before it";
                break;
            }
            case member_kind::link:
                if (!link_target(*name, m.link, links)) return "link " + shown + " leaves the folder";
                break;
            case member_kind::special:
                return "member " + shown + " is a device, a pipe or another special file";
        }
        now[joined(*name)] = m.kind;
    }
    return std::nullopt;
}

// The entries under the folder as members (depth first, in name order); false when the tree is too
// deep or changed while it was read. `names` counts the names seen of every file that has more than
// one.
struct file_names {
    std::string first;
    nlink_t links = 0;
    nlink_t seen = 0;
};
bool collect(const std::string& folder, const std::string& prefix, std::vector<tar_member>& members,
             std::map<std::pair<dev_t, ino_t>, file_names>& names, int depth) {
    if (depth > kDepthLimit) return false;
    for (const std::string& entry : entries_of(folder)) {
        std::string path = folder + "/" + entry;
        std::string name = prefix + entry;
        struct stat st {};
        if (sys::lstat(path, &st) != 0) return false;
        member_kind kind = S_ISDIR(st.st_mode)   ? member_kind::folder
                           : S_ISLNK(st.st_mode) ? member_kind::link
                           : S_ISREG(st.st_mode) ? member_kind::file
                                                 : member_kind::special;
        std::string link = kind == member_kind::link ? sys::read_link(path).value_or("") : "";
        members.push_back({name, kind, '0', link, static_cast<unsigned>(st.st_mode & 07777), 0});
        if (kind == member_kind::file && st.st_nlink > 1) {
            file_names& seen = names[{st.st_dev, st.st_ino}];
            if (seen.seen++ == 0) seen.first = name;
            seen.links = st.st_nlink;
        }
        if (kind == member_kind::folder && !collect(path, name + "/", members, names, depth + 1))
            return false;
    }
    return true;
}

// Makes every entry under the folder root's, and every file and folder closed to others: what root
// runs from the live folder stays what was checked. False when an entry could not be changed.
bool close_tree(const std::string& folder, int depth) {
    if (depth > kDepthLimit) return false;
    for (const std::string& entry : entries_of(folder)) {
        std::string path = folder + "/" + entry;
        struct stat st {};
        if (sys::lstat(path, &st) != 0 || sys::lchown(path, ::geteuid(), ::getegid()) != 0) return false;
        if (S_ISLNK(st.st_mode)) continue;
        if (sys::chmod(path, st.st_mode & 07755) != 0) return false;
        if (S_ISDIR(st.st_mode) && !close_tree(path, depth + 1)) return false;
    }
    return true;
}

// ---- going live ----------------------------------------------------------------------------------

bool note(const std::string& staging, char what, std::string_view relative) {
    std::string record(1, what);
    record.append(relative).push_back('\0');
    return sys::append_file(staging + std::string(kJournal), record, 0600);
}

// Undoes what the journal of a staging folder records, last first, unless all of it went live: an
// entry that had come in goes, and one it had replaced comes back. A record of a folder of ours only,
// naming an entry inside the live folder only, is acted on.
void roll_back(const std::string& staging, const std::string& live) {
    if (!is_trusted_dir(staging)) return;
    std::string journal = sys::read_file(staging + std::string(kJournal)).value_or("");
    std::vector<std::string> records;
    for (size_t start = 0, end; (end = journal.find('\0', start)) != std::string::npos; start = end + 1)
        records.push_back(journal.substr(start, end - start));
    if (std::find(records.begin(), records.end(), "D") != records.end()) return;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        std::string relative = record->substr(std::min<size_t>(1, record->size()));
        std::optional<steps> inside = inside_steps(relative);
        if (record->empty() || !inside || inside->empty() || joined(*inside) != relative) continue;
        std::string now = under(live, relative);
        std::string aside = under(staging + std::string(kReplaced), relative);
        bool came_in = !present(under(staging + std::string(kUnpacked), relative));
        if ((*record)[0] == 'R' && !present(aside)) continue;
        if (came_in) sys::remove_tree(now);
        if ((*record)[0] == 'R') sys::rename(aside, now);
    }
}

}  // namespace

staging_folder::staging_folder(std::string_view live) : live_(live) {
    std::string parent = parent_of(live);
    std::string mark = base_of(live) + std::string(kStagingMark);
    for (const std::string& name : entries_of(parent)) {
        if (!name.starts_with(mark)) continue;
        roll_back(parent + "/" + name, live_);
        sys::remove_tree(parent + "/" + name);
    }
    std::string templ = sys::path(parent + "/" + mark + "XXXXXX");
    if (::mkdtemp(templ.data()) == nullptr)
        return;  // raw-call: mkdtemp makes the folder 0700 under a fresh name
    path_ = parent + "/" + base_of(templ);
    if (sys::mkdir(unpacked(), 0700) != 0) {
        sys::remove_tree(path_);
        path_.clear();
    }
}

staging_folder::~staging_folder() {
    if (made()) sys::remove_tree(path_);
}

std::string staging_folder::unpacked() const {
    return path_ + std::string(kUnpacked);
}

std::optional<std::string> staging_folder::go_live(rename_call move) {
    if (std::optional<std::string> why = refused_tree(unpacked())) return why;
    if (!close_tree(unpacked(), 0)) return "its files could not be made root's";
    if (merge("", move) && note(path_, 'D', "")) return std::nullopt;
    roll_back(path_, live_);
    return "an entry could not be moved into " + visible(live_);
}

// Moves the entries of unpacked/<relative> over live/<relative>: a folder that both hold is merged,
// anything else of the live folder goes aside into replaced/ first. Each move is journalled before
// it is made.
bool staging_folder::merge(const std::string& relative, rename_call move) {
    for (const std::string& name : entries_of(under(unpacked(), relative))) {
        std::string entry = relative.empty() ? name : relative + "/" + name;
        std::string from = under(unpacked(), entry);
        std::string to = under(live_, entry);
        struct stat incoming {};
        struct stat standing {};
        if (!present(from, &incoming)) return false;
        bool replaces = present(to, &standing);
        if (replaces && S_ISDIR(incoming.st_mode) && S_ISDIR(standing.st_mode)) {
            if (!merge(entry, move)) return false;
            continue;
        }
        if (!note(path_, replaces ? 'R' : 'A', entry)) return false;
        std::string aside = under(path_ + std::string(kReplaced), entry);
        if (replaces && (sys::mkdir_p(parent_of(aside), 0700) != 0 || move(to, aside) != 0)) return false;
        if (move(from, to) != 0) return false;
    }
    return true;
}

std::optional<std::string> refused_members(std::string_view archive) {
    tar_listing listing = read_package_members(archive);
    if (listing.refused) return listing.refused;
    return refused(listing.members);
}

std::optional<std::string> refused_tree(std::string_view folder) {
    std::vector<tar_member> members;
    std::map<std::pair<dev_t, ino_t>, file_names> names;
    if (!collect(std::string(folder), "", members, names, 0))
        return "it is too deep or changed while it was read";
    for (const auto& [file, seen] : names)
        if (seen.seen != seen.links) return "file " + visible(seen.first) + " has a name outside the folder";
    return refused(members);
}

}  // namespace updater
