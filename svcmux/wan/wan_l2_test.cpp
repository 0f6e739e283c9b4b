/*
 * Runs start_L2 and stop_L2 on a simulated device and judges them by the commands handed to the
 * runner, the keys left in the runtime store and the text on the console. A test sets
 * configuration keys, start_wan reads them into a record and starts it, and the stop tests read a
 * second record from the runtime store, so a stop sees what a start or the test itself recorded
 * there. Command lists are compared whole and in order, so an extra, missing or moved command
 * fails the test. The last tests leave layer 2 and check the comma-separated WAN id lists on a
 * device of their own.
 */
#include "svcmux/wan/wan_l2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/testing/device.h"
#include "svcmux/wan/wan_lists.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Commands = std::vector<std::string>;

namespace {

// Deriving from the device puts set_cfg, set_rt, runner and console directly in reach of the test
// bodies. googletest builds a new fixture object for each test, so a test must set up all it
// relies on beyond SetUp.
class WanLayer2 : public ::testing::Test, public platform::testing::device {
  protected:
    // The baseline is WAN 1 enabled on Ethernet with DHCP; a test overrides just the keys it is
    // about. WAN 1's keys carry no number, while those of WAN 2 and 3 end in it, as in
    // `wan_mode2`.
    void SetUp() override {
        set_cfg("wan_wanAcType", "Ethernet");
        set_cfg("wan_mode", "dhcpc");
        set_cfg("wan_enable", "1");
    }

    // The 0 reads the record from the configuration; the stop tests pass 1 to read it from the
    // runtime store. A failed read is reported without ending the test, and the record is still
    // returned.
    wanParams config_record(int n) {
        wanParams wpar;
        wpar.idWan = n;
        EXPECT_EQ(read_wanParams(wpar, 0), 0);
        return wpar;
    }

    // The record is gone when this returns, so a test sees a start through its result, the
    // commands, the store and the console.
    int start_wan(int n) {
        wanParams wpar = config_record(n);
        return start_L2(wpar);
    }

    // Keeps a key that was never written apart from one holding an empty string. The failed
    // tagging start needs both: `wan_l2if_` must be empty and `wan_actype_` absent.
    std::string runtime(const char* name, int n) const {
        return has_rt("wan", name, n) ? rt("wan", name, n) : "<absent>";
    }
};

// The plain path: no MAC means no down and hw ether, and an MTU that is not set ends at the floor
// of 616. The blank at the end of the last command is part of the compared text.
TEST_F(WanLayer2, EthernetWanPortWithoutTagsMacOrMtu) {
    EXPECT_EQ(start_wan(1), 1);
    EXPECT_THAT(runner.commands,
                ElementsAre("/sbin/ifconfig eth3 up", "/sbin/ifconfig eth3 mtu 616", "ifconfig eth3 up "));
    EXPECT_EQ(runtime("wan_l2if_", 1), "eth3");
    EXPECT_EQ(runtime("wan_actype_", 1), "Ethernet");
    EXPECT_EQ(runtime("wan_vlan_enable_", 1), "0");
    // Taken once and kept, because two checks read the same text.
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("entering <wan 1> Ethernet \n"));
    EXPECT_THAT(out, HasSubstr("L3IfName: eth3\n"));
}

// One MTU setting and the single command it must lead to; `mode` is there because PPPoE treats the
// key differently.
struct mtu_case {
    const char* what;
    const char* mode;
    const char* mtu;
    const char* command;
};

class WanPortMtu : public WanLayer2, public ::testing::WithParamInterface<mtu_case> {};

// The MTU command belongs between the port's first up and the closing up on the layer 3 interface,
// whatever the value was.
TEST_P(WanPortMtu, MtuCommand) {
    set_cfg("wan_mode", GetParam().mode);
    set_cfg("wan_mtu", GetParam().mtu);
    EXPECT_EQ(start_wan(1), 1);
    EXPECT_THAT(runner.commands,
                ElementsAre("/sbin/ifconfig eth3 up", GetParam().command, "ifconfig eth3 up "));
}

