// The task store: its volume and places, hex names, key=value files, the lock, and the operations
// that read a task and change single values of it.
#include "libfetchq/task_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/sys/sys.h"
#include "libfetchq/secret.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace fetchq {

namespace {

// Linux file systems commonly allow 255 bytes in one file name. Hex names have even length, so 254
// digits is the longest task name kept whole.
constexpr size_t kSplitAt = 243;
constexpr size_t kTaskSplitFrom = 256;
// The suffix ".status" takes 7 bytes: 248 digits still give 255, the next length 257. A 125 byte
// name, 250 digits, therefore has a plain task file but a split status file.
constexpr size_t kStatusSplitFrom = 249;
constexpr std::string_view kLockFile = "/tmp/download.lck";
constexpr int kLockTries = 60;
constexpr unsigned kLockPause = 2;  // seconds

std::string split_path(std::string_view dir, const std::string& hex, size_t split_from,
                       std::string_view suffix) {
    std::string out(dir);
    out += '/';
    // Below the limit the name stays one entry; from it on the first 243 digits become a
    // directory, so names alike in those digits share it.
    if (hex.size() < split_from) return out.append(hex).append(suffix);
    return out.append(hex, 0, kSplitAt).append("/").append(hex, kSplitAt).append(suffix);
}

}  // namespace

std::string volume() {
    // Only the first character of the saved path counts, as the volume's letter. Without a saved
    // path the whole sd_share_dir value is used, and "U" when that is empty too.
    std::string saved = store::cfg("kx_save_path");
    if (!saved.empty()) return saved.substr(0, 1);
    std::string shared =
        store::taken(nvram_get_func("sd_share_dir", std::string(store::kVolatile).c_str())).value_or("");
    return shared.empty() ? "U" : shared;
}

std::string base_dir() {
    return "/mnt/shares/" + volume() + "/quorvel_downloader";
}

std::string hex_name(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(name.size() * 2);
    // Reading bytes as unsigned keeps the shift in 0 to 15 for bytes from 0x80 on; a negative char
    // would index outside the digits. The name "t" gives "74".
    for (unsigned char c : name) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return hex;
}

std::string name_file(const std::string& hex) {
    return split_path("/tmp", hex, kTaskSplitFrom, "");
}

