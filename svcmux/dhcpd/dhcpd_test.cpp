/*
 * Checks the files the DHCP server code writes and the commands it runs, on a simulated device.
 * The fixture stores a working router configuration; tests change a few keys, call the functions
 * or the applet, and compare files, recorded commands and console text. The expected configuration
 * is a golden file with its values filled in, so the layout is kept in one place. Lease and
 * reservation files are binary rows of fixed-size udhcpd_lease records, built and read here with
 * the same helpers the server code uses.
 */
#include "svcmux/dhcpd/dhcpd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/applets.h"
#include "svcmux/dhcpd/udhcpd_lease.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

using platform::testing::flag_case;

// Group 1 of a router: 192.168.1.1/24 handing out .100 to .199, WAN 1 in group 1.
class DhcpServer : public ::testing::Test, public platform::testing::device {
  protected:
    // A complete set of values, so that a case which changes one key shows the effect of that key
    // alone. lan_bridge_enable stays unset, which means router mode, and so does
    // dhcp_static_enable, which counts as on when missing.
    DhcpServer()
        : device{{"groupn", "1"},
                 {"wan_num", "1"},
                 {"wan_group", "1"},
                 {"wan_mode", "dhcpc"},
                 {"lan_if", "group1"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"},
                 {"dhcp_server_enable", "1"},
                 {"dhcp_start_ip", "192.168.1.100"},
                 {"dhcp_end_ip", "192.168.1.199"},
                 {"dhcp_leasetime", "30"},
                 {"wan_domain", "home.example"}} {
        sys::mkdir("/var");  // the server's folder, always there on the device
    }

    // The defaults match the fixture: 1800 is its lease time of 30 minutes times 60.
    static Lines conf(const std::string& domain = "home.example", const std::string& lease = "1800") {
        Lines lines =
            sys::testing::golden_lines("svcmux/dhcpd/testdata/udhcpd.conf1", {{"ip", "192.168.1.1"},
                                                                              {"start", "192.168.1.100"},
                                                                              {"end", "192.168.1.199"},
                                                                              {"domain", domain},
                                                                              {"lease", lease}});
        // Filling in an empty domain leaves a line with no value, whereas conf_text drops the
        // whole line, so it is removed here as well.
        if (domain.empty()) std::erase(lines, "option\tdomain\t");
        return lines;
    }

    // Builds the arguments as a program receives them: the applet's name first and a closing null
    // pointer that argc does not count. An empty list therefore gives argc 1, the case of a
    // missing action.
    int rc_dhcpd(std::vector<const char*> args) {
        std::vector<char*> argv = {const_cast<char*>("rc_dhcpd")};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        return dhcpd_main(static_cast<int>(argv.size() - 1), argv.data());
    }

    // One lease record as raw bytes, without a host name. The MAC must be a valid one, since the
    // optional is dereferenced directly.
    static std::string record(const char* address, const char* mac = "02:1a:b0:00:00:01") {
        auto lease = dhcpd::reservation_record("", address, mac);
        auto bytes = dhcpd::lease_bytes(*lease);
        return std::string(bytes.data(), bytes.size());
    }
};

TEST_F(DhcpServer, ConfigurationFileOfGroup1) {
    EXPECT_EQ(create_dhcp_server_cfg(1), 0);
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf()));
    // Creating the files neither stops nor starts a server, so no command may appear.
    EXPECT_THAT(runner.commands, IsEmpty());
}

TEST_F(DhcpServer, AnEmptyDomainLeavesItsLineOut) {
    set_cfg("wan_domain", "");
    create_dhcp_server_cfg(1);
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf("")));
}

TEST_F(DhcpServer, TheDomainComesFromTheGroupsWan) {
    // The two WANs swap groups: WAN 1 moves to group 2 and WAN 2 to group 1. Group 1 must then get
    // wan_domain2, which shows that the domain is looked up by the WAN's number and not by the
    // group's.
    set_cfg("wan_num", "2");
    set_cfg("wan_group", "2");
    set_cfg("wan_group2", "1");
    set_cfg("wan_domain2", "second.example");
    create_dhcp_server_cfg(1);
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf("second.example")));
}

