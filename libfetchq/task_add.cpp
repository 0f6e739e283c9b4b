// Adding tasks: the request's checks, the share's space, the torrent's parse and the task file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/secret.h"
#include "libfetchq/task_store.h"
#include "platform/store/nvram.h"

namespace fetchq {

namespace {

// The reserve that must stay free on a share beside what the download itself needs.
constexpr unsigned long long kMiB = 1048576ULL;
constexpr unsigned long long kFatLargest = 4294967296ULL;
// Only its presence counts: when a torrent yields no name, removing this file with success turns
// -5 into -9.
constexpr std::string_view kParseFail = "/tmp/bt_parse_fail";

// Only a whole name of dots is refused, so "..U" passes. An empty share passes as well.
bool bad_share(std::string_view share) {
    return share.find('/') != std::string_view::npos || share == "." || share == "..";
}

// The folder is appended straight to the share's name, hence the leading slash. ".." is refused
// only as a whole part of the path: "/a/../b" and "/a/.." fail, "/a/..b" passes, and empty stands
// for the share's root.
bool bad_subdirectory(std::string_view sub) {
    return !sub.empty() &&
           (sub[0] != '/' || sub.find("/../") != std::string_view::npos || sub.ends_with("/.."));
}

// A line end in any text of the request would add lines of its own to the task file.
bool adds_lines(const down_task& t) {
    for (const char* text :
         {t.owner, t.task_name, t.share_name, t.subdirectory, t.auth_enable, t.account, t.password})
        if (has_line_end(text)) return true;
    return false;
}

std::string torrent_dir() {
    return base_dir() + "/torrent/";
}

void set_exist_file(const std::string& value) {
    nvram_bcm_set("kx_exist_file", value.c_str());
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
std::string after_last_slash(std::string_view address) {
    return std::string(address.substr(address.rfind('/') + 1));
}

// The torrent's own name after the client's parse run, its files renamed to it; 0, or the code
// that ends the add (-7 goes on to write the task).
int parse_torrent(down_task& t) {
    std::string volume_dir = "/tmp/mnt/shares/" + volume();
    std::string torrent = torrent_dir() + t.task_name;
    // Both paths are built from the uploaded name now, because task_name is emptied and replaced
    // further down while the old files still have to be found.
    std::string info = torrent + ".info";
    // The task's name comes from the request, so it reaches the shell only in quotes.
    SYSTEM("/usr/sbin/trcli -w %s -g %s -i -M %s >/dev/console 2>&1", shell_quote(volume_dir).c_str(),
           shell_quote(volume_dir + "/quorvel_downloader/conf").c_str(), shell_quote(torrent).c_str());
    sys::sleep(1);
    char name[257] = "";
    // The reader of the name reports no failure, so name starts empty and stays so when none is
    // found. The caller's task_name is emptied too: an add that ends without a name leaves none
    // behind.
    t.task_name[0] = '\0';
    ReadFileNameofTorrent(info.c_str(), name);
    // The name becomes a file of the torrent folder: one that would name another place is none.
    if (!one_entry(name)) {
        sys::unlink(torrent);
        sys::unlink(info);
        // The unlink is both test and clean-up, so the next failure is not judged by this one's
        // file.
        if (sys::unlink(kParseFail) == 0) return -9;
        return -5;
    }
    copy_cut(t.task_name, sizeof t.task_name, std::string(name) + ".torrent");
    StripPathSpace(t.task_name);
    std::string renamed = torrent_dir() + t.task_name;
    // The torrent is already a task, whose own files must stay. The uploaded pair is removed only
    // if it has another name; under the same name it is the task's pair.
    if (IsDownTaskExist(t.task_name)) {
        if (renamed != torrent) {
            sys::unlink(torrent);
            sys::unlink(info);
        }
        // -8 needs a finished task whose download is still in place; a task unfinished, or
        // finished with its download gone, gives -2.
        return IsDownTaskFinished(t.task_name) && check_exist_file(&t, name) == -8 ? -8 : -2;
    }
    // A file already under the final name is kept, not overwritten.
    if (!sys::exists(renamed)) sys::rename(torrent, renamed);
    if (!sys::exists(renamed + ".info")) sys::rename(info, renamed + ".info");
    if (check_exist_file(&t, name) == -8) return -8;
    int rc = CheckHDDSpace(t.task_name, t.share_name);
    // No task is written after -6, so its files go. After -7 they stay, because add_locked() still
    // writes the task.
    if (rc == -6) {
        sys::unlink(renamed);
        sys::unlink(renamed + ".info");
    }
    return rc;
}

// Runs with the store lock held, so that no other add can slip in between the look for an existing
// task and the write. Slashes are cut first, as the name left over is the one looked up and
// stored.
int add_locked(down_task& t) {
    StripPathSpace(t.task_name);
    StripPathSpace(t.subdirectory);
    if (int rc = CheckDownTask(&t); rc != 0) return rc;
    unsigned long long space = free_bytes(t.share_name);
    // Zero means the free space is unknown and lets the add go on. This -7 writes nothing, unlike
    // the -7 of a torrent, which is stored with task_start=2.
    if (space >= 1 && space < kMiB) return -7;
    int rc = 0;
    if (t.proto == 0) {
        char name[257] = "";
        // The file is looked for before the task, so -8 wins when both exist.
        if (check_exist_file(&t, name) == -8) return -8;
        if (IsDownTaskExist(t.task_name)) return -2;
    } else if (t.proto == 1) {
        rc = parse_torrent(t);
        if (rc != 0 && rc != -7) return rc;
    }
    t.create_time = static_cast<uint32_t>(sys::now());
    // rc is 0 or -7 here, and either is returned only once the file is written.
    return write_task(t, rc == -7 ? 2 : 1) ? rc : -1;
}

}  // namespace

std::string download_dir(const down_task& t) {
    return "/tmp/mnt/shares/" + std::string(t.share_name) + t.subdirectory;
}

// The password is protected first: without a key the write fails before anything touches the
// share. The path derives from task_name as it stands now, so a torrent must have its final name
// before this call.
bool write_task(const down_task& t, int task_start) {
    std::optional<std::string> password = protect(t.password);
    if (!password) return false;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  "start_port=%d\nend_port=%d\nupload_speed=%d\ndown_speed=%d\nseed_hour=%d\ntask_start=%d\n"
                  "create_time=%u\n",
                  t.start_port, t.end_port, t.upload_speed, t.down_speed, t.seed_hour, task_start,
                  t.create_time);
    std::string text = "owner=" + std::string(t.owner) + "\nproto=" + std::to_string(t.proto) +
                       "\npriority=" + std::to_string(t.priority) + "\nshare_name=" + t.share_name +
                       "\nsubdirectory=" + t.subdirectory + "\nauth_enable=" + t.auth_enable +
                       "\naccount=" + t.account + "\npassword=" + *password +
                       "\nstart_time=\nfinish_time=\n" + numbers;
    std::string file = task_file(hex_name(t.task_name));
    make_split_dir(file);
    return sys::write_file(file, text);
}

int add_task(down_task& t) {
    // A lock that was not taken belongs to someone else, so this return must not release it.
    if (!take_store_lock()) return -1;
    int rc = guarded(-1, [&] { return add_locked(t); });
    release_store_lock();
    return rc;
}

}  // namespace fetchq

