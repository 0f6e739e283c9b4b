/*
 * Exercises the table functions on values in memory, without files or commands. Entry texts go in
 * either through the add calls or straight into the table's vectors, and the results are read from
 * those vectors or from the rendered text. Comparisons are exact and ordered, so a change in the
 * spelling or order of the output shows up here.
 */
#include "platform/napt/napt_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "platform/napt/napt_testing.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using napt::testing::kForward;
// Inner and outer address differ, so this local service needs a DNAT rule with a -d match rather
// than an ACCEPT.
const char* const kRemote = "ls:1:tcp:192.168.1.1:8443-8443:10.0.0.2:8443-8443";
const char* const kTrigger = "1:tcp:192.168.1.10:6000-6000:udp:7000-7010:30";

// The two flags say which parser has to take the text; no row sets both.
struct TextCase {
    const char* what;
    const char* text;
    bool port_map;
    bool trigger;
};

class EntryText : public ::testing::TestWithParam<TextCase> {};

// Both parsers see every text, so one that takes the other's form fails as well.
TEST_P(EntryText, IsTakenOnlyInItsForm) {
    EXPECT_EQ(napt::parse_port_map(GetParam().text).has_value(), GetParam().port_map);
    EXPECT_EQ(napt::parse_trigger(GetParam().text).has_value(), GetParam().trigger);
}

