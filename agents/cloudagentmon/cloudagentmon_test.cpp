/*
 * Runs the starter on a simulated device whose runner records shell commands and started programs
 * and whose clock counts the time slept, so waits of minutes take no real time. Configuration,
 * serial number and interface flags are set before each run; afterwards the tests compare
 * commands, arguments, console text and seconds slept. Shell commands and programs started by
 * argument list are recorded separately, so the order between the two lists is not checked
 * directly.
 */
#include "agents/cloudagentmon/cloudagentmon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "platform/factory/factory_testing.h"
#include "platform/testing/device.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The trailing spaces belong to the commands, which are compared character by character.
const std::vector<std::string> kKeepalive = {"/bin/echo 20 > /proc/sys/net/ipv4/tcp_keepalive_time ",
                                             "/bin/echo 3 > /proc/sys/net/ipv4/tcp_keepalive_probes ",
                                             "/bin/echo 20 > /proc/sys/net/ipv4/tcp_keepalive_intvl "};
constexpr const char* kInsmod = "/bin/insmod /lib/modules/2.6.36/kernel/drivers/net/tun.ko";
constexpr const char* kSmbRestart = "/sbin/rc smb restart";

// Builds an argument vector as main would get it: the program name, the words, then a null pointer
// that is not counted. One word therefore gives an argc of 2, which is what the tunnel-only mode
// tests for.
int run(std::vector<const char*> words = {}) {
    std::vector<char*> argv{const_cast<char*>("cloudagentmon")};
    for (const char* w : words) argv.push_back(const_cast<char*>(w));
    argv.push_back(nullptr);
    return cloudagentmon::run(static_cast<int>(argv.size() - 1), argv.data());
}

// A tun device set up with no program holding it: IFF_UP without IFF_RUNNING.
void tunnel_up(platform::testing::device& dev) {
    // In 0x1091 the lowest bit is set and 0x40, the running flag, is clear, so the starter must
    // judge by the first alone.
    dev.put("/sys/class/net/Pondrils/flags", "0x1091\n");
}

TEST(CloudAgentStart, NotRegisteredStartsTheAgentOnly) {
    platform::testing::device dev{{"ZNEBRA_device_name", "K7320"}};
    // Sixteen characters, three more than the agent may be given; the expected --hardware_id below
    // is cut to thirteen.
    factory::testing::set_item("sn", "QV12345678901234");
    EXPECT_EQ(run(), 0);
    std::vector<std::string> want = {"/opt/omagent/scripts/env_nvram.sh"};
    want.insert(want.end(), kKeepalive.begin(), kKeepalive.end());
    // Compares the full list in order, so a module load or a Samba restart on an unregistered
    // router would fail here.
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(want));
    ASSERT_EQ(dev.runner.started.size(), 1u);
    EXPECT_THAT(dev.runner.started[0].argv,
                ElementsAre("/opt/zagent/zagent", "-w", "--log_debug", "--ca_file",
                            "/opt/zagent/certs/ca-bundle-mega.crt", "--hardware_id", "QV12345678901",
                            "--model_id", "K7320"));
    EXPECT_TRUE(dev.runner.started[0].detached);
    // The clock counts microseconds. The 5 seconds are the pause after the agent; the device's
    // clock is already set, so no wait comes before it.
    EXPECT_EQ(dev.clock.slept_us / 1000000, 5u);
}