// A value below 616 or without a leading number becomes 616: "615", "" and "abc" all do. Otherwise
// the leading number counts, after any blanks, so "1480;reboot" gives 1480 and the rest is
// dropped. PPPoE gives 1500 even with 1492 configured.
const mtu_case kMtuCases[] = {
    {"below the floor", "dhcpc", "615", "/sbin/ifconfig eth3 mtu 616"},
    {"empty", "dhcpc", "", "/sbin/ifconfig eth3 mtu 616"},
    {"not a number", "dhcpc", "abc", "/sbin/ifconfig eth3 mtu 616"},
    {"the floor", "dhcpc", "616", "/sbin/ifconfig eth3 mtu 616"},
    {"dhcp 1492", "dhcpc", "1492", "/sbin/ifconfig eth3 mtu 1492"},
    {"static 1400", "ip", "1400", "/sbin/ifconfig eth3 mtu 1400"},
    {"pppoe ignores the key", "pppoe", "1492", "/sbin/ifconfig eth3 mtu 1500"},
    {"text after the number never reaches the shell", "dhcpc", "1480;reboot", "/sbin/ifconfig eth3 mtu 1480"},
    {"leading blanks", "dhcpc", " 1400", "/sbin/ifconfig eth3 mtu 1400"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanPortMtu, ::testing::ValuesIn(kMtuCases), sys::testing::case_name());

// `mac_commands` holds just the clone's own commands, empty where none may run; `console` is a
// part of the output, not the whole.
struct mac_case {
    const char* what;
    const char* macaddr;
    const char* def_mac;
    Commands mac_commands;
    const char* console;
};

class WanPortMac : public WanLayer2, public ::testing::WithParamInterface<mac_case> {};

// The clone sits between the port's first up and the MTU command. A refused MAC does not fail the
// start: the result is still 1 and the other three commands still run.
TEST_P(WanPortMac, MacClone) {
    set_cfg("wan_mtu", "1500");
    set_cfg("wan_macaddr", GetParam().macaddr);
    set_cfg("wan_def_mac", GetParam().def_mac);
    EXPECT_EQ(start_wan(1), 1);
    Commands expected = {"/sbin/ifconfig eth3 up"};
    expected.insert(expected.end(), GetParam().mac_commands.begin(), GetParam().mac_commands.end());
    expected.push_back("/sbin/ifconfig eth3 mtu 1500");
    expected.push_back("ifconfig eth3 up ");
    EXPECT_THAT(runner.commands, ElementsAreArray(expected));
    EXPECT_THAT(console.take(), HasSubstr(GetParam().console));
}

// The interface goes down before the address changes and comes up after it. The blank after the
// address must stay; the DSL test's line for atm0 has none.
const Commands kCloneOf11 = {"/sbin/ifconfig eth3 down", "/sbin/ifconfig eth3 hw ether 02:00:00:00:00:11 ",
                             "/sbin/ifconfig eth3 up"};
const Commands kCloneOf22 = {"/sbin/ifconfig eth3 down", "/sbin/ifconfig eth3 hw ether 02:00:00:00:00:22 ",
                             "/sbin/ifconfig eth3 up"};

// The default MAC is used only when the configured one is empty. A refused one does not fall back
// to it: the "shell text" case has a valid default ending in 22 and still expects no clone. In the
// refusal message a newline shows as '?', which keeps the message on one line.
const mac_case kMacCases[] = {
    {"neither key", "", "", {}, "L3IfName: eth3"},
    {"the configured MAC wins", "02:00:00:00:00:11", "02:00:00:00:00:22", kCloneOf11, "L3IfName: eth3"},
    {"the default MAC without a configured one", "", "02:00:00:00:00:22", kCloneOf22, "L3IfName: eth3"},
    {"upper case printed in lower case",
     "02:00:00:00:00:AB",
     "",
     {"/sbin/ifconfig eth3 down", "/sbin/ifconfig eth3 hw ether 02:00:00:00:00:ab ",
      "/sbin/ifconfig eth3 up"},
     "L3IfName: eth3"},
    {"shell text refused",
     "02:00:00:00:00:11;reboot",
     "02:00:00:00:00:22",
     {},
     "MAC address \"02:00:00:00:00:11;reboot\" refused"},
    {"a newline refused",
     "02:00:00:00:00:11\nreboot",
     "",
     {},
     "MAC address \"02:00:00:00:00:11?reboot\" refused"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanPortMac, ::testing::ValuesIn(kMacCases), sys::testing::case_name());

// Eight commands, one for each priority from 0 to 7, all mapped to the group's single value: for
// eth3.20 and 5 they run from "eth3.20 0 5" to "eth3.20 7 5".
Commands egress_maps(const char* ifname, int pri) {
    Commands maps;
    for (int p = 0; p <= 7; ++p)
        maps.push_back("/usr/sbin/vconfig set_egress_map " + std::string(ifname) + " " + std::to_string(p) +
                       " " + std::to_string(pri));
    return maps;
}

// Joins the lists in the order given, so that fixed commands and generated maps can be written as
// one expected sequence.
Commands concat(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `tag_commands` starts after the port's own two ups. `l2if` is both the name expected in the
// store and the one in the closing MTU and up commands.
struct tag_case {
    const char* what;
    const char* groups;
    const char* hidden_intranet;
    Commands tag_commands;
    const char* l2if;
};

class WanPortTagGroups : public WanLayer2, public ::testing::WithParamInterface<tag_case> {};

// The second up, with the /usr/sbin path, comes from the tagging: the start without tags has no
// such line. After the groups, MTU and up go to the interface chosen for layer 3, for example
// eth3.11, not to eth3 itself.
TEST_P(WanPortTagGroups, InterfacesAndTheNameForLayer3) {
    set_cfg("wan_mtu", "1500");
    set_cfg("vlan_bridge_enable", "1");
    set_cfg("vlan_enable", "1");
    set_cfg("vlan_tag_group", GetParam().groups);
    set_cfg("vlan_intranet_hidden", GetParam().hidden_intranet);
    EXPECT_EQ(start_wan(1), 1);
    const std::string l2if = GetParam().l2if;
    EXPECT_THAT(
        runner.commands,
        ElementsAreArray(concat({{"/sbin/ifconfig eth3 up", "/usr/sbin/ifconfig eth3 up"},
                                 GetParam().tag_commands,
                                 {"/sbin/ifconfig " + l2if + " mtu 1500", "ifconfig " + l2if + " up "}})));
    EXPECT_EQ(runtime("wan_l2if_", 1), l2if);
}

// Groups are separated by the byte 1 and their fields by colons. In these cases the second field
// is 1 for Internet, 2 for Intranet and 0 for bridged; the fourth is the VLAN id and the fifth the
// priority. Id 0 uses eth3 itself without vconfig, while id 20 makes eth3.20. Each literal ends
// right after \x01 because a hex escape takes in every hex digit that follows, and the next group
// starts with one.
const tag_case kTagCases[] = {
    {"untagged Internet and a tagged Intranet group",
     "1:1:Internet:0:0:00000000\x01"
     "1:2:iptv:20:5:00010000",
     "0",
     concat({{"/usr/sbin/ifconfig eth3 up", "/usr/sbin/vconfig add eth3 20", "/usr/sbin/ifconfig eth3.20 up"},
             egress_maps("eth3.20", 5)}),
     "eth3"},
    {"a hidden Intranet group is skipped",
     "1:1:Internet:0:0:00000000\x01"
     "1:2:iptv:20:5:00010000",
     "1",
     {"/usr/sbin/ifconfig eth3 up"},
     "eth3"},
    {"the later of two Internet groups",
     "1:1:a:10:0:00000000\x01"
     "0:1:b:11:3:00000000",
     "0",
     concat({{"/usr/sbin/vconfig add eth3 10", "/usr/sbin/ifconfig eth3.10 up"},
             egress_maps("eth3.10", 0),
             {"/usr/sbin/vconfig add eth3 11", "/usr/sbin/ifconfig eth3.11 up"},
             egress_maps("eth3.11", 3)}),
     "eth3.11"},
    {"bridged groups are skipped",
     "1:0:lan:30:1:00000000\x01"
     "1:1:Internet:40:2:00000000",
     "0",
     concat({{"/usr/sbin/vconfig add eth3 40", "/usr/sbin/ifconfig eth3.40 up"}, egress_maps("eth3.40", 2)}),
     "eth3.40"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanPortTagGroups, ::testing::ValuesIn(kTagCases), sys::testing::case_name());

TEST_F(WanLayer2, TaggingWithoutAnInternetGroupFailsBeforeAnyCommandOnAnEmptyName) {
    // A valid MAC is configured so that clone commands would show up in the list if the start went
    // on after the groups.
    set_cfg("wan_macaddr", "02:00:00:00:00:11");
    set_cfg("vlan_bridge_enable", "1");
    set_cfg("vlan_enable", "1");
    set_cfg("vlan_tag_group", "1:2:iptv:20:5:00010000");
    set_rt("wan", "wan_l2if_", 1, "eth3.11");  // from a start with an Internet group
    EXPECT_EQ(start_wan(1), -1);
    EXPECT_THAT(runner.commands,
                ElementsAreArray(concat({{"/sbin/ifconfig eth3 up", "/usr/sbin/ifconfig eth3 up",
                                          "/usr/sbin/vconfig add eth3 20", "/usr/sbin/ifconfig eth3.20 up"},
                                         egress_maps("eth3.20", 5)})));
    // The old name must be overwritten with an empty one, not just left alone, while the access
    // type is not recorded at all.
    EXPECT_EQ(runtime("wan_l2if_", 1), "") << "layer 3 would start on the earlier name";
    EXPECT_EQ(runtime("wan_actype_", 1), "<absent>");
    EXPECT_THAT(console.take(), HasSubstr("no Internet group is configured"));
}

// One record is changed step by step, so the link stays disabled for the later calls too. The
// empty access type is still reported as invalid, and the empty command list covers all three
// starts.
TEST_F(WanLayer2, DisabledLinkAndUnknownAccessTypes) {
    wanParams wpar = config_record(1);
    wpar.link_enable = "0";
    EXPECT_EQ(start_L2(wpar), -1);
    EXPECT_THAT(console.take(), HasSubstr("ethernet is disable\n"));
    wpar.wanAcType = "";
    EXPECT_EQ(start_L2(wpar), -1);
    EXPECT_THAT(console.take(), HasSubstr("invalid accesstype"));
    wpar.wanAcType = "USB";
    EXPECT_EQ(start_L2(wpar), -1);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_EQ(runtime("wan_actype_", 1), "<absent>");
}

// Without `linkup_` the start fails but leaves `dsl_init_` at 1, so the following dsl_check_init
// finds the initialisation under way and returns 0. dsl_deinit sets both keys to "0" instead of
// removing them.
TEST_F(WanLayer2, DslLineNotReadyStartsItsInitialisationAndRecordsNothing) {
    set_cfg("wan_wanAcType", "DSL");
    EXPECT_EQ(start_wan(1), -1);
    EXPECT_EQ(runtime("wan_actype_", 1), "<absent>");
    EXPECT_EQ(runtime("dsl_init_", 1), "1");
    const std::string out = console.take();
    EXPECT_THAT(out, HasSubstr("dsl is not ready !\n"));
    EXPECT_EQ(dsl_check_init(), 0);
    EXPECT_THAT(console.take(), HasSubstr("dsl already init\n"));
    dsl_deinit();
    EXPECT_EQ(runtime("dsl_init_", 1), "0");
    EXPECT_EQ(runtime("linkup_", 1), "0");
}

TEST_F(WanLayer2, DslWan2SharingWan1sPvcUsesItsVlanInterface) {
    set_cfg("wan_wanAcType2", "DSL");
    set_cfg("wan_mode2", "pppoe");
    // Line readiness is kept under index 1 whichever WAN starts, so this key also lets WAN 2
    // through.
    set_rt("wan", "linkup_", 1, "1");
    EXPECT_EQ(start_wan(2), 1);
    EXPECT_THAT(runner.commands, ElementsAre("ifconfig atm0.2 up "));
    EXPECT_EQ(runtime("wan_l2if_", 2), "atm0.2");
    EXPECT_EQ(runtime("wan_l2if_real_", 2), "atm0.2");
    EXPECT_EQ(runtime("wan_actype_", 2), "DSL");
    // The list belongs to the interface: its name is part of the key, the index is 1, and the
    // value holds the ids of the WANs using it, here "2".
    EXPECT_EQ(rt("wan", "wan_l2if_ins_atm0.2_", 1), "2");
    EXPECT_THAT(console.take(), HasSubstr("create vlan ID/pri/bri -1 -1 0\n"));
}

// The MAC clone acts on the base device atm0, while the up and the records use atm0.1. The PVC's
// key is built from both numbers: VPI 8 is in the name and VCI 35 is the index.
TEST_F(WanLayer2, DslWan1OwnPvcRecordsItAndTheStopThatEmptiesTheListClearsIt) {
    set_cfg("wan_wanAcType", "DSL");
    set_cfg("wan_mode", "pppoa");
    set_cfg("wan_vpi", "8");
    set_cfg("wan_vci", "35");
    set_cfg("wan_vpi2", "0");
    set_cfg("wan_def_mac", "02:00:00:00:00:33");
    set_rt("wan", "linkup_", 1, "1");
    EXPECT_EQ(start_wan(1), 1);
    EXPECT_THAT(runner.commands,
                ElementsAre("/sbin/ifconfig atm0 down", "/sbin/ifconfig atm0 hw ether 02:00:00:00:00:33",
                            "/sbin/ifconfig atm0 up", "ifconfig atm0.1 up "));
    EXPECT_EQ(rt("wan", "pvc_if_8_", 35), "atm0.1");
    // The running record is read from the runtime store, so VPI and VCI must be there for it to
    // carry the PVC whose entry the stop clears.
    set_rt("wan", "vpi_", 1, "8");
    set_rt("wan", "vci_", 1, "35");
    wanParams running;
    running.idWan = 1;
    read_wanParams(running, 1);
    stop_L2(running);
    EXPECT_EQ(rt("wan", "pvc_if_8_", 35), "");
    EXPECT_EQ(rt("wan", "wan_l2if_ins_atm0.1_", 1), "");
    EXPECT_THAT(console.take(), HasSubstr("will delete atm layer\n"));
}

struct DslStopCase {
    const char* what;
    const char* traffic_type;  // `wan_traffic_type`
    Commands commands;
};

class DslStopOrder : public WanLayer2, public ::testing::WithParamInterface<DslStopCase> {};

// The interface of the line's own traffic kind goes down first.
TEST_P(DslStopOrder, FollowsTheTrafficType) {
    set_cfg("wan_traffic_type", GetParam().traffic_type);
    set_rt("wan", "wan_actype_", 1, "DSL");
    // Both interfaces exist, so both are taken down and the list shows the order, not merely which
    // one was present.
    interfaces.set("ptm0.1", {});
    interfaces.set("atm0.1", {});
    wanParams running;
    running.idWan = 1;
    read_wanParams(running, 1);
    stop_L2(running);
    EXPECT_THAT(runner.commands, ElementsAreArray(GetParam().commands));
}

const DslStopCase kDslStops[] = {
    {"ptm", "ptm", {"ifconfig ptm0.1 down ", "ifconfig atm0.1 down "}},
    {"atm", "atm", {"ifconfig atm0.1 down ", "ifconfig ptm0.1 down "}},
};
INSTANTIATE_TEST_SUITE_P(Cases, DslStopOrder, ::testing::ValuesIn(kDslStops), sys::testing::case_name());

// The configuration still says Ethernet here, yet nothing runs: a stop goes by the recorded access
// type, not by the configured one.
TEST_F(WanLayer2, StopWithoutARecordedAccessTypeDoesNothing) {
    wanParams wpar;
    wpar.idWan = 1;
    read_wanParams(wpar, 1);
    stop_L2(wpar);
    EXPECT_THAT(runner.commands, IsEmpty());
    EXPECT_THAT(console.take(), HasSubstr("entering  wan1\n"));
}

// `link` is the content of the link file, and `monitor_call` the line expected between the other
// two library calls.
struct apcli_case {
    const char* what;
    const char* link;
    const char* wan_mode;
    int result;
    const char* monitor_call;
};

class WanApcliLink : public WanLayer2, public ::testing::WithParamInterface<apcli_case> {};

// WAN 3 maps to band 2, shown as 5G, with the interface apclii0. Interface and access type are
// recorded even when the link is down and the result is -1, so the stop below still finds APCLI
// and stops the link. Everything goes through the library, hence no commands.
TEST_P(WanApcliLink, StartRecordsTheLibrarysInterface) {
    set_cfg("wan_wanAcType3", "APCLI");
    set_cfg("wan_mode3", "dhcpc");
    set_cfg("apcli_wan_mode", GetParam().wan_mode);
    put("/tmp/apcli/link_2", GetParam().link);
    EXPECT_EQ(start_wan(3), GetParam().result);
    EXPECT_EQ(runtime("wan_l2if_", 3), "apclii0");
    EXPECT_EQ(runtime("wan_actype_", 3), "APCLI");
    EXPECT_EQ(file("/tmp/apcli/calls"), std::string("apcli_link_start_interface 2\n") +
                                            GetParam().monitor_call + "\napcli_interface_apcli_get 2\n");
    EXPECT_THAT(console.take(), HasSubstr("idWan:3, apcliband:5G\n"));
    EXPECT_THAT(runner.commands, IsEmpty());

    wanParams running;
    running.idWan = 3;
    read_wanParams(running, 1);
    stop_L2(running);
    EXPECT_THAT(file("/tmp/apcli/calls"), ::testing::EndsWith("apcli_link_stop_interface 2\n"));
}

// The result follows the link alone. The monitor's last argument is 1 only for a DHCP uplink whose
// link is up; a static uplink gets 0 even with the link up.
const apcli_case kApcliCases[] = {
    {"link up", "1", "dhcpc", 0, "apcli_start_apcli_link_monitor 2 1"},
    {"link down", "0", "dhcpc", -1, "apcli_start_apcli_link_monitor 2 0"},
    {"static uplink watches with flag 0", "1", "ip", 0, "apcli_start_apcli_link_monitor 2 0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanApcliLink, ::testing::ValuesIn(kApcliCases), sys::testing::case_name());

struct list_case {
    const char* what;
    const char* list;
    bool add;
    int id;
    const char* result;
};

class WanIdLists : public ::testing::TestWithParam<list_case> {};

// The letter 'T' selects the total list, stored under index 1. The device is built first, as the
// list functions take no store argument.
TEST_P(WanIdLists, AddAndRemove) {
    platform::testing::device dev;
    dev.set_rt("wan", "wancon_totalins_", 1, GetParam().list);
    if (GetParam().add)
        wancon_ins_add(GetParam().id, 'T');
    else
        wancon_ins_del(GetParam().id, 'T');
    EXPECT_EQ(dev.rt("wan", "wancon_totalins_", 1), GetParam().result);
}

// Ids are compared as whole entries: adding 2 to "12" gives "12,2", where a plain text search
// would have found the 2 already there. Removal leaves no stray comma and takes out duplicates:
// "1,3,1" without 1 is "3".
const list_case kListCases[] = {
    {"add to empty", "", true, 3, "3"},
    {"add present", "1,2", true, 2, "1,2"},
    {"add compares whole numbers", "12", true, 2, "12,2"},
    {"add appends in order", "3,1", true, 2, "3,1,2"},
    {"remove the only entry", "1", false, 1, ""},
    {"remove keeps the order", "3,1,2", false, 1, "3,2"},
    {"remove every occurrence", "1,3,1", false, 1, "3"},
    {"remove absent", "2,3", false, 1, "2,3"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WanIdLists, ::testing::ValuesIn(kListCases), sys::testing::case_name());

// 'B' and 'A' share the bridge list, so adding 1 under one and 2 under the other gives "1,2".
TEST(WanIdListLetters, EachLetterNamesItsList) {
    platform::testing::device dev;
    wancon_ins_add(1, 'T');
    wancon_ins_add(2, 'P');
    wancon_ins_add(3, 'E');
    wancon_ins_add(1, 'B');
    wancon_ins_add(2, 'A');
    EXPECT_EQ(dev.rt("wan", "wancon_totalins_", 1), "1");
    EXPECT_EQ(dev.rt("wan", "wancon_pppins_", 1), "2");
    EXPECT_EQ(dev.rt("wan", "wancon_ipins_", 1), "3");
    EXPECT_EQ(dev.rt("wan", "wancon_brins_", 1), "1,2");
    wancon_ins_del(2, 'E');
    EXPECT_FALSE(dev.has_rt("wan", "wancon_ipins_", 2));
    // Removing an id from a list that was never written must not create its key.
    l2if_ins_del("wan_l2if_ins_eth3_", 1);
    EXPECT_FALSE(dev.has_rt("wan", "wan_l2if_ins_eth3_", 1));
}

}  // namespace
