/*
 * Builds tar archives as byte strings, walks them with the reader and compares what it lists, or
 * why it refused, with what is expected. Small helpers make single headers, long names and pax
 * records; a test joins them with + and mostly closes the archive with two zero blocks. A table
 * covers the rules for ends, data, names and refusals, with listings flattened to short strings so
 * that a mismatch reads at a glance. Separate tests cover the size and count limits and the mode
 * bits on the listing itself. The last test alone goes through files and gzip; the others hand the
 * bytes over in memory.
 */
#include "agents/common/tar_members.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "agents/common/updater_testing.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;
using updater::member_kind;
using updater::testing::entry;
using updater::testing::kZeroBlock;
using updater::testing::padded;
using updater::testing::tar_bytes;
using updater::testing::tar_header;

// The second zero block in a row ends the walk and whatever follows it is not looked at; a single
// one is padding. The pieces joined before it therefore must not bring an end of their own.
const std::string kEnd = kZeroBlock + kZeroBlock;

// A member whose header has a field set by hand, its checksum made right again.
std::string with_field(std::string header, size_t offset, std::string_view value) {
    // Only the given bytes are replaced, so a short value leaves the rest of the field as it was.
    // Nothing checks the range: offset plus length has to stay within the string, and within the
    // first 512 bytes for the new checksum to cover it.
    std::memcpy(header.data() + offset, value.data(), value.size());
    // The reader sums the header with the checksum field counted as eight blanks, so the blanks
    // must be in place before the sum is taken.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    // The sum stops at the first block, which lets a whole member such as kFile be passed in with
    // its data behind the header. The cast keeps bytes from 0x80 up positive, as the reader counts
    // them.
    for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(header[i]);
    // Six digits are enough: 512 bytes of 255 sum to 130560, octal 377000. They fill 148 to 153,
    // the NUL goes to 154 and the blank at 155 stays, so the reader finds the number's end before
    // the type at 156.
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    return header;
}

// Gives the long name alone, with no member behind it: the name waits in the walker until the next
// member takes it. The appended NUL counts in the header's size, so a name of 150 bytes is stored
// as 151, and the reader cuts the name at its first NUL.
std::string long_name_blocks(const std::string& name) {
    return tar_bytes({{"././@LongLink", 'L', "", name + '\0'}});
}

// The records go in unchecked, so malformed ones can be passed too. Type 'x' names the next
// member; with 'g' the same records are read past and name nothing.
std::string pax(const std::string& records, char type = 'x') {
    return tar_bytes({{"PaxHeader/x", type, "", records}});
}

// "LEN KEY=VALUE\n", LEN counting its own digits.
std::string record(const std::string& key_value) {
    std::string body = " " + key_value + "\n";
    // The length includes its own digits, so adding a digit can lengthen the number. "path=x" has
    // a body of 8, and 8 + 1 = 9 fits one digit. "path=xy" has a body of 9, and 9 + 1 = 10 needs
    // two, so the next round settles on 9 + 2 = 11 and gives "11 path=xy\n".
    size_t digits = 1;
    while (std::to_string(body.size() + digits).size() != digits) ++digits;
    return std::to_string(body.size() + digits) + body;
}

std::string with_wrong_checksum(std::string header) {
    // The stored checksum is left alone, so it no longer fits the sum. This works only for a
    // header whose name does not begin with 'b' already; kFile's begins with 'a', which puts the
    // sum off by one.
    header[0] = 'b';
    return header;
}

// A listing in short: "name" for a file, "name/" for a folder, "name -> target" for a link,
// "name => target" for a hard link, "name !" for a special file; the reason last when refused.
std::vector<std::string> shown(const updater::tar_listing& listing) {
    // Neither mode nor type appears in the short form, so a change to those goes unnoticed here;
    // the modes have a test of their own.
    std::vector<std::string> out;
    for (const updater::tar_member& m : listing.members) {
        switch (m.kind) {
            case member_kind::file:
                out.push_back(m.name + (m.size > 0 ? " (" + std::to_string(m.size) + ")" : ""));
                break;
            case member_kind::folder:
                out.push_back(m.name.ends_with('/') ? m.name : m.name + "/");
                break;
            case member_kind::link:
                out.push_back(m.name + " -> " + m.link);
                break;
            case member_kind::hard_link:
                out.push_back(m.name + " => " + m.link);
                break;
            case member_kind::special:
                out.push_back(m.name + " !");
                break;
        }
    }
    // Members met before the refusal stay in front of it. A member cut short in its data is among
    // them, since the walker lists it before reading that data.
    if (listing.refused) out.push_back("refused: " + *listing.refused);
    return out;
}

