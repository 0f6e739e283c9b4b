/*
 * Turns a command line into one read or one write of the factory private data. factorycmd_main
 * drops what stands before the tool's name, then goes by the verb to get_item or set_item, which
 * pick a handler by the item's name. A set value that has a required form is checked before the
 * area is opened, so a malformed one never reaches a setter; the writes run between dv_set_open
 * and dv_set_close. The handlers' answers become the process status: 0, 1 from set_usage, or -1
 * for a bad get, which a shell sees as 255.
 */
#include "tools/factorycmd/factorycmd.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/quote.h"

namespace factorycmd {
namespace {

// The bytes of a text of exactly 2 * N hex digits.
template <size_t N>
std::optional<std::array<unsigned char, N>> hex_bytes(std::string_view text) {
    if (text.size() != 2 * N) return std::nullopt;
    std::array<unsigned char, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        const char* pair = text.data() + 2 * i;
        // from_chars stops at the first character that is no hex digit, so "5G" yields 5 without
        // an error; the comparison of end with pair + 2 is what refuses it. Neither a sign nor a
        // 0x prefix is accepted, so each pair must be two plain digits.
        const auto [end, error] = std::from_chars(pair, pair + 2, bytes[i], 16);
        if (error != std::errc() || end != pair + 2) return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::array<unsigned char, 6>> parse_mac(std::string_view text) {
    return hex_bytes<6>(text);
}

std::optional<std::array<unsigned char, 2>> parse_model_id(std::string_view text) {
    // The prefix must be lower case: "0X3012" is refused. "0x3012" gives the bytes 0x30 and 0x12,
    // in that order.
    if (!text.starts_with("0x")) return std::nullopt;
    return hex_bytes<2>(text.substr(2));
}

std::optional<int> parse_tc_new(std::string_view text) {
    const std::optional<long> value = check_int(text, 0, 2);
    // The range 0 to 2 would admit 1, which is no allowed value, so it is taken out here.
    if (!value || *value == 1) return std::nullopt;
    return static_cast<int>(*value);
}

const region_info* find_region(std::string_view text) {
    // The table ends at a row whose name is null. strncmp looks at two characters at most and
    // stops at a terminator, which the std::string copy supplies for a short text.
    for (const region_info* row = region_relateds; row->name != nullptr; ++row)
        if (std::strncmp(row->name, std::string(text).c_str(), 2) == 0) return row;
    return nullptr;
}

}  // namespace factorycmd

namespace {

using words = std::vector<std::string_view>;

// A 12-character production date of printable characters, no blank: it reaches the web pages and
// the logs as it is stored.
bool production_date_form(std::string_view text) {
    // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they are below
    // the blank, as positive ones above '~'. The length is not looked at here; set_production_date
    // checks it first.
    for (char c : text)
        if (c <= ' ' || c > '~') return false;
    return true;
}

void get_usage() {
    std::printf("get cmd: factorycmd get region\n\tfactorycmd get model_id\n");
}

void region_usage() {
    std::printf("set region cmd: factorycmd set region:");
    for (const region_info* row = region_relateds; row->name != nullptr; ++row)
        std::printf("%s, ", row->name);
    std::printf("\n");
}

// Returns 1 so that a caller can print the help and end with that status in one statement.
int set_usage() {
    std::printf(
        "set cmd: factorycmd set region XX (XX is region value)\n\tfactorycmd set model_id 0x30?? (?? is "
        "product_id)\n");
    region_usage();
    return 1;
}

int usage() {
    std::printf("++++get/set private data with this app+++\n");
    get_usage();
    return set_usage();
}

// A value of another form than its item's: nothing is written.
int refused(std::string_view item, std::string_view value) {
    std::printf("%.*s \"%s\" refused, nothing written\n", int(item.size()), item.data(),
                visible(value).c_str());
    return set_usage();
}

// ---- get ---------------------------------------------------------------------------------------------

void print_item(int (*get)(char*, int), int size) {
    // The buffer starts as zeros, so a getter that writes nothing leaves an empty line. The text
    // goes out through fputs because a stored "R7 100%" must not be read as a printf format.
    std::vector<char> buf(size, '\0');
    get(buf.data(), size);
    std::fputs(buf.data(), stdout);
    std::fputs("\n", stdout);
}

int get_item(const words& w) {
    if (w.size() != 2) {
        get_usage();
        return -1;
    }
    const std::string_view item = w[1];
    if (item == "region") {
        char name[64] = {};
        // A failed read and an empty name both count as no region set and are reported as WW.
        if (get_region(name, sizeof name) == 0 && name[0] != '\0')
            std::printf("Current region is %s\n", name);
        else
            std::printf("current region is WW\n");
    } else if (item == "model_id") {
        print_item(modelinfo_get_product_name, 64);
    } else if (item == "tc_new") {
        print_item(dv_get_tc_new, 4);
    } else if (item == "prod_date") {
        print_item(dv_get_production_date, 16);
    } else if (item == "sn") {
        print_item(dv_get_sn, 64);
    } else {
        get_usage();
        return -1;
    }
    return 0;
}

// ---- set ---------------------------------------------------------------------------------------------

int set_region(std::string_view value) {
    const std::string shown = visible(value);
    const region_info* row = factorycmd::find_region(value);
    // An unknown name ends with status 1 before the area is opened. From the open on, the printed
    // text tells the outcome and the status is 0.
    if (row == nullptr) {
        std::printf("%s region is not supported, assign region fail!\n", shown.c_str());
        region_usage();
        return 1;
    }
    std::printf("%s is supported\n", shown.c_str());
    std::printf("region_relateds[i].region:%x, region[0]:%x, region[1]:%x, region[2]:%x, region[3]:%x\n",
                factory::region_code(*row), row->region[0], row->region[1], row->region[2], row->region[3]);
    if (dv_set_open() != 0) {
        std::printf("open dv_private_data mtd error, assign region fail!\n");
        return 0;
    }
    if (dv_set_domain(row->region) == 0)
        std::printf("assign region success! please do factory default to make it work!\n");
    else
        std::printf("dv_private_data open success, assign region fail!\n");
    dv_set_close();
    return 0;
}

// One write between an open and a close of the area; the open's answer is not examined.
template <class Write>
int write_item(Write write) {
    // The callable runs before this function returns, so the setters' lambdas may capture their
    // locals by reference.
    dv_set_open();
    write();
    dv_set_close();
    return 0;
}

int set_mac(std::string_view value) {
    const auto mac = factorycmd::parse_mac(value);
    if (!mac) return refused("mac", value);
    return write_item([&] { return dv_set_mac(mac->data()); });
}

int set_model_id(std::string_view value) {
    const auto id = factorycmd::parse_model_id(value);
    if (!id) return refused("model_id", value);
    return write_item([&] { return dv_set_model_id(id->data()); });
}

int set_magic(std::string_view value) {
    // There is no refused form here: a word other than "on" clears the magic.
    if (value == "on") return write_item([] { return dv_set_remotedvcfgmgrmagic(DV_REMOTEDVCFGMGR_MAGIC); });
    return write_item([] { return dv_clear_remotedvcfgmgmagic(); });
}

int set_tc_new(std::string_view value) {
    const auto tc = factorycmd::parse_tc_new(value);
    if (!tc) {
        std::printf("assign tc fail, only allow 0 or 2\n");
        return 0;
    }
    // The parsed number is turned back into text, so "0" or "2" is stored whatever spelling was
    // accepted.
    const std::string text = std::to_string(*tc);
    write_item([&] { return dv_set_tc_new(text.c_str()); });
    std::printf("assign tc OK\n");
    return 0;
}

int set_production_date(std::string_view value) {
    // Another length ends silently with status 0, while 12 characters with a blank among them are
    // refused with a message and status 1.
    if (value.size() != 12) return 0;
    if (!production_date_form(value)) return refused("prod_date", value);
    // A string_view promises no terminator, and the setter takes a C string.
    const std::string text(value);
    return write_item([&] { return dv_set_production_date(text.c_str()); });
}

int set_item(const words& w) {
    if (w.size() != 3) return set_usage();
    const std::string_view item = w[1], value = w[2];
    if (item == "region") return set_region(value);
    if (item == "mac") return set_mac(value);
    if (item == "magic") return set_magic(value);
    if (item == "model_id") return set_model_id(value);
    if (item == "tc_new") return set_tc_new(value);
    if (item == "prod_date") return set_production_date(value);
    return set_usage();
}

// The words after the first argument that is exactly the tool's name.
words command_words(int argc, char* argv[]) {
    // When no argument matches, first reaches argc and the list stays empty. A full path is not a
    // match: "/usr/sbin/factorycmd", "factorycmd", "get", "sn" gives get and sn. The words are
    // views into argv and own no text.
    int first = 0;
    while (first < argc && std::string_view(argv[first]) != "factorycmd") ++first;
    words w;
    for (int i = first + 1; i < argc; ++i) w.emplace_back(argv[i]);
    return w;
}

}  // namespace

int factorycmd_main(int argc, char* argv[]) {
    const words w = command_words(argc, argv);
    if (w.empty()) return usage();
    if (w[0] == "get") return get_item(w);
    if (w[0] == "set") return set_item(w);
    return usage();
}