bool one_entry(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string task_file(const std::string& hex) {
    return split_path(base_dir(), hex, kTaskSplitFrom, "");
}

std::string status_file(std::string_view dir, const std::string& hex) {
    return split_path(dir, hex, kStatusSplitFrom, ".status");
}

void make_split_dir(const std::string& file) {
    // For a file that is not split this is the store or status directory itself. Only this last
    // level is made, and a failure shows when the caller opens the file.
    std::string dir = file.substr(0, file.rfind('/'));
    struct stat st {};
    // Whatever already stands there is left alone, its mode included.
    if (sys::stat(dir, &st) == 0) return;
    sys::mkdir(dir, 0775);
    sys::chmod(dir, 0775);
}

bool has_line_end(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

namespace {

// A unique temporary file under /tmp, opened for writing; its device path in *name.
FILE* make_temporary(std::string* name) {
    // mkostemp works on the host path and overwrites the X characters in place, so it needs a
    // writable string with the device root already in front.
    std::string host = sys::path("/tmp/bt_setstr.XXXXXX");
    int fd = ::mkostemp(host.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    *name = host.substr(sys::root().size());
    // Once this succeeds the stream owns the descriptor and fclose closes both.
    FILE* out = ::fdopen(fd, "w");
    if (out == nullptr) ::close(fd);
    return out;
}

bool ensure_file(const std::string& file) {
    if (sys::exists(file)) return true;
    // Without O_TRUNC, a file that another process makes after the check above keeps its contents.
    int fd = sys::open(file, O_WRONLY | O_CREAT, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool starts_with_key(std::string_view line, std::string_view key) {
    // The '=' must follow at once, so the key "task" does not match "task_start=1". The size test
    // comes first to keep the index inside the line.
    return line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=';
}

// Copies the file's lines with every line of the key replaced; -8 when a line cannot be written.
int copy_with_key(FILE* in, FILE* out, std::string_view key, std::string_view value) {
    std::string key_line = std::string(key) + "=" + std::string(value) + "\n";
    bool matched = false;
    char line[1024];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        // Blank lines are not copied, so they vanish from the file with its first change.
        if (line[0] == '\r' || line[0] == '\n') continue;
        bool mine = starts_with_key(line, key);
        // Remembers a match over the whole file. Repeated lines of the key are all rewritten, and
        // the key is appended only if none was found: with "a=1" and "b=2", setting c to 3 adds
        // "c=3" at the end.
        matched = matched || mine;
        if (std::fputs(mine ? key_line.c_str() : line, out) == EOF) return -8;
    }
    if (!matched && std::fputs(key_line.c_str(), out) == EOF) return -8;
    return 0;
}

// The target keeps its place: it is truncated and refilled from the temporary file, which works
// across file systems (/tmp and the share).
bool copy_over(const std::string& from, const std::string& to) {
    // The whole text is in memory before the target is opened for writing, so a failed read leaves
    // the target as it was.
    std::optional<std::string> text = sys::read_file(from);
    return text && sys::write_file(to, *text);
}

}  // namespace

int set_key(std::string_view key, std::string_view value, const std::string& file) {
    if (key.empty()) return -1;
    // Checked before anything is created, so a refused key or value leaves no temporary file and
    // no new target.
    if (has_line_end(key) || has_line_end(value)) return kBadValue;
    std::string temporary;
    FILE* out = make_temporary(&temporary);
    if (out == nullptr) return -2;
    // The result is not needed: if the file could not be made, the open below fails and gives -3.
    ensure_file(file);
    FILE* in = sys::fopen(file, "r");
    if (in == nullptr) {
        std::fclose(out);
        sys::unlink(temporary);
        return -3;
    }
    int rc = copy_with_key(in, out, key, value);
    std::fclose(in);
    // Buffered text may reach the disk only now, so a full /tmp can first show here. Ignoring it
    // would copy a shortened file over the target. Closing also has to come before copy_over reads
    // the file by name.
    if (std::fclose(out) != 0 && rc == 0) rc = -8;
    if (rc == 0 && !copy_over(temporary, file)) rc = -7;
    sys::unlink(temporary);
    return rc;
}

void copy_cut(char* to, size_t size, std::string_view text) {
    // The size must be at least 1, since 0 - 1 would wrap to a huge count. A field of 4 bytes
    // takes "mov" from "movie" and the terminator.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

namespace {

uint32_t to_unsigned(std::string_view text) {
    // The view need not end in a null byte, so strtoul gets a string of its own. Text without
    // leading digits gives 0.
    return static_cast<uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 10));
}

void fill(const field& f, std::string_view value) {
    // Used for finish_time: a line "finish_time=" leaves the number already in the task instead of
    // setting it to 0.
    if (f.empty_keeps && value.empty()) return;
    if (f.text != nullptr) copy_cut(f.text, f.size, f.secret ? reveal(value) : std::string(value));
    if (f.number != nullptr) *f.number = store::to_int(value);
    if (f.unsigned_number != nullptr) *f.unsigned_number = to_unsigned(value);
}

}  // namespace

bool read_fields(const std::string& file, std::span<const field> fields) {
    FILE* in = sys::fopen(file, "r");
    if (in == nullptr) return false;
    char line[312];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::string_view text(line);
        for (const field& f : fields) {
            // Only the beginning is compared, without the '=', so a key that begins another key
            // must stand after the longer one in the table. A key repeated in the file is filled
            // again, and its last line wins.
            if (text.substr(0, f.key.size()) != f.key) continue;
            size_t equals = text.find('=');
            if (equals != std::string_view::npos) {
                std::string_view value = text.substr(equals + 1);
                // The last line may lack a line end. rfind then gives npos, and the minimum picks
                // the whole value.
                fill(f, value.substr(0, std::min(value.size(), value.rfind('\n'))));
            }
            break;
        }
    }
    std::fclose(in);
    return true;
}

bool take_store_lock() {
    for (int attempt = 1;; ++attempt) {
        // O_CREAT with O_EXCL makes testing and creating one step, so only one process can
        // succeed. The existence of the file is the lock, which is why the descriptor can be
        // closed at once. Any other failure to create it counts as held too.
        int fd = sys::open(kLockFile, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        // Tested before the pause, so the last try is not followed by a useless wait: 60 tries, 59
        // pauses, 118 s at most.
        if (attempt == kLockTries) return false;
        sys::sleep(kLockPause);
    }
}

void release_store_lock() {
    // Removes the file whoever made it; under_change_lock relies on this to clear a lock it could
    // not take.
    sys::unlink(kLockFile);
}

int read_task(down_task& task, std::string_view name) {
    std::string file = task_file(hex_name(name));
    struct stat st {};
    // A split directory opens like a file on Linux and would read as an empty task.
    if (sys::stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Set only after the file was found, so a missing task leaves the caller's structure
    // untouched.
    copy_cut(task.task_name, sizeof task.task_name, name);
    // The initialisers go by position: key, text, size, signed number, unsigned number,
    // empty_keeps, secret. The lone true of finish_time is thus empty_keeps, and the last one of
    // password is secret. Fields whose key is not in the file keep their old values, so a caller
    // wanting defaults passes a zeroed task.
    const field fields[] = {
        {"owner", task.owner, sizeof task.owner},
        {"proto", nullptr, 0, &task.proto},
        {"priority", nullptr, 0, &task.priority},
        {"share_name", task.share_name, sizeof task.share_name},
        {"subdirectory", task.subdirectory, sizeof task.subdirectory},
        {"auth_enable", task.auth_enable, sizeof task.auth_enable},
        {"account", task.account, sizeof task.account},
        {"password", task.password, sizeof task.password, nullptr, nullptr, false, true},
        {"start_time", task.start_time, sizeof task.start_time},
        {"finish_time", nullptr, 0, nullptr, &task.finish_time, true},
        {"start_port", nullptr, 0, &task.start_port},
        {"end_port", nullptr, 0, &task.end_port},
        {"upload_speed", nullptr, 0, &task.upload_speed},
        {"down_speed", nullptr, 0, &task.down_speed},
        {"seed_hour", nullptr, 0, &task.seed_hour},
        {"task_start", nullptr, 0, &task.task_start},
        {"create_time", nullptr, 0, nullptr, &task.create_time},
    };
    return read_fields(file, fields) ? 0 : -1;
}

}  // namespace fetchq

namespace {

bool is_blank(const char* text) {
    return text == nullptr || *text == '\0';
}

// The task file of a name, its split directory made: the single-value writers need no task.
std::string writable_task_file(const char* name) {
    std::string file = fetchq::task_file(fetchq::hex_name(name));
    fetchq::make_split_dir(file);
    return file;
}

}  // namespace

extern "C" {

char* FirstAvaibleVolume(void) {
    // One buffer serves all calls: the caller must not free it, and the next call overwrites it.
    // It is also the result when something is thrown.
    static char text[64];
    return fetchq::guarded(text, [] {
        fetchq::copy_cut(text, sizeof text, fetchq::volume());
        return text;
    });
}

int String2HexStr(const char* text, char* out) {
    if (text == nullptr || out == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        std::string hex = fetchq::hex_name(text);
        // The terminator is copied too, so out needs twice the text's length plus 1 byte.
        std::memcpy(out, hex.c_str(), hex.size() + 1);
        return 0;
    });
}

int HexStr2String(const char* hex, char* out) {
    if (hex == nullptr || out == nullptr) return -1;
    // '0' is 48 and 'A' is 65, giving 0 and 10. Only the upper case digits that hex_name writes
    // are expected.
    auto digit = [](unsigned char c) { return c < 'A' ? c - 48 : c - 55; };
    size_t n = std::strlen(hex);
    // An odd last digit is ignored.
    for (size_t i = 0; i + 1 < n; i += 2) {
        char byte = static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
        // A zero byte would end the C string early, so it is dropped: "740075" gives "tu".
        if (byte != '\0') *out++ = byte;
    }
    *out = '\0';
    return 0;
}

int BT_SetStr(const char* key, const char* value, const char* path) {
    if (is_blank(key) || value == nullptr || path == nullptr) return -1;
    return fetchq::guarded(-2, [&] { return fetchq::set_key(key, value, path); });
}

int Set_task_start_flag(const char* name, const char* value) {
    if (is_blank(name) || value == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        int rc = fetchq::set_key("task_start", value, writable_task_file(name));
        // Only a value with a line end is reported. Other failures of set_key also give 0, so 0
        // does not promise that the flag was stored.
        return rc == fetchq::kBadValue ? rc : 0;
    });
}

int RecordStartFinTime(const char* name, int flag) {
    if (is_blank(name)) return -1;
    // Any flag but 0 succeeds without writing; only the start time is recorded here.
    if (flag != 0) return 0;
    return fetchq::guarded(-1, [&] {
        time_t now = sys::now();
        struct tm local {};
        char text[33];
        // Local time as 19 characters for a four digit year, well inside the buffer.
        std::strftime(text, sizeof text, "%Y/%m/%d %T", localtime_r(&now, &local));
        fetchq::set_key("start_time", text, writable_task_file(name));
        return 0;
    });
}

int DOWN_ModTaskPriority(const char* name, int priority) {
    if (is_blank(name)) return -1;
    return fetchq::guarded(-1, [&] {
        // Finding the path, making its directory and rewriting the file all happen inside the
        // lock, so the call may first wait up to 118 s.
        return fetchq::under_change_lock(
            [&] { return fetchq::set_key("priority", std::to_string(priority), writable_task_file(name)); });
    });
}

int GetDownTaskInfo(down_task* task, const char* name) {
    if (task == nullptr || is_blank(name)) return -1;
    return fetchq::guarded(-1, [&] { return fetchq::read_task(*task, name); });
}

int IsDownTaskExist(const char* name) {
    down_task task{};
    // Reads the whole task into a local copy and drops it. A null or empty name answers 0, like a
    // missing file.
    return GetDownTaskInfo(&task, name) == 0 ? 1 : 0;
}

int down_debug(const char*, ...) {
    return 0;
}

}  // extern "C"