// Apart from the empty text, each refused row has a single thing wrong, so a failure points at the
// check that let it through.
const TextCase kTexts[] = {
    {"forward", kForward, true, false},
    {"forward of any host", "pf:1:TCP:any:80-80:any:8080-8080", true, false},
    {"both protocols", "pf:1:TCP/UDP:192.168.1.10:5000-5000:any:5000-5000", true, false},
    {"upnp", "upnp:1:UDP:192.168.1.20:9000-9000:any:9000-9000", true, false},
    {"local service", kRemote, true, false},
    {"unknown kind", "xx:1:tcp:192.168.1.1:1-1:any:1-1", false, false},
    {"half range", "pf:1:TCP:192.168.1.10:80-:any:8080-8080", false, false},
    {"reversed range", "pf:1:TCP:192.168.1.10:90-80:any:8080-8080", false, false},
    {"shell in the protocol", "pf:1:$(halt):192.168.1.10:80-80:any:8080-8080", false, false},
    {"blank in the address", "pf:1:TCP:192.168.1.10 :80-80:any:8080-8080", false, false},
    {"eighth field", "pf:1:TCP:192.168.1.10:80-80:any:8080-8080:x", false, false},
    {"trigger", kTrigger, false, true},
    {"trigger of any host", "1:tcp:any:6000-6000:udp:7000-7010:30", false, true},
    {"trigger without timeout", "1:tcp:any:6000-6000:udp:7000-7010:", false, false},
    {"empty", "", false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, EntryText, ::testing::ValuesIn(kTexts), sys::testing::case_name());

// Goes round the checks of add_port_map, so the texts given must parse: the listing, the rules and
// flush_private dereference the parse result.
napt::table with_port_maps(std::vector<std::string> texts) {
    return napt::table{std::move(texts), {}};
}

TEST(PortMaps, TheSameTextDeletesAndOnlyOnceIsAdded) {
    napt::table t;
    EXPECT_TRUE(napt::add_port_map(t, kForward));
    EXPECT_FALSE(napt::add_port_map(t, kForward));
    // Only the host differs from the stored entry, and a concrete host has to match exactly.
    EXPECT_FALSE(napt::delete_port_map(t, "pf:1:TCP:192.168.1.11:80-80:any:8080-8080"));
    EXPECT_TRUE(napt::delete_port_map(t, kForward));
    EXPECT_THAT(t.port_maps, IsEmpty());
}

TEST(PortMaps, AForwardDeletedWithHostAnyGoesWhateverItsHost) {
    // The second entry differs from the pattern in its outer port and the third in its kind, so
    // only the first may go.
    napt::table t = with_port_maps(
        {kForward, "pf:1:TCP:192.168.1.11:80-80:any:8081-8081", "ls:1:tcp:192.168.1.10:80-80:any:8080-8080"});
    EXPECT_TRUE(napt::delete_port_map(t, "pf:1:TCP:any:80-80:any:8080-8080"));
    EXPECT_THAT(t.port_maps, ElementsAre("pf:1:TCP:192.168.1.11:80-80:any:8081-8081",
                                         "ls:1:tcp:192.168.1.10:80-80:any:8080-8080"));
}

TEST(PortMaps, EditReplacesTheOldEntryOrChangesNothing) {
    napt::table t = with_port_maps({kRemote});
    const char* moved = "ls:1:tcp:192.168.1.1:8443-8443:10.0.0.9:8443-8443";
    EXPECT_FALSE(napt::edit_port_map(t, moved, "ls:1:tcp:192.168.1.1:8443-8443:10.0.0.3:8443-8443"));
    EXPECT_TRUE(napt::edit_port_map(t, moved, kRemote));
    EXPECT_THAT(t.port_maps, ElementsAre(moved));
    // The new text is already in the table here, but as the edited entry itself, which must not
    // count as a duplicate.
    EXPECT_TRUE(napt::edit_port_map(t, moved, moved));
    EXPECT_THAT(t.port_maps, ElementsAre(moved));
}

TEST(Flushes, ByKindAndByPrivateSubnet) {
    napt::table t = with_port_maps({kForward, kRemote, "pf:1:UDP:192.168.2.5:53-53:any:53-53"});
    t.triggers = {kTrigger, "1:tcp:any:6000-6000:udp:7000-7010:30", "1:tcp:192.168.2.5:1-1:tcp:2-2:5"};
    EXPECT_TRUE(napt::flush_private(t, "192.168.1.77", "255.255.255.0"));
    EXPECT_THAT(t.port_maps, ElementsAre("pf:1:UDP:192.168.2.5:53-53:any:53-53"));
    EXPECT_THAT(t.triggers,
                ElementsAre("1:tcp:any:6000-6000:udp:7000-7010:30", "1:tcp:192.168.2.5:1-1:tcp:2-2:5"));
    // The private flush already took the only "ls" entry, so there is nothing left of that kind
    // and the answer is false.
    EXPECT_FALSE(napt::flush_port_maps(t, "ls"));
    EXPECT_TRUE(napt::flush_port_maps(t, "pf"));
    EXPECT_TRUE(napt::flush_triggers(t));
    EXPECT_EQ(napt::format_table(t), "");
}

TEST(TableFile, KeepsItsEntriesAndDropsLinesOfAnotherForm) {
    napt::table t = with_port_maps({kForward});
    t.triggers = {kTrigger};
    // The added "cpm" line has the right prefix but half a port range, and "junk" has no prefix;
    // neither may disturb the good lines before them.
    const std::string file = napt::format_table(t) + "cpm pf:1:TCP:192.168.1.10:80-80:any:8080-\njunk\n";
    const napt::table back = napt::parse_table(file);
    EXPECT_THAT(back.port_maps, ElementsAre(kForward));
    EXPECT_THAT(back.triggers, ElementsAre(kTrigger));
}

TEST(Listing, OneLinePerPortMapAsUpnpReadsIt) {
    // One kind is numbered 0 and the other 2, and the protocols differ in case to show that the
    // listing prints the word as stored, unlike the rules.
    const napt::table t = with_port_maps({kRemote, "upnp:1:UDP:192.168.1.20:9000-9001:any:9000-9001"});
    EXPECT_EQ(napt::service_listing(t),
              "cpm-0: enable=1 priv=192.168.1.1:8443-8443 pub=10.0.0.2:8443-8443 protocol=tcp\n"
              "cpm-2: enable=1 priv=192.168.1.20:9000-9001 pub=any:9000-9001 protocol=UDP\n");
}

TEST(NatRules, TheEnabledEntriesAsStockRules) {
    // Eight entries give seven rules: "TCP/UDP" gives two, while the disabled entry and the GRE
    // one give none. The ranges cover both a shifted start (1000 to 2000) and an equal one (3000),
    // and the last entry, with the same address on both sides, must become an ACCEPT.
    napt::table t = with_port_maps({
        kForward,
        "pf:1:TCP/UDP:192.168.1.10:5000-5000:any:5000-5000",
        "pf:1:TCP:192.168.1.10:2000-2010:any:1000-1010",
        "pf:1:UDP:192.168.1.10:3000-3010:any:3000-3010",
        "pf:0:TCP:192.168.1.10:22-22:any:2222-2222",
        "pf:1:GRE:192.168.1.10:1-1:any:1-1",
        kRemote,
        "ls:1:tcp:10.0.0.2:8840-8840:10.0.0.2:8840-8840",
    });
    // Only the first trigger yields rules, a MARK and a DNAT; the one for "any" has no host to
    // send to.
    t.triggers = {kTrigger, "1:tcp:any:6000-6000:udp:7000-7010:30"};
    const std::vector<std::string> want = {
        "*nat",
        ":CNAPT_ENTRIES - [0:0]",
        ":CPT_ENTRIES - [0:0]",
        "-A CNAPT_ENTRIES -p tcp --dport 8080:8080 -j DNAT --to-destination 192.168.1.10:80",
        "-A CNAPT_ENTRIES -p tcp --dport 5000:5000 -j DNAT --to-destination 192.168.1.10:5000",
        "-A CNAPT_ENTRIES -p udp --dport 5000:5000 -j DNAT --to-destination 192.168.1.10:5000",
        "-A CNAPT_ENTRIES -p tcp --dport 1000:1010 -j DNAT --to-destination 192.168.1.10:2000-2010/1000",
        "-A CNAPT_ENTRIES -p udp --dport 3000:3010 -j DNAT --to-destination 192.168.1.10:3000-3010",
        "-A CNAPT_ENTRIES -d 10.0.0.2 -p tcp --dport 8443:8443 -j DNAT --to-destination 192.168.1.1:8443",
        "-A CNAPT_ENTRIES -d 10.0.0.2 -p tcp --dport 8840:8840 -j ACCEPT",
        "-A CPT_ENTRIES -p udp --dport 7000:7010 -m recent --name cpt_192.168.1.10_tcp_6000 --rcheck "
        "--seconds 30 -j MARK --set-mark 0x2512",
        "-A CPT_ENTRIES -p udp --dport 7000:7010 -m recent --name cpt_192.168.1.10_tcp_6000 --rcheck "
        "--seconds 30 -j DNAT --to-destination 192.168.1.10",
        "COMMIT",
    };
    std::vector<std::string> got;
    const std::string text = napt::nat_rules(t);
    // Collects only text that ends in a newline, so a missing newline after COMMIT would make the
    // comparison fail.
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        got.push_back(text.substr(start, nl - start));
    EXPECT_THAT(got, ElementsAreArray(want));
}

}  // namespace