struct WalkCase {
    const char* what;
    std::string tar;
    std::vector<std::string> listing;
};

// The plain TEST(TarWalk, ...) cases further down share only the name: they derive from
// ::testing::Test and have no parameter.
class TarWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(TarWalk, ListsWhatTheBoardsTarUnpacks) {
    EXPECT_EQ(shown(updater::read_tar_members(GetParam().tar)), GetParam().listing);
}

// Takes two blocks: the header, then "hi" filled up to 512 bytes, as the walker reads (2 + 511) /
// 512 = 1 block of data. It has no end blocks, so more members can follow.
const std::string kFile = tar_bytes({{"a", '0', "", "hi"}});
// One member of each kind but a folder, put behind zero blocks: all four must show after a lone
// block and none after two.
const std::string kHidden = tar_bytes({{"fifo", '6'},
                                       {"passwd", '2', "/etc/passwd"},
                                       {"shadow", '1', "../../etc/shadow"},
                                       {"su", '0', "", "#!", 04755}});

// Where a header's size must not be followed, a member "c" comes right behind it: skipping the 512
// bytes a link claims would swallow the header of "c" and lose it from the listing. A waiting long
// name turns a zero block into a header that fails on its magic, while a waiting long link leaves
// it padding. "pre/" is a file of no data: joined_name adds that slash, not the short form. The
// size 77777777777 is octal for 8589934591, above the limit of 4294967296.
INSTANTIATE_TEST_SUITE_P(
    Archives, TarWalk,
    ::testing::Values(
        // Where the walk ends.
        WalkCase{"lone_zero_block_is_padding",
                 kFile + kZeroBlock + kHidden + kEnd,
                 {"a (2)", "fifo !", "passwd -> /etc/passwd", "shadow => ../../etc/shadow", "su (2)"}},
        WalkCase{"two_zero_blocks_end_it", kFile + kEnd + kHidden, {"a (2)"}},
        WalkCase{"end_of_the_data_at_a_header", kFile + kZeroBlock, {"a (2)"}},
        WalkCase{"end_of_the_data_without_padding", kFile, {"a (2)"}},
        WalkCase{"no_data_at_all", "", {"refused: it holds no member"}},
        WalkCase{"a_long_name_and_no_member", long_name_blocks("x"), {"refused: it holds no member"}},
        WalkCase{"lone_zero_block_alone", kZeroBlock, {}},
        WalkCase{"a_long_name_then_the_end",
                 long_name_blocks("x") + kEnd,
                 {"refused: a header is not of the ustar form"}},
        WalkCase{"a_global_header_then_the_end", pax(record("comment=x"), 'g') + kEnd, {}},
        WalkCase{"nameless_header_is_padding_whatever_it_holds",
                 kFile + tar_header("", '2', "/etc/passwd", 0) + tar_bytes({{"c"}}) + kEnd,
                 {"a (2)", "c"}},
        WalkCase{"nameless_header_with_a_size_skips_no_data",
                 kFile + tar_header("", '0', "", 600) + tar_bytes({{"c"}}) + kEnd,
                 {"a (2)", "c"}},
        WalkCase{"prefix_alone_names_a_member",
                 kFile + with_field(tar_header("", '0', "", 0), 345, "pre") + kEnd,
                 {"a (2)", "pre/"}},
        WalkCase{"zero_block_while_a_long_name_waits",
                 long_name_blocks("x") + kZeroBlock + kFile + kEnd,
                 {"refused: a header is not of the ustar form"}},
        // Which members carry data.
        WalkCase{"link_with_a_size_carries_none",
                 tar_header("s", '2', "a", 512) + tar_bytes({{"c"}}) + kEnd,
                 {"s -> a", "c"}},
        WalkCase{"folder_with_a_size_carries_none",
                 tar_header("d/", '5', "", 512) + tar_bytes({{"c"}}) + kEnd,
                 {"d/", "c"}},
        WalkCase{"hard_link_with_a_size_carries_none",
                 kFile + tar_header("b", '1', "a", 512) + tar_bytes({{"c"}}) + kEnd,
                 {"a (2)", "b => a", "c"}},
        WalkCase{"file_of_no_data_naming_a_target_is_a_hard_link",
                 kFile + tar_bytes({{"b", '0', "a"}}) + kEnd,
                 {"a (2)", "b => a"}},
        WalkCase{
            "file_with_data_naming_a_target_is_a_file", tar_bytes({{"b", '0', "a", "xy"}}) + kEnd, {"b (2)"}},
        WalkCase{"type_nul_and_contiguous_are_files",
                 tar_bytes({{"n", '\0', "", "x"}, {"c", '7', "", "y"}}) + kEnd,
                 {"n (1)", "c (1)"}},
        // Names.
        WalkCase{"prefix_and_name", with_field(tar_header("n", '0', "", 0), 345, "p") + kEnd, {"p/n"}},
        WalkCase{
            "prefix_ending_in_a_slash", with_field(tar_header("/n", '0', "", 0), 345, "p/") + kEnd, {"p/n"}},
        WalkCase{"long_name_blocks",
                 long_name_blocks(std::string(150, 'n')) + tar_bytes({{"short"}}) + kEnd,
                 {std::string(150, 'n')}},
        WalkCase{"long_name_to_its_nul",
                 long_name_blocks(std::string("ab\0cd", 5)) + tar_bytes({{"short"}}) + kEnd,
                 {"ab"}},
        WalkCase{"later_long_name_wins",
                 long_name_blocks("one") + long_name_blocks("two") + tar_bytes({{"short"}}) + kEnd,
                 {"two"}},
        WalkCase{"long_link",
                 tar_bytes({{"././@LongLink", 'K', "", "target\0"}, {"l", '2', "x"}}) + kEnd,
                 {"l -> target"}},
        WalkCase{
            "long_name_waits_over_padding_of_its_own_kind",
            tar_bytes({{"././@LongLink", 'K', "", "t\0"}}) + kZeroBlock + tar_bytes({{"l", '2', "x"}}) + kEnd,
            {"l -> t"}},
        WalkCase{"pax_path_and_linkpath",
                 pax(record("path=../evil") + record("linkpath=/etc") + record("mtime=1.5")) +
                     tar_bytes({{"l", '2', "x"}}) + kEnd,
                 {"../evil -> /etc"}},
        WalkCase{"global_pax_names_nothing",
                 pax(record("path=evil"), 'g') + tar_bytes({{"short"}}) + kEnd,
                 {"short"}},
        // Headers the walk stops at.
        WalkCase{"pax_record_of_a_wrong_length",
                 pax("1 path=x\n") + tar_bytes({{"short"}}) + kEnd,
                 {"refused: an extended header does not read"}},
        WalkCase{"pax_record_without_its_newline",
                 pax("9 path=xy") + tar_bytes({{"short"}}) + kEnd,
                 {"refused: an extended header does not read"}},
        WalkCase{"wrong_checksum",
                 with_wrong_checksum(kFile) + kEnd,
                 {"refused: a header's checksum does not match"}},
        WalkCase{"checksum_running_into_the_type",
                 kFile.substr(0, 148) + "00012345" + kFile.substr(156) + kEnd,
                 {"refused: a header's checksum does not match"}},
        WalkCase{"no_ustar_magic",
                 with_field(kFile, 257, std::string(8, '\0')) + kEnd,
                 {"refused: a header is not of the ustar form"}},
        WalkCase{"unknown_type",
                 tar_bytes({{"v", 'V'}, {"c"}}) + kEnd,
                 {"refused: a header of type V is not unpacked here"}},
        WalkCase{"sparse_file",
                 tar_bytes({{"s", 'S'}}) + kEnd,
                 {"refused: a header of type S is not unpacked here"}},
        WalkCase{"time_that_does_not_read",
                 with_field(kFile, 136, "zz") + kEnd,
                 {"refused: a header's number does not read"}},
        WalkCase{"device_number_that_does_not_read",
                 with_field(kFile, 329, "9") + kEnd,
                 {"refused: a header's number does not read"}},
        WalkCase{"size_with_a_sign",
                 with_field(kFile, 124, "+0000000002") + kEnd,
                 {"refused: a header's number does not read"}},
        WalkCase{"size_in_base_256",
                 with_field(kFile, 124, std::string("\x80\0\0\0\0\0\0\0\0\0\0\x02", 12)) + kEnd,
                 {"refused: a header's number does not read"}},
        WalkCase{"size_over_4_gib",
                 with_field(tar_header("big", '0', "", 0), 124, "77777777777") + kEnd,
                 {"refused: member big is too large"}},
        WalkCase{"ends_inside_a_header",
                 kFile + std::string(100, 'x'),
                 {"a (2)", "refused: it ends inside a header"}},
        WalkCase{"ends_inside_a_member",
                 tar_header("a", '0', "", 2000) + padded("x"),
                 {"a (2000)", "refused: it ends inside a member"}}),
    sys::testing::case_name());

