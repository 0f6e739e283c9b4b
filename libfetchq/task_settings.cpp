// The store's directories and the BitTorrent client's seeded configuration, and the readers of the
// download manager's sectioned key=value files.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"
#include "platform/store/nvram.h"

namespace fetchq {

namespace {

constexpr std::string_view kSettingsFile = "/mnt/shares/U/quorveldownload.conf";
constexpr std::string_view kMessages = "/share/message.txt";
constexpr size_t kLineSize = 356;

// Takes off a whole run of CR and LF but leaves the blanks before it, so "value with end   \r\n"
// keeps its three trailing blanks.
std::string_view without_line_end(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A text of blanks alone gives npos, which min turns into the text's size, so substr returns an
// empty view and does not throw. Tabs are not skipped.
std::string_view skip_blanks(std::string_view text) {
    return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

// The value of a "key = value" line, or nullopt for a line of another key.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    // A longer key with the same beginning gets past this test and is refused at the '=': for the
    // key "name", the line "namex=not this" leaves "x=not this".
    if (!line.starts_with(key)) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    return without_line_end(skip_blanks(line.substr(1)));
}

void make_missing_dir(const std::string& dir) {
    if (!sys::exists(dir)) sys::mkdir(dir, 0777);
}

// The client's configuration folder gets its seeds once (marked by .version); a later call only
// puts back a seed that has gone.
void seed_conf(const std::string& conf) {
    if (!sys::exists(conf + "/.version")) {
        // Files found without the marker are not kept: both go, then the seeds take their places.
        sys::unlink(conf + "/dht.dat");
        sys::unlink(conf + "/settings.json");
        sys::copy_file_keeping("/etc/dht_277.dat", conf + "/dht.dat");
        sys::copy_file_keeping("/etc/settings.json", conf + "/settings.json");
        // Written last, so that a run ended before this line is seeded afresh by the next call.
        sys::write_file(conf + "/.version", "2.77\n");
        return;
    }
    if (!sys::exists(conf + "/dht.dat")) sys::copy_file_keeping("/etc/dht_277.dat", conf + "/dht.dat");
    if (!sys::exists(conf + "/settings.json"))
        sys::copy_file_keeping("/etc/settings.json", conf + "/settings.json");
}

// Leaves *number as it was when the key is missing; read_down_info relies on this for the
// schedule. A value that does not begin with a number becomes 0 through atoi.
int read_number(FILE* in, const char* key, size_t size, int* number) {
    std::vector<char> value(size);
    char section[] = "download";
    if (PRO_GetStr(section, key, value.data(), static_cast<int>(size), in) != 0) return -1;
    *number = std::atoi(value.data());
    return 0;
}

// A count that is missing, 0 or less takes its default.
int count_or(FILE* in, const char* key, int def) {
    int n = 0;
    return read_number(in, key, 16, &n) == 0 && n > 0 ? n : def;
}

// yes is a prefix in exact case: with "por" the value "port" gives 1, while with "yes" the value
// "YES" gives 0, as a missing key does.
int flag_of(FILE* in, const char* key, std::string_view yes) {
    char value[16] = "";
    char section[] = "download";
    return PRO_GetStr(section, key, value, sizeof value, in) == 0 && std::string_view(value).starts_with(yes)
               ? 1
               : 0;
}

void read_down_info(down_info& info, FILE* in) {
    info.down_enable = flag_of(in, "down_enable", "yes");
    info.ftp_mode = flag_of(in, "ftp_mode", "por");
    info.threads = count_or(in, "threads", 1);
    info.max_task = count_or(in, "max_task", 10);
    info.max_run = count_or(in, "max_run", 5);
    info.max_http_run = count_or(in, "max_http_run", 5);
    // From here to stop_min a missing key keeps what the caller had in the field, so info must be
    // initialised before the call.
    read_number(in, "down_schl", 64, &info.down_schl);
    read_number(in, "down_day", 64, &info.down_day);
    read_number(in, "start_hour", 64, &info.start_hour);
    read_number(in, "start_min", 64, &info.start_min);
    read_number(in, "stop_hour", 64, &info.stop_hour);
    read_number(in, "stop_min", 64, &info.stop_min);
    char bps[16] = "";
    char section[] = "download";
    // strtoul and not atoi, as a rate such as 4000000000 does not fit an int.
    info.max_bps = PRO_GetStr(section, "max_bps", bps, sizeof bps, in) == 0
                       ? static_cast<unsigned>(std::strtoul(bps, nullptr, 10))
                       : 0;
}

// Leaves the stream just behind the line it found, where more_messages goes on reading. A null
// section searches from the start of the file to its first line with '[' in front.
int get_str(char* section, std::string_view key, char* out, int size, FILE* in) {
    if (section == nullptr) {
        std::rewind(in);
    } else if (PRO_2sect(section, in) != 0) {
        return -1;
    }
    // Leaves room for the key and blanks beside a long value: size 400 gets 464 bytes, size 64
    // gets 356.
    std::vector<char> line(size >= 357 ? static_cast<size_t>(size) + 64 : kLineSize);
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        // The next header ends the search, so a key of a later section is not taken for one of
        // this section.
        if (line[0] == '[') return -1;
        std::optional<std::string_view> value = value_of(line.data(), key);
        if (!value) continue;
        copy_cut(out, static_cast<size_t>(size), *value);
        return 0;
    }
    return -1;
}

// The texts after the first: the next lines' values up to a blank line or the next section.
int more_messages(FILE* in, int count, char (*texts)[128]) {
    int filled = 1;
    char line[kLineSize];
    while (filled < count && std::fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '[') break;
        const char* equals = std::strchr(line, '=');
        if (equals == nullptr) continue;
        copy_cut(texts[filled++], 128, without_line_end(equals + 1));
    }
    return filled;
}

}  // namespace

}  // namespace fetchq