// The owner's password with a quote and a space: whole on the script's input, on no command line, in
// no file or log.
TEST(CloudAgentStart, RegisteredEnablesTheStorageWithTheAccountOnTheScriptsInput) {
    // The device name contains a semicolon and a command word, to show that it reaches the alias
    // script as a single argument.
    platform::testing::device dev{{"ombrel_registration_owner", "owner-1"},
                                  {"tessarin_remote_login_gui", "me@example.net"},
                                  {"tessarin_remote_password_gui", "pa\"ss word"},
                                  {"zNebra_device_name_need_update", "1"},
                                  {"device_name", "Living room; reboot"}};
    // Up before the run, so the first look succeeds and no 10 s pause enters the total.
    tunnel_up(dev);
    EXPECT_EQ(run(), 0);
    std::vector<std::string> want = {"/opt/omagent/scripts/env_nvram.sh"};
    want.insert(want.end(), kKeepalive.begin(), kKeepalive.end());
    want.insert(want.end(), {kInsmod, kSmbRestart});
    EXPECT_THAT(dev.runner.commands, ElementsAreArray(want));
    // The agent, the storage script and the alias script, in that order; the checks below rely on
    // these positions.
    ASSERT_EQ(dev.runner.started.size(), 3u);
    const sys::program_start& control = dev.runner.started[1];
    EXPECT_THAT(control.argv, ElementsAre("/usr/bin/env", "PATH_INFO=/api/services/ombrel",
                                          "REQUEST_METHOD=PUT", "/opt/omagent/scripts/ombrel_control.cgi"));
    EXPECT_FALSE(control.detached) << "the script must read its input before the starter goes on";
    // The quote in the password must arrive escaped, with the rest of the body unchanged.
    EXPECT_EQ(
        control.input,
        "{\"id\":\"ombrel\",\"state\":\"1\",\"owner\":\"me@example.net\",\"password\":\"pa\\\"ss word\"}");
    EXPECT_FALSE(dev.exists("/var/run/ombrel_control.body"));
    EXPECT_THAT(dev.runner.started[2].argv,
                ElementsAre("/opt/omagent/scripts/alias.sh", "Living room; reboot"));
    std::string console = dev.console.take();
    EXPECT_THAT(console, Not(HasSubstr("pa\"ss")));
    // The lines must be adjacent, which places the alias update directly before the tunnel wait.
    EXPECT_THAT(console, HasSubstr("update zNebra_device_name!\ncheck if Pondrils up\nup, 0/60\n"));
    // 5 s after the agent, 1 after the module, 20 after the storage, 5 before the Samba restart.
    EXPECT_EQ(dev.clock.slept_us / 1000000, 31u);
}

TEST(CloudAgentStart, IfIsUpReadsTheSetUpFlagOfANamedInterfaceOnly) {
    platform::testing::device dev;
    dev.put("/sys/class/net/Pondrils/flags", "0x1090\n");
    dev.put("/sys/class/net/eth3/flags", "0x1003\n");
    // This is the file that ".." would lead to, with its lowest bit set. The last check would thus
    // be true if the name were not refused.
    dev.put("/sys/class/flags", "0x1\n");
    EXPECT_FALSE(if_is_up("Pondrils"));
    EXPECT_TRUE(if_is_up("eth3"));
    EXPECT_FALSE(if_is_up("missing0"));
    EXPECT_FALSE(if_is_up(""));
    EXPECT_FALSE(if_is_up(".."));
}

// config is stored before the run and written is what must be stored after it. keepalive tells
// whether the kernel settings are expected to change.
struct SwitchCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> config;
    std::vector<std::pair<const char*, const char*>> written;
    const char* console;
    bool keepalive;
};

class CloudAgentSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(CloudAgentSwitches, WriteTheirKeys) {
    const SwitchCase& c = GetParam();
    platform::testing::device dev;
    for (const auto& [key, value] : c.config) dev.set_cfg(key, value);
    run();
    for (const auto& [key, value] : c.written) {
        // Checked apart from the value, because one expected value is empty and a key that is
        // absent might read the same.
        EXPECT_TRUE(dev.has_cfg(key)) << key;
        EXPECT_EQ(dev.cfg(key), value) << key;
    }
    EXPECT_THAT(dev.console.take(), HasSubstr(c.console));
    // The first of the three commands stands for the group, since they are issued together or not
    // at all.
    if (c.keepalive) {
        EXPECT_THAT(dev.runner.commands, Contains(kKeepalive[0]));
    } else {
        EXPECT_THAT(dev.runner.commands, Not(Contains(kKeepalive[0])));
    }
}