// Header data that no path needs is never read in: a long name or pax header that says 300 MiB is
// refused at its header.
struct HugeCase {
    const char* what;
    char type;
};

class HugeHeaders : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeHeaders, AreRefusedWithoutReadingTheirData) {
    std::string huge = with_field(tar_header("././@LongLink", GetParam().type, "", 0), 124, "2260000000");
    // Just 4096 bytes follow, fewer than the header claims. A walker that tried to read the data
    // first would report that it ends inside a header's data, so the reason checked below shows
    // that the size was judged beforehand.
    updater::tar_listing listing = updater::read_tar_members(huge + std::string(4096, 'n'));
    // An archive that is wrongly accepted gives "" here and fails the match instead of throwing.
    // The 8192 is kHeaderDataLimit spelled out and has to change with it.
    EXPECT_THAT(listing.refused.value_or(""), HasSubstr("larger than 8192 bytes"));
    EXPECT_TRUE(listing.members.empty());
}

INSTANTIATE_TEST_SUITE_P(Types, HugeHeaders,
                         ::testing::Values(HugeCase{"long_name_blocks", 'L'}, HugeCase{"long_link", 'K'},
                                           HugeCase{"pax", 'x'}, HugeCase{"global_pax", 'g'}),
                         sys::testing::case_name());