struct LeaseCase {
    const char* what;
    const char* minutes;
    const char* seconds;
};

class LeaseTime : public DhcpServer, public ::testing::WithParamInterface<LeaseCase> {};

// A positive number of minutes is multiplied by 60; zero, negative, empty or non-numeric text
// gives 86400, one day. The largest case, 2147483647 * 60 = 128849018820, fits only because the
// product is a long long.
TEST_P(LeaseTime, IsWrittenInSeconds) {
    set_cfg("dhcp_leasetime", GetParam().minutes);
    create_dhcp_server_cfg(1);
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf("home.example", GetParam().seconds)));
}

INSTANTIATE_TEST_SUITE_P(
    Minutes, LeaseTime,
    ::testing::Values(LeaseCase{"thirty minutes", "30", "1800"}, LeaseCase{"zero", "0", "86400"},
                      LeaseCase{"empty", "", "86400"}, LeaseCase{"negative", "-5", "86400"},
                      LeaseCase{"a word", "soon", "86400"},
                      // Beyond what 32 bits hold in seconds: no overflow into a negative time.
                      LeaseCase{"largest", "2147483647", "128849018820"}),
    sys::testing::case_name());

// Values that would split a line or start another setting in the server's file.
struct HostileCase {
    const char* what;
    const char* key;
    const char* value;
};

class HostileValue : public DhcpServer, public ::testing::WithParamInterface<HostileCase> {};

// The two entry points report the same refusal differently: create returns -1, while start logs it
// and returns 0.
TEST_P(HostileValue, RefusesTheWholeFileAndStartsNoServer) {
    // The old content must survive: read_settings gives nothing, so write_server_files returns
    // before it replaces the file.
    put("/etc/udhcpd.conf1", "stale\n");
    set_cfg(GetParam().key, GetParam().value);
    EXPECT_EQ(create_dhcp_server_cfg(1), -1);
    EXPECT_EQ(file("/etc/udhcpd.conf1"), "stale\n");

    // A server run on the file that is there would serve a stale configuration.
    EXPECT_EQ(start_dhcp_server(1), 0);
    // The stop is the first step of a start, so the old server ends although no new one follows
    // it. Neither the link nor the server command may be recorded.
    EXPECT_THAT(runner.commands, ElementsAreArray({"killall udhcpd_1"}));
    EXPECT_THAT(console.take(), HasSubstr(std::string(GetParam().key) + " \""));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostileValue,
    ::testing::Values(HostileCase{"address with a second line", "lan_ipaddr",
                                  "192.168.1.1\nstart\t\t10.0.0.1"},
                      HostileCase{"address with a blank", "lan_ipaddr", "192.168.1.1 10.0.0.1"},
                      HostileCase{"empty address", "lan_ipaddr", ""},
                      HostileCase{"pool start not an address", "dhcp_start_ip", "192.168.1.100;reboot"},
                      HostileCase{"pool end out of range", "dhcp_end_ip", "192.168.1.300"},
                      HostileCase{"interface with a line", "lan_if", "group1\noption\tdns\t6.6.6.6"},
                      HostileCase{"mask with holes", "lan_netmask", "255.0.255.0"}),
    sys::testing::case_name());

// Unlike the required settings, a refused domain costs only its own line, and the rest of the file
// is still written.
TEST_F(DhcpServer, AHostileDomainIsLeftOut) {
    set_cfg("wan_domain", "home.example\noption\trouter\t6.6.6.6");
    EXPECT_EQ(create_dhcp_server_cfg(1), 0);
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf("")));
    // The newline and the tabs come out as question marks, so a stored value cannot break the
    // console message into several lines.
    EXPECT_THAT(console.take(), HasSubstr("domain \"home.example?option?router?6.6.6.6\" refused"));
}