// The first case sets no switch and expects both default messages in a row. The QA case begins
// with an old agent id, so the empty value expected afterwards shows that it was overwritten.
INSTANTIATE_TEST_SUITE_P(
    Switches, CloudAgentSwitches,
    ::testing::Values(
        SwitchCase{"formal_servers", {}, {}, "zNebra use formal server\nno zNebra debug\n", true},
        SwitchCase{"qa_servers",
                   {{"zNebra_debug_use_qa_server", "1"}, {"zq_agent_id", "old"}},
                   {{"zq_claimed_url", "https://registration-qa.znebra.example/registration/status"},
                    {"ombrel_upload_url", "https://upload-staging.ombrel.example/directio"},
                    {"zolan_remote_cgi_log_level", "1"},
                    {"zq_agent_id", ""}},
                   "zNebra use qa server for debug purpose\n",
                   true},
        SwitchCase{"debug_logging",
                   {{"zNebra_debug", "1"}},
                   {{"omagent_log_level", "debug"}, {"zolan_remote_handler_log_level", "1"}},
                   "enable zNebra debug\nget zolan log from /tmp/zolan_handler.log\nget tessarin log from "
                   "/tmp/omXXX\n",
                   true},
        SwitchCase{
            "keepalive_left_alone", {{"znebra_debug_keepalive", "1"}}, {}, "no change keepalive\n", false}),
    sys::testing::case_name());

// The clock reads 1970 until something sets it; the start waits in 10 s looks.
TEST(CloudAgentStart, WaitsForASetClock) {
    platform::testing::device dev;
    // Passes every call to the device's clock and counts the sleeps of exactly 10 seconds. After
    // the third it sets the time well above kClockSet, which ends the wait; the 5 s pause after
    // the agent is not counted as a look.
    struct setting_clock : sys::clock_source {
        sys::testing::test_clock* inner;
        int looks = 0;
        time_t now() override { return inner->now(); }
        long uptime() override { return inner->uptime(); }
        void sleep_us(unsigned long long us) override {
            inner->sleep_us(us);
            if (us == 10000000 && ++looks == 3) inner->set(1700000000, inner->uptime());
        }
    } clock;
    clock.inner = &dev.clock;
    // Thirty seconds after the epoch, far below the threshold, so the start has to wait.
    dev.clock.set(30, 30);
    sys::clock_source* previous = sys::set_clock(&clock);
    run();
    // Put back before the checks, because the replacement is a local object and must not stay
    // installed after the test.
    sys::set_clock(previous);
    EXPECT_EQ(clock.looks, 3);
    EXPECT_EQ(dev.clock.slept_us / 1000000, 35u);  // three 10 s looks, then the 5 s after the agent
    EXPECT_THAT(dev.runner.commands, Contains("/opt/omagent/scripts/env_nvram.sh"));
}

// slept_s covers the looks and the 5 seconds before the Samba restart.
struct TunnelCase {
    const char* what;
    bool up;
    unsigned long long slept_s;
    const char* console;
};

class TunnelWait : public ::testing::TestWithParam<TunnelCase> {};

TEST_P(TunnelWait, CheckPondrilUpOnlyWaitsAndRestartsSamba) {
    // The router is registered, so a full start would also start programs; the empty list below
    // shows that the argument prevents it.
    platform::testing::device dev{{"ombrel_registration_owner", "owner-1"}};
    if (GetParam().up) tunnel_up(dev);
    EXPECT_EQ(run({"checkpondrilup"}), 0);
    EXPECT_THAT(dev.runner.commands, ElementsAre(kSmbRestart));
    EXPECT_THAT(dev.runner.started, IsEmpty());
    EXPECT_EQ(dev.clock.slept_us / 1000000, GetParam().slept_s);
    EXPECT_THAT(dev.console.take(), HasSubstr(GetParam().console));
}

// The count printed starts at 0, so the sixtieth and last failed look reads 59/60.
INSTANTIATE_TEST_SUITE_P(Tunnels, TunnelWait,
                         ::testing::Values(TunnelCase{"up_at_the_first_try", true, 5,
                                                      "check if Pondrils up\nup, 0/60\n"},
                                           TunnelCase{"never_up", false, 605, "not up, 59/60\n"}),
                         sys::testing::case_name());

}  // namespace
