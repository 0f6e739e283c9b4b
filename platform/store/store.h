// C++ side of the stores: where they live, their file format, the config_list splitter and the
// file-level operations the command-line tools need. The C calls are in nvram.h.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// Device paths (reached through sys::path, so tests and the lab can move them).
inline constexpr std::string_view kWorkingCopy = "/tmp/nvram";
inline constexpr std::string_view kDefaults = "/etc/default";
inline constexpr std::string_view kVolatile = "/tmp/nvram.bcm";
inline constexpr std::string_view kRuntimeDir = "/tmp/nv";  // one file per section

// ---- store file format (see store_file.cpp) ------------------------------------------------------

using entry_map = std::map<std::string, std::string, std::less<>>;

struct parsed_store {
    entry_map entries;
    std::vector<int> bad_lines;  // 1-based numbers of the lines that were skipped
};

parsed_store parse_store(std::string_view text);
std::string format_store(const entry_map& entries);
// A key a store file can hold: not empty, no leading '#', no '=', '\', blank, control byte or 0x7F.
bool valid_key(std::string_view key);

// ---- the flash copy: a store file behind an integrity line -----------------------------------------

// A flash write can be torn by a power cut and flash bits can rot, so the flash copy carries its
// length and CRC-32 in a first line, a comment to the parser: "# nvram flash copy: N bytes, crc32 X\n"
// (X: eight lower-case hex digits), then the N bytes of the store file. Bytes after them (the rest
// of an erased partition) do not count. A copy an older build or a person wrote is the plain store
// file, without the line.
std::string frame_flash_copy(std::string_view store_text);

enum class flash_state { erased, damaged, whole, plain };

struct checked_flash {
    flash_state state;
    // whole: the integrity line and the store file it checks; plain: the store file without the
    // erased rest of the partition
    std::string_view text;
};

// erased: nothing (empty, or 0xFF bytes only); whole: the integrity line is there, the bytes it
// counts are all there and their CRC matches; plain: no integrity line, nor the start of one with a
// byte or two rotted or torn, and the first byte is written (not 0xFF); anything else is damaged.
checked_flash check_flash_copy(std::string_view raw);
// How many bytes from the start a flash copy takes by its integrity line (nullopt without one), so
// that a reader of a partition reads no further.
std::optional<size_t> flash_copy_size(std::string_view head);
inline constexpr size_t kFlashHeadSize = 64;         // an integrity line is shorter
inline constexpr size_t kFlashMaxLength = 16 << 20;  // far above any store; bounds what a reader takes

// ---- config_list: records separated by 0x01, fields by 0x02 -----------------------------------------

inline constexpr char kRecordSeparator = '\x01';
inline constexpr char kFieldSeparator = '\x02';

// The records of a stored list: none for "", and a separator at the very end closes the last
// record instead of opening an empty one. Empty records inside the list are kept.
std::vector<std::string_view> config_list_records(std::string_view list);
// The fields of one record, empty ones included ("" is one empty field).
std::vector<std::string_view> config_list_fields(std::string_view record);

// Takes over a value returned by the C calls (nvram_get, nv_get, ...): its text, or nullopt for
// NULL; the copy is freed.
std::optional<std::string> taken(char* value);

// ---- reads and writes for C++ callers ---------------------------------------------------------------
// Owned texts: nothing to free, and a missing key reads as "".

// The leading decimal number of a stored value, the one rule every reader of numbers uses: optional
// blanks and sign, then digits ("" and words read 0, "12ab" reads 12), held to the int range instead
// of overflowing; `def` for an empty text.
int to_int(std::string_view text, int def = 0);

// Configuration store: a plain key, instance n of an indexed key (the bare key for n <= 1, else the
// key followed by n) and instance n of a band key (see indexed_key in nvram.h).
std::optional<std::string> cfg_get(std::string_view key);  // nullopt when absent
std::string cfg(std::string_view key);
std::string cfg_n(std::string_view key, int n);
std::string cfg_idx_n(std::string_view key, int band, int n);
int cfg_int(std::string_view key, int def = 0);  // `def` when absent or ""
int cfg_int_n(std::string_view key, int n, int def = 0);
int cfg_set(std::string_view key, std::string_view value);           // 0, or -1 when it cannot be written
int cfg_set_n(std::string_view key, int n, std::string_view value);  // instance n, as cfg_n reads it
int cfg_commit();                                                    // the working copy to flash: 0, or -1

