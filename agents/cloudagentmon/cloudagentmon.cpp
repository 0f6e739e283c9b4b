/*
 * Prepares the configuration and kernel settings for the cloud agent, starts it, and on a
 * registered router goes on to cloud storage and its tunnel. The order in full_start matters: the
 * clock must be set first, the server and logging keys are written before the agent starts, and
 * the tun module is loaded before the storage service is enabled. State passes between the steps
 * through the configuration store. The tunnel wait can also be run alone, through an argument to
 * run.
 */
#include "agents/cloudagentmon/cloudagentmon.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "agents/cloudagentmon/json_text.h"
#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/store/store.h"

namespace cloudagentmon {
namespace {

// The maker's test (QA) endpoints: settings of the firmware, written into the configuration when
// the QA switch is on.
struct endpoint {
    const char* key;
    const char* url;
};
constexpr endpoint kQaEndpoints[] = {
    {"zq_claimed_url", "https://registration-qa.znebra.example/registration/status"},
    {"zq_register_url", "https://registration-qa.znebra.example/registration/register"},
    {"zq_advisor_url", "https://advisor-qa.znebra.example/advisor/direct"},
    {"zq_discovery_url", "https://presence-qa.znebra.example/presence/presence"},
    {"zolan_remote_url", "https://remote-qa.zolan.example/zolan-remote/claimDevice"},
    {"ombrel_fetch_url", "https://staging.ombrel.example/device/entry"},
    {"ombrel_hook_url", "https://staging.ombrel.example/device/hook"},
    {"ombrel_upload_url", "https://upload-staging.ombrel.example/directio"},
};

constexpr size_t kSerialLength = 13;

// Has no upper limit: while the clock stays below kClockSet, nothing later in the start runs.
void wait_for_a_set_clock() {
    while (sys::now() < kClockSet) sys::sleep(kClockLookSeconds);
}

// With the switch off nothing is written, so the keys keep whatever they hold. With it on, the
// endpoints are replaced and the agent id is emptied, so an id stored earlier is not carried over.
void choose_servers() {
    if (!store::cfg_first_is_1("zNebra_debug_use_qa_server")) {
        console_printf(true, "zNebra use formal server\n");
        return;
    }
    console_printf(true, "zNebra use qa server for debug purpose\n");
    for (const endpoint& e : kQaEndpoints) store::cfg_set(e.key, e.url);
    store::cfg_set("zolan_remote_handler_log_level", "1");
    store::cfg_set("zolan_remote_cgi_log_level", "1");
    store::cfg_set("zq_agent_id", "");
}

void choose_logging() {
    if (!store::cfg_first_is_1("zNebra_debug")) {
        console_printf(true, "no zNebra debug\n");
        return;
    }
    console_printf(true, "enable zNebra debug\n");
    store::cfg_set("zolan_remote_handler_log_level", "1");
    store::cfg_set("zolan_remote_cgi_log_level", "1");
    store::cfg_set("omagent_log_level", "debug");
    console_printf(true, "get zolan log from /tmp/zolan_handler.log\n");
    console_printf(true, "get tessarin log from /tmp/omXXX\n");
}

// The zeroed buffer and strnlen bound the result to 13 characters, even if more are stored:
// "QV12345678901234" becomes "QV12345678901".
std::string serial_number() {
    char sn[43] = "";
    dv_get_sn(sn, sizeof sn);
    return std::string(sn, strnlen(sn, kSerialLength));
}

// The switch works in reverse: when it is on, the kernel's values are left alone. Otherwise a
// connection using keepalive is probed after 20 idle seconds and given up after 3 unanswered
// probes 20 seconds apart, about 80 seconds in all.
void set_keepalive() {
    if (store::cfg_first_is_1("znebra_debug_keepalive")) {
        console_printf(true, "no change keepalive\n");
        return;
    }
    SYSTEM("/bin/echo 20 > /proc/sys/net/ipv4/tcp_keepalive_time ");
    SYSTEM("/bin/echo 3 > /proc/sys/net/ipv4/tcp_keepalive_probes ");
    SYSTEM("/bin/echo 20 > /proc/sys/net/ipv4/tcp_keepalive_intvl ");
}

void start_agent(const std::string& model, const std::string& serial) {
    sys::program_start agent{{"/opt/zagent/zagent", "-w", "--log_debug", "--ca_file",
                              "/opt/zagent/certs/ca-bundle-mega.crt", "--hardware_id", serial, "--model_id",
                              model}};
    // The agent keeps running, so the starter must not wait for it to end.
    agent.detached = true;
    sys::runner().start(agent);
    sys::sleep(5);
}

// The owner's account reaches the script on its standard input only: no command line, file or log
// carries it.
void enable_cloud_storage() {
    // env puts the two CGI variables into the script's environment, so the script sees them as it
    // would in a web request.
    sys::program_start control{{"/usr/bin/env", "PATH_INFO=/api/services/ombrel", "REQUEST_METHOD=PUT",
                                "/opt/omagent/scripts/ombrel_control.cgi"}};
    // Both values go through json_string, since a quote in the password would otherwise end the
    // string early: pa"ss is sent as "pa\"ss".
    control.input = "{\"id\":\"ombrel\",\"state\":\"1\",\"owner\":" +
                    json_string(store::cfg("tessarin_remote_login_gui")) +
                    ",\"password\":" + json_string(store::cfg("tessarin_remote_password_gui")) + "}";
    sys::runner().start(control);
}

void update_alias() {
    if (!store::cfg_first_is_1("zNebra_device_name_need_update")) return;
    console_printf(true, "update zNebra_device_name!\n");
    // The name is an argument of its own with no shell between, so "Living room; reboot" arrives
    // as one word and is not run.
    sys::runner().start({{"/opt/omagent/scripts/alias.sh", store::cfg("device_name")}});
}

void full_start() {
    wait_for_a_set_clock();
    SYSTEM("/opt/omagent/scripts/env_nvram.sh");
    choose_servers();
    choose_logging();
    std::string model = store::cfg("ZNEBRA_device_name");
    std::string serial = serial_number();
    set_keepalive();
    start_agent(model, serial);
    // Without a registered owner the start ends here: no module, no storage, no tunnel wait and no
    // Samba restart.
    if (store::cfg("ombrel_registration_owner").empty()) return;
    SYSTEM("/bin/insmod /lib/modules/2.6.36/kernel/drivers/net/tun.ko");
    sys::sleep(1);
    enable_cloud_storage();
    sys::sleep(20);
    update_alias();
    wait_pondril_up_and_restartsmb();
}

}  // namespace

// Only the exact single argument selects the tunnel wait; any other command line gives the full
// start.
int run(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "checkpondrilup") == 0)
        wait_pondril_up_and_restartsmb();
    else
        full_start();
    return 0;
}

}  // namespace cloudagentmon

