/*
 * Runs the isolation code against a fake device whose files, settings and commands live in the
 * test. Each case stores switches, calls start_wifi_isolation or the applet, then compares the
 * commands run and the exact lines left in the module's proc file. The fake insmod creates that
 * file, so the lines also show that loading came before writing. Switches left out of a case
 * matter as much as those given, because unset ones have a meaning of their own.
 */
#include "svcmux/wifi_isolation/wifi_isolation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/testing/device.h"
#include "svcmux/applets.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kModule[] = "/proc/wifi_isolation";
// group1 has one link-local address (scope 20) and two global ones (scope 00), so the last, ::2,
// must win. The eth3 line comes after them to show that other interfaces are skipped.
constexpr char kInet6[] =
    "fe80000000000000021122fffe334455 05 40 20 80   group1\n"
    "20010db8000000000000000000000001 05 40 00 80   group1\n"
    "20010db8000000000000000000000002 05 40 00 80   group1\n"
    "20010db8000000000000000000000099 02 40 00 80     eth3\n";

// Router mode with group 1's address; the module loads as the stand-in's insmod would load it.
struct isolation_device : platform::testing::device {
    isolation_device(std::initializer_list<platform::testing::key_value> config) : device(config) {
        set_cfg("lan_if", "group1");
        interfaces.set_ipv4("group1", "192.168.1.1", "255.255.255.0");
        put("/proc/net/if_inet6", kInet6);
        runner.on_run = [this](const std::string& command) {
            if (command == "/sbin/insmod /lib/modules/wifi_isolation.ko") put(kModule, "");
        };
    }
};