TEST_F(DhcpServer, StartRunsTheServerUnderTheGroupsName) {
    EXPECT_EQ(start_dhcp_server(1), 0);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(sys::testing::golden_lines("svcmux/dhcpd/testdata/start_group1.txt")));
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf()));
    // No lease file was put there beforehand: the lease check creates it before the server is
    // launched.
    EXPECT_TRUE(exists("/var/udhcpd.leases"));
}

struct NoServerCase {
    const char* what;
    // A list of pairs, because repeater mode takes two keys to switch on.
    std::vector<std::pair<const char*, const char*>> config;
};

class NoServer : public DhcpServer, public ::testing::WithParamInterface<NoServerCase> {};

// These cases return after the stop but before write_server_files, so not even a configuration
// file appears.
TEST_P(NoServer, StartOnlyStopsTheOldOne) {
    for (const auto& [key, value] : GetParam().config) set_cfg(key, value);
    EXPECT_EQ(start_dhcp_server(1), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray({"killall udhcpd_1"}));
    EXPECT_FALSE(exists("/etc/udhcpd.conf1"));
}

// The enable flag is compared as a whole text, so "2", "10", " 1" and "t" count as off, just like
// "0" or a missing value. The bridged WAN is recognised by the first letter of its mode, and only
// while lan_bridge_enable is off.
INSTANTIATE_TEST_SUITE_P(Modes, NoServer,
                         ::testing::Values(NoServerCase{"server disabled", {{"dhcp_server_enable", "0"}}},
                                           NoServerCase{"server key missing", {{"dhcp_server_enable", ""}}},
                                           NoServerCase{"server two", {{"dhcp_server_enable", "2"}}},
                                           NoServerCase{"server ten", {{"dhcp_server_enable", "10"}}},
                                           NoServerCase{"server blank one", {{"dhcp_server_enable", " 1"}}},
                                           NoServerCase{"server t", {{"dhcp_server_enable", "t"}}},
                                           NoServerCase{"wds repeater",
                                                        {{"wifi_wds", "1"}, {"wifi_wds_apmode", "repeater"}}},
                                           NoServerCase{"bridged wan", {{"wan_mode", "bridge"}}}),
                         sys::testing::case_name());