// The kernel's interface flags, IFF_UP the lowest.
bool if_is_up(std::string_view name) {
    // The name becomes part of a path, and ".." would lead out of the interface directory to
    // /sys/class/flags.
    if (!check_ifname(name) || name == "." || name == "..") return false;
    std::optional<std::string> flags = sys::read_file("/sys/class/net/" + std::string(name) + "/flags");
    // The file holds hexadecimal text and strtoul accepts its 0x prefix: 0x1003 has the lowest bit
    // set and is up, 0x1090 is not. A missing file counts as down.
    return flags && (std::strtoul(flags->c_str(), nullptr, 16) & 0x1) != 0;
}

// Looks before it sleeps, so a tunnel already up costs only the final 5 seconds. One that never
// comes up costs 60 looks of 10 seconds plus those 5, 605 in all.
void wait_pondril_up_and_restartsmb() {
    using namespace cloudagentmon;
    for (int i = 0; i < kTunnelTries; ++i) {
        console_printf(true, "check if Pondrils up\n");
        if (if_is_up(kTunnel)) {
            console_printf(true, "up, %d/%d\n", i, kTunnelTries);
            break;
        }
        console_printf(true, "not up, %d/%d\n", i, kTunnelTries);
        sys::sleep(kTunnelLookSeconds);
    }
    sys::sleep(5);
    SYSTEM("/sbin/rc smb restart");
}