extern "C" {

int check_download_dir(void) {
    return fetchq::guarded(-1, [] {
        std::string volume = fetchq::volume();
        // With an empty volume name the path would be that of the shares' own directory, so the
        // name is tested first.
        if (!volume.empty() && sys::exists("/tmp/mnt/shares/" + volume + "/")) return 0;
        return nvram_bcm_set("sd_share_dir", "U");
    });
}

void create_download_dir(void) {
    fetchq::guarded(0, [] {
        std::string base = fetchq::base_dir();
        fetchq::make_missing_dir(base);
        fetchq::make_missing_dir(base + "/torrent");
        fetchq::make_missing_dir(base + "/conf");
        fetchq::seed_conf(base + "/conf");
        return 0;
    });
}

int GetCodePage(void) {
    return 437;
}

int CheckDownManagerEnabled(void) {
    return 1;
}

int ReadDownInfo(down_info* info) {
    if (info == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        FILE* in = sys::fopen(fetchq::kSettingsFile, "r");
        if (in == nullptr) return -1;
        fetchq::read_down_info(*info, in);
        std::fclose(in);
        return 0;
    });
}

// Rewinds first, so sections and keys can be asked for in any order, and on 0 leaves the stream at
// the line after the header. Failure is 1 here, not -1.
int PRO_2sect(char* section, FILE* in) {
    if (section == nullptr || in == nullptr) return 1;
    // Cuts the caller's own string, which therefore must be writable.
    if (char* end = std::strchr(section, '\n')) *end = '\0';
    std::string header = section[0] == '[' ? std::string(section) : "[" + std::string(section) + "]";
    header = header.substr(0, 63);
    std::rewind(in);
    char line[fetchq::kLineSize];
    while (std::fgets(line, sizeof line, in) != nullptr)
        if (std::string_view(line).starts_with(header)) return 0;
    return 1;
}

int PRO_GetStr(char* section, const char* key, char* out, int size, FILE* in) {
    if (out == nullptr || in == nullptr || key == nullptr || size <= 0) return -1;
    return fetchq::guarded(-1, [&] { return fetchq::get_str(section, key, out, size, in); });
}

// number may be null to ask only whether the key exists; a missing key leaves it unchanged.
int PRO_GetInt(char* section, const char* key, int* number, FILE* in) {
    char value[64] = "";
    int rc = PRO_GetStr(section, key, value, sizeof value, in);
    if (rc == 0 && number != nullptr) *number = std::atoi(value);
    return rc;
}

int PRO_GetMsgByIndex(char* section, int index, int count, char (*texts)[128], const char* file) {
    if (texts == nullptr || count < 1) return -1;
    return fetchq::guarded(-1, [&] {
        FILE* in = sys::fopen(file != nullptr ? std::string_view(file) : fetchq::kMessages, "r");
        if (in == nullptr) return -1;
        int filled = -1;
        if (PRO_GetStr(section, std::to_string(index).c_str(), texts[0], 128, in) == 0)
            filled = fetchq::more_messages(in, count, texts);
        std::fclose(in);
        return filled;
    });
}

int CopyFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        // The source is opened first, so a missing one does not empty an existing target.
        FILE* in = sys::fopen(from, "r");
        if (in == nullptr) return -1;
        FILE* out = sys::fopen(to, "w");
        if (out == nullptr) {
            std::fclose(in);
            return -1;
        }
        // A copy cut by a full file system is no copy: the caller must not go on with it.
        bool whole = true;
        // A longer line passes through in pieces and comes out whole, as fputs adds no line end.
        char line[1024];
        while (whole && std::fgets(line, sizeof line, in) != nullptr) whole = std::fputs(line, out) != EOF;
        std::fclose(in);
        // Buffered text may reach the file system only in fclose, so its result counts as well.
        if (std::fclose(out) != 0) whole = false;
        return whole ? 0 : -1;
    });
}

// No sizes are passed: path and hex must have room for the full strings and their ending zeros.
// The split directory is made here too, so that the caller can create the file at path.
int gen_download_file(const char* name, char* path, char* hex) {
    if (name == nullptr || path == nullptr || hex == nullptr) return -1;
    return fetchq::guarded(-1, [&] {
        std::string hex_name = fetchq::hex_name(name);
        std::string file = fetchq::task_file(hex_name);
        fetchq::make_split_dir(file);
        std::memcpy(hex, hex_name.c_str(), hex_name.size() + 1);
        std::memcpy(path, file.c_str(), file.size() + 1);
        return 0;
    });
}

}  // extern "C"