// Runtime state store: section, name and index ("wan", "uptime_", 2).
std::string rt(std::string_view section, std::string_view name, int index);
int rt_int(std::string_view section, std::string_view name, int index,
           int def = 0);  // `def` when absent or ""
int rt_set(std::string_view section, std::string_view name, int index, std::string_view value);
int rt_set_int(std::string_view section, std::string_view name, int index, long long value);

// ---- flags: one reader per rule ---------------------------------------------------------------------
// Stored switches are judged by several rules, each kept where the setting's reader has always used
// it; a site names the rule it applies. Each rule reads a value, a plain key (cfg_*) and instance n
// of an indexed key (cfg_*_n). A missing key reads as "".

// On when the first character is '1' ("" off; "10", "1x" on).
bool first_is_1(std::string_view value);
bool cfg_first_is_1(std::string_view key);
bool cfg_first_is_1_n(std::string_view key, int n);
// On only for the whole text "1" ("10", " 1" off).
bool is_exactly_1(std::string_view value);
bool cfg_is_exactly_1(std::string_view key);
bool cfg_is_exactly_1_n(std::string_view key, int n);
// On only for the whole text "0": the off reading of a switch that any other value, "" too, keeps
// on (no indexed key is read this way).
bool is_exactly_0(std::string_view value);
bool cfg_is_exactly_0(std::string_view key);
// On when the leading number (to_int) is 1 ("01", "+1", "1x" on; "" off).
bool number_is_1(std::string_view value);
bool cfg_number_is_1(std::string_view key);
bool cfg_number_is_1_n(std::string_view key, int n);
// On when the leading number (to_int) is not 0 ("2", "-1" on; "", words and "0x" off).
bool number_not_0(std::string_view value);
bool cfg_number_not_0(std::string_view key);
bool cfg_number_not_0_n(std::string_view key, int n);
// On when the first character is '1', 'T' or 't' ("TRUE", "true", "1" on; "" off).
bool first_is_1_or_t(std::string_view value);
bool cfg_first_is_1_or_t(std::string_view key);
bool cfg_first_is_1_or_t_n(std::string_view key, int n);
// On unless the first character is '0': "" and any other text are on.
bool first_not_0(std::string_view value);
bool cfg_first_not_0(std::string_view key);
bool cfg_first_not_0_n(std::string_view key, int n);
// On when set and the first character is none of '0', 'F', 'f' ("" off, "yes" on).
bool first_not_0_or_f(std::string_view value);
bool cfg_first_not_0_or_f(std::string_view key);
bool cfg_first_not_0_or_f_n(std::string_view key, int n);
// On when the first character is '0', 'F' or 'f': the "switched off" reading of the rule above,
// for a setting whose empty value counts as not switched off ("" off).
bool first_is_0_or_f(std::string_view value);
bool cfg_first_is_0_or_f(std::string_view key);
bool cfg_first_is_0_or_f_n(std::string_view key, int n);

// ---- store files as a whole ----------------------------------------------------------------------

// A store file and whether writers keep a generation counter in its lock file (path + ".lock").
struct store_ref {
    std::string file;
    bool tracked = true;
};

store_ref working_copy();
store_ref volatile_store();
// The section's file, or nullopt for a section name that is not a plain word ([A-Za-z0-9_-]+).
std::optional<store_ref> runtime_section(std::string_view section);
// Names of the runtime sections that have a file.
std::vector<std::string> runtime_sections();

// The entries of the store file now; nullopt when it does not exist.
std::optional<entry_map> snapshot(const store_ref& store);
// The device path of the configuration store's flash copy: its flash partition on a board (the
// platform's file table names it), an ordinary file where the lab points that table.
std::string flash_copy_file();
// Erases the flash copy of the configuration store (an ordinary file standing in is emptied).
int erase_flash_copy();

}  // namespace store