namespace {

// The first line of an information file that begins with the label, its line end cut.
std::optional<std::string> info_line(const std::string& file, std::string_view label, bool* opened) {
    FILE* in = sys::fopen(file, "r");
    *opened = in != nullptr;
    if (in == nullptr) return std::nullopt;
    std::optional<std::string> found;
    char line[400];
    while (!found && std::fgets(line, sizeof line, in) != nullptr) {
        std::string_view text(line);
        if (!text.starts_with(label)) continue;
        text.remove_prefix(label.size());
        found = std::string(text.substr(0, text.find_first_of("\r\n")));
    }
    std::fclose(in);
    return found;
}

// Sizes count only from the "file(s)" line on. The last '(' of a line is used, so " a (1) (500)"
// gives 500; the heading's own "(s)" reads as 0 and changes nothing.
unsigned long long largest_file(FILE* in) {
    unsigned long long largest = 0;
    bool in_files = false;
    char line[400];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string_view text(line);
        in_files = in_files || text.starts_with("file(s)");
        size_t open = text.rfind('(');
        if (!in_files || open == std::string_view::npos) continue;
        largest = std::max(largest, std::strtoull(line + open + 1, nullptr, 10));
    }
    return largest;
}

}  // namespace

extern "C" {

// The empty name is tested first, so it gives -1 even when the places are bad too.
int CheckDownTask(down_task* t) {
    if (t == nullptr || t->task_name[0] == '\0') return -1;
    if (fetchq::bad_subdirectory(t->subdirectory) || fetchq::bad_share(t->share_name) ||
        fetchq::adds_lines(*t))
        return -4;
    return 0;
}

// Cuts in place and keeps the first character: "f///" becomes "f", "///" becomes "/".
void StripPathSpace(char* text) {
    if (text == nullptr || *text == '\0') return;
    for (size_t n = std::strlen(text); n > 1 && text[n - 1] == '/'; --n) text[n - 1] = '\0';
}

// For proto 0 name is an output, filled with the address's last part; otherwise the caller passes
// the torrent's name in. Returns -8 if that entry is in the download folder, else 0.
int check_exist_file(down_task* t, char* name) {
    if (t == nullptr || name == nullptr) return 0;
    return fetchq::guarded(0, [&] {
        // Cleared before the look, so that a path from an earlier add cannot pass for this one's.
        fetchq::set_exist_file("");
        if (t->proto == 0) {
            std::string last = fetchq::after_last_slash(t->task_name);
            std::memcpy(name, last.c_str(), last.size() + 1);
        }
        std::string file = fetchq::download_dir(*t) + "/" + name;
        if (!sys::exists(file)) return 0;
        fetchq::set_exist_file(file);
        return -8;
    });
}

int ReadFileSizeofTorrent(const char* file, unsigned long long* size) {
    if (file == nullptr || size == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        bool opened = false;
        std::optional<std::string> value = info_line(file, "size:", &opened);
        if (!value) return -1;
        *size = value->find("    0") == 0 ? 0 : std::strtoull(value->c_str(), nullptr, 10);
        return 0;
    });
}

