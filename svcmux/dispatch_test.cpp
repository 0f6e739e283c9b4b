// The controller as the system runs it: through the links of an installed tree, one process per run.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/sys/testing.h"

namespace {

const std::string kDir = SVCMUX_INSTALLED;

using Outcome = sys::testing::ProgramRun;

// Starts `path` with exactly the given argument vector (possibly empty) and collects its output.
Outcome spawn(const std::string& path, const std::vector<std::string>& args) {
    return sys::testing::run_program(path, args);
}

// What each applet prints on standard error when it is run with no action word, in table order.
// Only stubs and usage paths may run here: a real action must never run on the build machine. When
// a module is built its row takes the usage text its handler prints; an applet that does real work
// even without an action word (as the boot applets do) gets nullptr and is left to the lab, which
// runs it inside namespaces.
constexpr const char* kNotBuilt = "<name>: not built\n";

struct Applet {
    const char* name;
    const char* err;
};

const Applet kApplets[] = {
    {"rc_wlan", kNotBuilt},
    {"rc_sync", kNotBuilt},
    {"rc_board_init", kNotBuilt},
    {"rc_proc_init", kNotBuilt},
    {"rc_start", kNotBuilt},
    {"rc_init", kNotBuilt},
    {"rc_wan", nullptr},  // writes the console: checked in the lab
    {"rc_lan", kNotBuilt},
    {"rc_printk", kNotBuilt},
    {"rc_timezone", kNotBuilt},
    {"rc_syslogd", kNotBuilt},
    {"rc_httpd", kNotBuilt},
    {"rc_dhcpd", kNotBuilt},
    {"rc_ntp", kNotBuilt},
    {"rc_route", kNotBuilt},
    {"rc_ripd", kNotBuilt},
    {"rc_upnp", kNotBuilt},
    {"rc_sip_alg", kNotBuilt},
    {"rc_dnrd", kNotBuilt},
    {"rc_lltd", kNotBuilt},
    {"rc_firewall", kNotBuilt},
    {"rc_schedule", kNotBuilt},
    {"rc_igmp", kNotBuilt},
    {"rc_check_conn", kNotBuilt},
    {"rc_ddns", kNotBuilt},
    {"rc_dnshj", kNotBuilt},
    {"rc_smb", kNotBuilt},
    {"rc_smb_http_en_chk", kNotBuilt},
    {"rc_ftpd", kNotBuilt},
    {"rc_apple", kNotBuilt},
    {"rc_dbus", kNotBuilt},
    {"rc_iserver", kNotBuilt},
    {"rc_led_ctrl", kNotBuilt},
    {"rc_usb_service", kNotBuilt},
    {"rc_usb_printer", kNotBuilt},
    {"rc_down_manage", kNotBuilt},
    {"rc_traffic_meter", kNotBuilt},
    {"rc_mediaserver", kNotBuilt},
    {"rc_ipv6", kNotBuilt},
    {"rc_potcounter", kNotBuilt},
    {"rc_wifi_sched", kNotBuilt},
    {"rc_list", kNotBuilt},
    {"rc_wifi_isolation", kNotBuilt},
    {"rc_qos", kNotBuilt},
    {"rc_hw_nat", kNotBuilt},
    {"rc_check_fw", kNotBuilt},
    {"rc_debug_mode", kNotBuilt},
    {"rc_download_stringtable", kNotBuilt},
    {"rc_zNebra", kNotBuilt},
    {"rc_VQR", kNotBuilt},
    {"rc_ip_assign_chk", kNotBuilt},
    {"rc_access_dev", kNotBuilt},
    {"rc_access_log", kNotBuilt},
    {"rc_accessctl_block", kNotBuilt},
    {"rc_vlan", kNotBuilt},
    {"rc_openvpn", kNotBuilt},
    {"rc_rwfs", kNotBuilt},
    {"rc_kwilt", kNotBuilt},
    {"rc_httpshj_httpd", kNotBuilt},
};

std::string expected_err(const Applet& a) {
    return a.err == kNotBuilt ? std::string(a.name) + ": not built\n" : a.err;
}

// Since Linux 5.18 an empty argument vector reaches the program as one empty name.
bool kernel_supplies_a_name() {
    struct utsname u {};
    int major = 0, minor = 0;
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return true;
    return major > 5 || (major == 5 && minor >= 18);
}

}  // namespace

TEST(Dispatcher, EveryAppletRunsItsOwnHandlerThroughItsLink) {
    ASSERT_EQ(std::size(kApplets), 59u);
    for (const Applet& applet : kApplets) {
        SCOPED_TRACE(applet.name);
        std::string link = kDir + "/" + applet.name;
        char target[64] = {};
        ASSERT_EQ(::readlink(link.c_str(), target, sizeof target - 1), 6) << "relative link to svcmux";
        EXPECT_STREQ(target, "svcmux");
        if (applet.err == nullptr) continue;
        // A stub names its applet and fails, yet the controller exits 0: a handler's result is
        // never passed on.
        Outcome r = spawn(link, {link});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, expected_err(applet));
        EXPECT_EQ(r.out, "");
    }
}

struct NameCase {
    const char* name;
    std::vector<std::string> argv;
    const char* runs;  // the applet whose handler must run, or nullptr for none (exit status 255)
};

// The same handler runs whatever directory argv[0] names; anything but an exact name runs none.
TEST(Dispatcher, NamesAndRefusals) {
    const std::string ntp = kDir + "/rc_ntp";
    const NameCase cases[] = {
        {"bare_name", {"rc_ntp"}, "rc_ntp"},
        {"other_directory", {"/sbin/rc_ntp"}, "rc_ntp"},
        {"mixed_case_row", {"rc_zNebra"}, "rc_zNebra"},
        {"own_name", {kDir + "/svcmux"}, nullptr},
        {"upper_case", {"RC_NTP"}, nullptr},
        {"longer_name", {"rc_ntpx"}, nullptr},
        {"prefix_of_a_name", {"rc_nt"}, nullptr},
        {"lower_cased_row", {"rc_znebra"}, nullptr},
        {"ends_in_slash", {ntp + "/"}, nullptr},
        {"empty_name", {""}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = spawn(ntp, c.argv);
        if (c.runs == nullptr) {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.err, "");
        } else {
            std::string link = kDir + "/" + c.runs;
            Outcome through_link = spawn(link, {link});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, through_link.err);
            EXPECT_NE(r.err, "");
        }
        EXPECT_EQ(r.out, "");
    }
}

TEST(Dispatcher, AnEmptyArgumentVectorRunsNothing) {
    Outcome r = spawn(kDir + "/rc_ntp", {});
    EXPECT_EQ(r.status, kernel_supplies_a_name() ? 255 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}