// On 2.4 GHz the main SSID and guest 2 are isolated, guest 3 is allowed and SSID 4 is off. On 5
// GHz, where keys carry a 1 before the SSID number, SSIDs 1 and 4 are off and guests 2 and 3 are
// allowed. The interface index is 0 because the test host has no ra0 or ra1.
TEST(WifiIsolation, IsolatesTheMainSsidAndTheGuestsNotAllowedToTheLan) {
    // Every switch on: unset guest slots count as on and not allowed.
    isolation_device dev{{"wifi_dot11_iso", "1"},     {"wifi_allow_guest2", "0"},  {"wifi_dot11_iso2", "1"},
                         {"wifi_allow_guest3", "1"},  {"wifi_if_on4", "0"},        {"wifi_if_on1", "0"},
                         {"wifi_allow_guest12", "1"}, {"wifi_allow_guest13", "1"}, {"wifi_if_on14", "0"}};
    EXPECT_EQ(start_wifi_isolation(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/insmod /lib/modules/wifi_isolation.ko"));
    EXPECT_THAT(dev.file_lines(kModule),
                ElementsAre("wifi_ifindex=0", "wifi_guest=0-1-0-0-1", "lan_ip=192.168.1.1",
                            "lan_netmask=255.255.255.0", "v6_local_ip=fe80::211:22ff:fe33:4455",
                            "v6_global_ip=2001:db8::2"));
}

// All eight SSIDs are off, which outweighs their unset isolation switches. The address lines are
// still attempted, and they must not create the proc file.
TEST(WifiIsolation, WithNothingIsolatedTheModuleStaysUnloaded) {
    isolation_device dev{{"wifi_if_on", "0"},   {"wifi_if_on2", "0"}, {"wifi_if_on3", "0"},
                         {"wifi_if_on4", "0"},  {"wifi_if_on1", "0"}, {"wifi_if_on12", "0"},
                         {"wifi_if_on13", "0"}, {"wifi_if_on14", "0"}};
    EXPECT_EQ(start_wifi_isolation(), 0);
    EXPECT_THAT(dev.runner.commands, IsEmpty());
    EXPECT_FALSE(dev.exists(kModule));
}

// Either setting alone must be enough to keep the module out.
struct ApCase {
    const char* what;
    const char* key;
};

class WifiIsolationAp : public ::testing::TestWithParam<ApCase> {};

TEST_P(WifiIsolationAp, UnloadsTheModule) {
    isolation_device dev{{GetParam().key, "1"}, {"wifi_dot11_iso", "1"}};
    // The file has to be there first, as rmmod is run only for a loaded module. The fake rmmod
    // leaves it in place, so the empty content checked below proves that no setting was written.
    dev.put(kModule, "");
    EXPECT_EQ(start_wifi_isolation(), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/rmmod /lib/modules/wifi_isolation.ko"));
    EXPECT_EQ(dev.file(kModule), "");
    EXPECT_THAT(dev.console.take(), HasSubstr("AP Mode no need wifi_isolation!"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WifiIsolationAp,
                         ::testing::Values(ApCase{"ap_mode", "wifi_ap_mode"},
                                           ApCase{"lan_bridge", "lan_bridge_enable"}),
                         sys::testing::case_name());

// One stored switch of 2.4 GHz guest 2 and the bad value to put in it.
struct GuestCase {
    const char* what;
    const char* key;
    const char* value;
};

class WifiIsolationGuest : public ::testing::TestWithParam<GuestCase> {};

// The stored switches go into the guest line as they stand: one that would add a field or a line
// is refused and the guest line is left out, the others still written.
TEST_P(WifiIsolationGuest, RefusesASwitchThatWouldChangeTheLine) {
    // Leaves ra1 as the one interface to isolate: its on-switch is unset, and no value used here
    // begins with 1, so it is never allowed. The module is therefore loaded and the address lines
    // appear without a guest line.
    isolation_device dev{{"wifi_dot11_iso", "0"}, {"wifi_if_on3", "0"},
                         {"wifi_if_on4", "0"},    {"wifi_if_on1", "0"},
                         {"wifi_if_on12", "0"},   {"wifi_if_on13", "0"},
                         {"wifi_if_on14", "0"},   {GetParam().key, GetParam().value}};
    EXPECT_EQ(start_wifi_isolation(), 0);
    EXPECT_THAT(dev.file_lines(kModule),
                ElementsAre("lan_ip=192.168.1.1", "lan_netmask=255.255.255.0",
                            "v6_local_ip=fe80::211:22ff:fe33:4455", "v6_global_ip=2001:db8::2"));
    // The log names the setting without its SSID number: 14 characters turn "wifi_dot11_iso2" into
    // "wifi_dot11_iso" and "wifi_allow_guest2" into "wifi_allow_gue".
    EXPECT_THAT(dev.console.take(), HasSubstr(std::string(GetParam().key).substr(0, 14)));
}

INSTANTIATE_TEST_SUITE_P(Cases, WifiIsolationGuest,
                         ::testing::Values(GuestCase{"allow_with_dash", "wifi_allow_guest2", "0-1"},
                                           GuestCase{"allow_with_newline", "wifi_allow_guest2",
                                                     "0\nlan_ip=0.0.0.0"},
                                           GuestCase{"iso_with_command", "wifi_dot11_iso2", "$(reboot)-x"}),
                         sys::testing::case_name());

// The address would add a second line and the netmask has a gap in its one bits, so both are left
// out. The IPv6 lines remain, as they come from the proc list.
TEST(WifiIsolation, AStoredLanAddressNotOfItsFormIsNotWritten) {
    isolation_device dev{{"wifi_dot11_iso", "1"},       {"wifi_if_on2", "0"},  {"wifi_if_on3", "0"},
                         {"wifi_if_on4", "0"},          {"wifi_if_on1", "0"},  {"wifi_if_on12", "0"},
                         {"wifi_if_on13", "0"},         {"wifi_if_on14", "0"}, {"lan_ipaddr", "1.2.3.4\nx"},
                         {"lan_netmask", "255.0.255.0"}};
    // Without the interface's own address the stored one is what gets checked.
    dev.interfaces.remove("group1");
    EXPECT_EQ(start_wifi_isolation(), 0);
    EXPECT_THAT(dev.file_lines(kModule), ElementsAre("wifi_ifindex=0", "v6_local_ip=fe80::211:22ff:fe33:4455",
                                                     "v6_global_ip=2001:db8::2"));
}

// Stop runs rmmod even though no module is loaded here; an unknown word gives -1 and runs nothing.
TEST(WifiIsolation, TheApplet) {
    isolation_device dev{};
    EXPECT_EQ(platform::testing::run_applet(wifi_isolation_main, "rc_wifi_isolation", {"stop"}), 0);
    EXPECT_EQ(platform::testing::run_applet(wifi_isolation_main, "rc_wifi_isolation", {"flip"}), -1);
    EXPECT_THAT(dev.runner.commands, ElementsAre("/sbin/rmmod /lib/modules/wifi_isolation.ko"));
}

// Without the list the call returns 1. With it, eth3 has a global address only, so the link-local
// string stays empty.
TEST(Ipv6Addresses, TheLastOfEachScopeAndNothingWithoutTheList) {
    platform::testing::device dev;
    std::string local, global;
    EXPECT_EQ(get_if_ipv6addr("group1", local, global), 1);
    dev.put("/proc/net/if_inet6", kInet6);
    EXPECT_EQ(get_if_ipv6addr("eth3", local, global), 0);
    EXPECT_EQ(local, "");
    EXPECT_EQ(global, "2001:db8::99");
}

}  // namespace