// Returns 0 whether or not a name was found, so the caller clears the buffer first and looks at it
// afterwards. The buffer needs 257 bytes; a name over 256 leaves it untouched.
int ReadFileNameofTorrent(const char* file, char* name) {
    if (file == nullptr || name == nullptr) return 0;
    return fetchq::guarded(0, [&] {
        bool opened = false;
        std::optional<std::string> value = info_line(file, "name:", &opened);
        if (value && value->starts_with('\t')) value->erase(0, 1);
        if (value && value->size() <= 256) std::memcpy(name, value->c_str(), value->size() + 1);
        return 0;
    });
}

int ReadLargestFileSizeofTorrent(const char* file, unsigned long long* size) {
    if (file == nullptr || size == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        FILE* in = sys::fopen(file, "r");
        if (in == nullptr) return -1;
        *size = largest_file(in);
        std::fclose(in);
        return 0;
    });
}

// 0 also stands for "cannot tell": no readable size, a size of 0, or unknown free space. Too
// little space is tested before the file system, so -7 hides a -6.
int CheckHDDSpace(const char* name, const char* share) {
    if (name == nullptr || share == nullptr) return 0;
    return fetchq::guarded(0, [&] {
        std::string info = fetchq::torrent_dir() + name + ".info";
        unsigned long long size = 0;
        if (ReadFileSizeofTorrent(info.c_str(), &size) != 0 || size == 0) return 0;
        unsigned long long space = fetchq::free_bytes(share);
        // A download of 1048576 bytes needs 2097152 free; one byte less gives -7.
        if (space != 0 && space < size + fetchq::kMiB) return -7;
        unsigned long long largest = 0;
        ReadLargestFileSizeofTorrent(info.c_str(), &largest);
        if (largest > fetchq::kFatLargest && fetchq::is_fat("/tmp/mnt/shares/" + std::string(share)))
            return -6;
        return 0;
    });
}

// The caller's struct is changed: its name is stripped or becomes the torrent's, and create_time
// is set.
int AddDownTask(down_task* t) {
    if (t == nullptr) return -1;
    return fetchq::add_task(*t);
}

}  // extern "C"