TEST_F(DhcpServer, GroupZeroOrLessIsRefused) {
    // Group numbers begin at 1. The check stands before the killall, so a bad number never reaches
    // a command line.
    EXPECT_EQ(start_dhcp_server(0), -1);
    EXPECT_EQ(stop_dhcp_server(-1), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
}

// Kept as the applet has always been: every action acts on group 1, whatever the argument.
TEST_F(DhcpServer, EveryActionActsOnGroup1) {
    EXPECT_EQ(rc_dhcpd({"stop", "2"}), 0);
    EXPECT_THAT(runner.commands, ElementsAreArray({"killall udhcpd_1"}));
}

TEST_F(DhcpServer, ApplietActions) {
    EXPECT_EQ(rc_dhcpd({"restart"}), 0);
    // restart stops the server itself and start_dhcp_server stops it again, so this killall comes
    // on top of the one in the start sequence.
    Lines expected = {"killall udhcpd_1"};
    for (const auto& line : sys::testing::golden_lines("svcmux/dhcpd/testdata/start_group1.txt"))
        expected.push_back(line);
    EXPECT_THAT(runner.commands, ElementsAreArray(expected));

    // Recorded commands pile up across calls, so they are dropped before create is shown to run
    // none.
    runner.commands.clear();
    EXPECT_EQ(rc_dhcpd({"create", "3"}), 0);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(file_lines("/etc/udhcpd.conf1"), ElementsAreArray(conf()));

    ::testing::internal::CaptureStdout();
    // An unknown word goes through run_action with the silent no_usage and the result is 0, unlike
    // the missing action below, where dhcpd_main prints the usage itself and returns -1.
    EXPECT_EQ(rc_dhcpd({"bogus"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(rc_dhcpd({}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "dhcpd [start|stop|restart|create] [group_id]\n");
}

// No lan_ipaddr2, pool or mask for group 2 is stored, so the server can start only from the
// un-indexed keys. The enable flag is still read for group 2, hence dhcp_server_enable2. The
// expected text is that of group 1, because bridge mode writes group id 1 even into udhcpd.conf2.
TEST_F(DhcpServer, AClientBridgeStartServesTheUnindexedKeysAndForgetsTheLeases) {
    set_cfg("lan_bridge_enable", "1");
    set_cfg("dhcp_server_enable2", "1");
    set_cfg("wan_num", "2");
    set_cfg("wan_domain2", "second.example");
    // This address lies inside the subnet, so the lease check alone would keep it. The empty file
    // therefore shows that the start removed it first and the check then created a new one.
    put("/var/udhcpd.leases", record("192.168.1.120"));
    EXPECT_EQ(start_dhcp_server(2), 0);
    EXPECT_EQ(file("/var/udhcpd.leases"), "");
    // Group 2 is tied to WAN 2 in this mode, and the domain is its WAN's.
    EXPECT_THAT(file_lines("/etc/udhcpd.conf2"), ElementsAreArray(conf("second.example")));
    EXPECT_THAT(runner.commands,
                ElementsAreArray({"killall udhcpd_2", "/bin/ln -sf /usr/sbin/udhcpd /var/udhcpd_2",
                                  "/var/udhcpd_2 /etc/udhcpd.conf2 &"}));
}

class BridgeFlag : public DhcpServer, public ::testing::WithParamInterface<flag_case> {};

// AP-client bridge mode is `lan_bridge_enable` "1" as a whole: only then does a start forget the leases.
TEST_P(BridgeFlag, OnlyTheWholeText1ForgetsTheLeases) {
    set_cfg("lan_bridge_enable", GetParam().value);
    put("/var/udhcpd.leases", record("192.168.1.120"));
    EXPECT_EQ(start_dhcp_server(1), 0);
    // The lease belongs to the group's subnet, so in router mode it passes the lease check and
    // stays byte for byte.
    EXPECT_EQ(file("/var/udhcpd.leases"), GetParam().on ? "" : record("192.168.1.120"));
}

const flag_case kBridgeFlags[] = {
    {"one", "1", true},         {"zero", "0", false}, {"ten", "10", false},
    {"blank_one", " 1", false}, {"t", "t", false},
};
INSTANTIATE_TEST_SUITE_P(Values, BridgeFlag, ::testing::ValuesIn(kBridgeFlags), sys::testing::case_name());

struct LeaseFileCase {
    const char* what;
    std::vector<const char*> leases;  // addresses of the records, in file order
    bool kept;
};

class LeaseCheck : public DhcpServer, public ::testing::WithParamInterface<LeaseFileCase> {};

TEST_P(LeaseCheck, EmptiesTheFileByItsFirstRecord) {
    std::string leases;
    for (const char* address : GetParam().leases) leases += record(address);
    put("/var/udhcpd.leases", leases);
    create_dhcp_server_cfg(1);
    EXPECT_EQ(file("/var/udhcpd.leases"), GetParam().kept ? leases : "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LeaseCheck,
    ::testing::Values(LeaseFileCase{"first in the subnet", {"192.168.1.120", "10.0.0.5"}, true},
                      LeaseFileCase{"first elsewhere", {"192.168.2.120", "192.168.1.121"}, false},
                      LeaseFileCase{"first without an address", {"0.0.0.0", "10.0.0.5"}, true},
                      LeaseFileCase{"empty", {}, true}),
    sys::testing::case_name());

// Five bytes are less than one record. They yield no leased address, so the check has nothing to
// compare and leaves the file alone.
TEST_F(DhcpServer, AShortLeaseFileIsKept) {
    put("/var/udhcpd.leases", "short");
    create_dhcp_server_cfg(1);
    EXPECT_EQ(file("/var/udhcpd.leases"), "short");
}

TEST_F(DhcpServer, AMissingLeaseFileIsCreatedEmpty) {
    // Opening with "r+" does not create a missing file, so the lease check writes an empty one in
    // that branch.
    create_dhcp_server_cfg(1);
    EXPECT_TRUE(exists("/var/udhcpd.leases"));
    EXPECT_EQ(file("/var/udhcpd.leases"), "");
}

// Joins records in the form of the stored list: \x02 stands between the fields of a record, and
// \x01 closes each record, the last one included.
std::string reserved_list(std::vector<std::vector<std::string>> records) {
    std::string list;
    for (const auto& fields : records) {
        for (size_t i = 0; i < fields.size(); ++i) list += (i ? "\x02" : "") + fields[i];
        list += "\x01";
    }
    return list;
}

TEST_F(DhcpServer, ReservationFileHoldsOneRecordPerParsedReservation) {
    // The fields are name, address and MAC, in that order. One MAC has letters that are not hex
    // and one has only three bytes; both must be dropped without losing the records after them.
    set_cfg("dhcp_reserved", reserved_list({{"printer", "192.168.1.50", "02:1a:b0:00:00:02"},
                                            {"bad mac", "192.168.1.51", "02:1a:zz:00:00:02"},
                                            {"short mac", "192.168.1.52", "02:1a:b0"},
                                            {"nas", "192.168.1.53", "021AB0000003"}}));
    create_dhcp_server_cfg(1);
    std::string text = file("/etc/udhcpd.reserved_info1");
    // Four reservations give two records with no gap between them. The check is fatal because the
    // slices below rely on this size.
    ASSERT_EQ(text.size(), 2 * sizeof(udhcpd_lease));
    auto first = dhcpd::lease_from_bytes(std::string_view(text).substr(0, sizeof(udhcpd_lease)));
    auto second = dhcpd::lease_from_bytes(std::string_view(text).substr(sizeof(udhcpd_lease)));
    EXPECT_STREQ(first.hostname, "printer");
    EXPECT_EQ(dhcpd::lease_address(first), "192.168.1.50");
    EXPECT_STREQ(second.hostname, "nas");
    // The MAC was stored as 021AB0000003: digits without colons are accepted too, and lease_mac
    // prints them in lower case with colons.
    EXPECT_EQ(dhcpd::lease_mac(second), "02:1a:b0:00:00:03");
    std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("reservation MAC \"02:1a:zz:00:00:02\" refused"));
    EXPECT_THAT(out, HasSubstr("reservation MAC \"02:1a:b0\" refused"));
}

// Enabled with nothing reserved still leaves a file, of zero length, whereas switching
// reservations off removes it.
TEST_F(DhcpServer, ReservationsEnabledWithAnEmptyListGiveAnEmptyFile) {
    set_cfg("dhcp_static_enable", "1");
    create_dhcp_server_cfg(1);
    EXPECT_TRUE(exists("/etc/udhcpd.reserved_info1"));
    EXPECT_EQ(file("/etc/udhcpd.reserved_info1"), "");
}

TEST_F(DhcpServer, ReservationsDisabledRemoveTheFile) {
    put("/etc/udhcpd.reserved_info1", record("192.168.1.50"));
    // The switch outranks the list: with "0" the file is removed before dhcp_reserved is read, so
    // the valid entry below has no effect.
    set_cfg("dhcp_static_enable", "0");
    set_cfg("dhcp_reserved", reserved_list({{"printer", "192.168.1.50", "02:1a:b0:00:00:02"}}));
    EXPECT_EQ(create_dhcp_server_cfg(1), 0);
    EXPECT_FALSE(exists("/etc/udhcpd.reserved_info1"));
}

}  // namespace