TEST(TarWalk, AHeaderJustWithinTheLimitIsRead) {
    // One byte is left for the NUL that long_name_blocks adds: 8191 + 1 = 8192, exactly the limit,
    // and only a larger size is refused.
    std::string name(updater::kHeaderDataLimit - 1, 'n');
    updater::tar_listing listing =
        updater::read_tar_members(long_name_blocks(name) + tar_bytes({{"short"}}) + kEnd);
    // Stops the test when the list is empty, as the next line reads its first element.
    ASSERT_EQ(listing.members.size(), 1u);
    EXPECT_EQ(listing.members[0].name, name);
}

TEST(TarWalk, AListOfMoreMembersThanAnyPackageHoldsIsRefused) {
    std::string many;
    // The <= makes 20001 headers, one beyond the limit. Their size of 0 lets them follow each
    // other without data, and the repeated name does no harm since members are not merged.
    for (size_t i = 0; i <= updater::kMemberLimit; ++i) many += tar_header("f", '0', "", 0);
    updater::tar_listing listing = updater::read_tar_members(many + kEnd);
    // The limit is checked before a member is added, so the first 20000 stay listed and the next
    // one is the reason for the refusal.
    EXPECT_EQ(listing.members.size(), updater::kMemberLimit);
    EXPECT_EQ(listing.refused, "it holds more than 20000 members");
}

TEST(TarWalk, ModesAreThePermissionBitsOfTheHeader) {
    updater::tar_listing listing = updater::read_tar_members(tar_bytes({{"su", '0', "", "", 04755},
                                                                        {"sg/", '5', "", "", 02775},
                                                                        {"t/", '5', "", "", 01777},
                                                                        {"big", '0', "", "", 0177777}}) +
                                                             kEnd);
    ASSERT_EQ(listing.members.size(), 4u);
    EXPECT_EQ(listing.members[0].mode, 04755u);
    EXPECT_EQ(listing.members[1].mode, 02775u);
    EXPECT_EQ(listing.members[2].mode, 01777u);
    EXPECT_EQ(listing.members[3].mode, 07777u);
}

TEST(PackageMembers, OnlyAGzipdArchiveReads) {
    platform::testing::device dev;
    // The name says gzip but the content is a plain tar. zlib's gzread passes such data through
    // unchanged, so it is the check of the first two bytes, not zlib, that turns this archive
    // away.
    dev.put("/tmp/plain.tar.gz", kFile + kEnd);
    updater::testing::write_gzip("/tmp/p.tar.gz", kFile + kZeroBlock + kHidden + kEnd);
    EXPECT_EQ(updater::read_package_members("/tmp/plain.tar.gz").refused, "it is not a gzip'd archive");
    // A missing file is caught before those bytes are looked at, hence a different reason.
    EXPECT_EQ(updater::read_package_members("/tmp/none.tar.gz").refused, "it cannot be read");
    // The same bytes read through zlib and from memory must give the same listing, so the table's
    // results hold for packages on disk as well.
    EXPECT_EQ(shown(updater::read_package_members("/tmp/p.tar.gz")),
              shown(updater::read_tar_members(kFile + kZeroBlock + kHidden + kEnd)));
}

}  // namespace
