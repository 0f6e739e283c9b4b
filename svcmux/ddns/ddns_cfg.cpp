#include "svcmux/ddns/ddns_cfg.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace ddns {
namespace {

constexpr const char* kNoipConf = "/etc/no-ip2.conf";
constexpr const char* kEzIpupdateConf = "/etc/ez-ipupdate.conf";
constexpr long kYear2000 = 946684800;
constexpr size_t kMostAccountText = 63;

// The clients of every provider, killed before each run so that at most one runs.
constexpr const char* kClients[] = {"ez-ipupdate", "updatednsip", "noip2", "Quorvel_ddns"};

bool is_maker(std::string_view provider) {
    return strcasecmp(std::string(provider).c_str(), "QUORVEL") == 0;
}

// The client's last status: the leading number of the first line; nothing when the file cannot be read.
std::optional<int> read_status() {
    auto text = sys::read_file(kStatusFile);
    if (!text) return std::nullopt;
    return store::to_int(text->substr(0, std::min(text->find('\n'), kMostAccountText)));
}

// A refused account leaves the other providers alone until the status changes.
bool account_refused(std::optional<int> status) {
    return status && (*status == 9 || *status == 14 || *status == 15 || *status == 16);
}

// What a client is given: the texts as stored (each within the clients' limit once escaped for
// double quotes), the host and interface as one shell word each.
struct account {
    std::string provider;
    std::string user;
    std::string password;
    std::string host;
    std::string interface;
    std::string agent;
    std::string ez_ipupdate_conf;  // the dyndns/3322 client's configuration (its account), else empty
    bool wildcards = false;
};

void log_refused(const char* key, const std::string& value, bool secret, const char* why) {
    if (secret)
        LOG_FILE("ddns: %s refused: %s\n", key, why);
    else
        LOG_FILE("ddns: %s \"%s\" refused: %s\n", key, visible(value).c_str(), why);
}

// A text the clients take in double quotes on a command line, held to their limit once escaped.
std::optional<std::string> account_text(const char* key, const std::string& value, bool secret) {
    if (convert_names(value).size() <= kMostAccountText) return value;
    log_refused(key, value, secret, "longer than 63 characters");
    return std::nullopt;
}

std::optional<std::string> checked_word(const char* key, const std::string& value,
                                        std::optional<std::string> (*check)(std::string_view)) {
    if (auto checked = check(value)) return shell_quote(*checked);
    LOG_FILE("ddns: %s \"%s\" refused\n", key, visible(value).c_str());
    return std::nullopt;
}

// The client's interface: the WAN's in router mode, the LAN's as an access point, else none.
std::optional<std::string> client_interface() {
    const std::string mode = store::cfg("wifi_ap_mode");
    const char* key = mode.starts_with('0') ? "wan_ifname" : mode.starts_with('1') ? "lan_if" : nullptr;
    if (key == nullptr) return shell_quote("");
    return checked_word(key, store::cfg(key), check_ifname);
}

struct account_keys {
    const char* provider;
    const char* user;
    const char* password;
    const char* host;  // nullptr: the client keeps the host in its own configuration
    const char* wildcards;
    bool account_in_conf;  // the client reads the account from the configuration file we write
};

constexpr account_keys kAccounts[] = {
    {"dyndns", "ddns_user_name", "ddns_password", "ddns_host_name", "ddns_use_wildcards", true},
    {"qdns", "ddns_3322_user_name", "ddns_3322_password", "ddns_3322_host_name", "ddns_3322_use_wildcards",
     true},
    {"noipdns", "ddns_noip_user_name", "ddns_noip_password", nullptr, nullptr, false},
    {"peanuthull", "ddns_peanuthull_user_name", "ddns_peanuthull_password", "ddns_peanuthull_server", nullptr,
     false},
};

// The account on the one line of the dyndns/3322 client's configuration that it reads as it reads
// "-u": the name and the password split by the byte 0x01. A line break or other control byte would
// end the line or move the split, so it is refused.
std::optional<std::string> ez_ipupdate_conf_text(const account_keys& k, const std::string& user,
                                                 const std::string& password) {
    if (!check_line(user)) {
        log_refused(k.user, user, false, "a control character");
        return std::nullopt;
    }
    if (!check_line(password)) {
        log_refused(k.password, password, true, "a control character");
        return std::nullopt;
    }
    return "user=" + user + "\x01" + password + "\n";
}

const account_keys* keys_of(std::string_view provider) {
    for (const account_keys& k : kAccounts)
        if (provider == k.provider) return &k;
    return nullptr;
}

// The provider's account; nothing (said on the console) when a value is refused.
std::optional<account> read_account(const account_keys& k) {
    auto user = account_text(k.user, store::cfg(k.user), false);
    auto password = account_text(k.password, store::cfg(k.password), true);
    auto host =
        k.host ? checked_word(k.host, store::cfg(k.host), check_domain_name) : std::optional<std::string>("");
    auto interface = client_interface();
    auto agent = account_text("product_name", "Quorvel - " + store::cfg("product_name"), false);
    if (!user || !password || !host || !interface || !agent) return std::nullopt;
    auto conf = k.account_in_conf ? ez_ipupdate_conf_text(k, *user, *password) : std::string();
    if (!conf) return std::nullopt;
    const bool wildcards = k.wildcards != nullptr && store::cfg(k.wildcards).starts_with('1');
    return account{k.provider, *user, *password, *host, *interface, *agent, *conf, wildcards};
}

void kill_clients() {
    for (const char* client : kClients) SYSTEM("killall -SIGKILL %s", client);
    SYSTEM("killall -9 ddns_deamon");
}

void run_maker_client() {
    console_printf(true, "--------QUORVEL DDNS Update----------\n");
    const std::string wan = store::cfg("wan_ifname");
    if (auto interface = checked_word("wan_ifname", wan, check_ifname))
        SYSTEM("/usr/sbin/Quorvel_ddns update %s&", interface->c_str());
}

// The client takes its account from its configuration file (mode 0600, outside /tmp), never from
// its command line, which every local process can read; a file not written whole starts nothing.
void run_ez_ipupdate(const account& a) {
    if (!sys::replace_file(kEzIpupdateConf, a.ez_ipupdate_conf, 0600)) {
        LOG_FILE("ddns: cannot write %s: %s\n", kEzIpupdateConf, std::strerror(errno));
        return;
    }
    const int interval = get_ddns_update_interval(a.provider.c_str());
    const std::string agent = convert_names(a.agent);
    if (a.wildcards)
        SYSTEM("%s -S %s -c /etc/ez-ipupdate.conf -h %s -i %s -A \"%s\" -w -b /tmp/ddns.cache -M %d &",
               "/usr/sbin/ez-ipupdate", a.provider.c_str(), a.host.c_str(), a.interface.c_str(),
               agent.c_str(), interval);
    else
        SYSTEM("%s -S %s -c /etc/ez-ipupdate.conf -h %s -i %s -A \"%s\" -b /tmp/ddns.cache -M %d &",
               "/usr/sbin/ez-ipupdate", a.provider.c_str(), a.host.c_str(), a.interface.c_str(),
               agent.c_str(), interval);
}

// The client reports in the background; the last run's status must not pass for this run's, so the
// file goes before the start and a client that has not written it by the read counts as failed.
void run_peanut_hull(const account& a) {
    sys::unlink(kStatusFile);
    // The peanut-hull client takes its account as arguments only.
    SYSTEM("%s %s 6060 \"%s\" \"%s\" &", "/usr/sbin/updatednsip", a.host.c_str(),
           convert_names(a.user).c_str(), convert_names(a.password).c_str());
    sys::sleep(3);
    ddns_up();
}

bool noip_running() {
    std::string out;
    myPipe("ps | grep noip2", out);
    return !out.empty();
}

// The provider's client, when an update is due.
void run_client(const account& a) {
    if (!account_refused(read_status())) {
        const bool due = ddns_update_due(a.provider.c_str()) == 0;
        if (due && (a.provider == "dyndns" || a.provider == "qdns")) run_ez_ipupdate(a);
        if (due && a.provider == "peanuthull") run_peanut_hull(a);
        if (due && a.provider == "noipdns")
            ddns_run_noip("/usr/sbin/noip2", convert_names(a.user).c_str(), convert_names(a.password).c_str(),
                          a.interface.c_str());
    }
    const auto status = read_status();
    if (a.provider == "noipdns" && status && (*status == 20 || *status == 7) && !sys::exists(kNoipConf))
        SYSTEM("/usr/sbin/ddns_deamon noip");
}

bool success(int status) {
    return status == 3 || status == 10 || status == 11;
}

void forget_update() {
    store::cfg_set("ddns_cache", "");
    sys::unlink(kCacheFile);
}

// `ddns_cache` from the cache file that the client or ddns_write_cache left.
void record(int status) {
    cache_record r{"", 0, status};
    const std::string text = sys::read_file(kCacheFile).value_or("");
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
        r.time = std::atol(text.c_str());
        // The client's address is kept only in its form: a ':' or a zero byte would change the record.
        r.address = check_ipv4(text.substr(comma + 1, text.find('\n', comma) - comma - 1)).value_or("");
    }
    if (r.time < kYear2000) r.time = 0;
    store::cfg_set("ddns_cache", cache_text(r));
}

}  // namespace

std::optional<cache_record> parse_cache(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    cache_record r;
    r.address = std::string(text.substr(0, colon));
    const std::string rest(text.substr(colon + 1));
    char* end = nullptr;
    r.time = std::strtol(rest.c_str(), &end, 10);
    if (*end == ':') r.status = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    return r;
}

std::string cache_text(const cache_record& r) {
    return r.address + ":" + std::to_string(r.time) + ":" + std::to_string(r.status);
}

}  // namespace ddns

int get_ddns_update_interval(const char* provider) {
    return std::string_view(provider) == "dyndns" ? 2419200 : 86400;
}

int ddns_update_due(const char* provider) {
    const std::string wan_mode = store::cfg("wan_mode");
    if (store::cfg("ddns_wan_mode") != wan_mode) {
        store::cfg_set("ddns_wan_mode", wan_mode);
        return 0;
    }
    auto cached = ddns::parse_cache(store::cfg("ddns_cache"));
    if (!cached) return 0;
    if (cached->address != getIPAddress(store::cfg("wan_ifname")).value_or("")) return 0;
    if (cached->time < 1) return -1;
    return sys::now() - cached->time < get_ddns_update_interval(provider) ? -1 : 0;
}

void ddns_run_noip(const char* program, const char* user, const char* password, const char* interface) {
    std::string processes;
    while (myPipe("/sbin/ps", processes) == 0 && processes.find("noip2") != std::string::npos) {
        SYSTEM("/usr/bin/killall noip2");
        sys::sleep(1);
    }
    SYSTEM("/usr/sbin/rm /etc/no-ip2.conf");
    // The client makes its configuration from its arguments only: it has no other way to take the
    // account.
    SYSTEM("%s -C -I %s -u \"%s\" -p \"%s\" -U 1440 -Y", program, interface, user, password);
    sys::sleep(3);
    if (!sys::exists(ddns::kNoipConf)) {
        if (!ddns::noip_running()) return;
        for (int attempt = 0; !sys::exists(ddns::kNoipConf); ++attempt) {
            if (attempt == 5) return;
            sys::sleep(1);
            if (!sys::exists(ddns::kNoipConf) && ddns::noip_running())
                SYSTEM("/usr/bin/killall -SIGUSR1 noip2 >/dev/null 2>&1");
        }
    }
    SYSTEM("/usr/sbin/noip2 &");
}

int start_ddns_update() {
    ddns::kill_clients();
    if (store::cfg_int("ddns_enable") == 0 || !sys::exists("/tmp/wan_uptime")) return 0;
    const std::string provider = store::cfg("ddns_service_provider");
    if (ddns::is_maker(provider)) {
        ddns::run_maker_client();
        return 0;
    }
    const ddns::account_keys* keys = ddns::keys_of(provider);
    if (keys == nullptr) return 0;
    auto account = ddns::read_account(*keys);
    if (!account) return 0;
    if (provider == "noipdns" || provider == "peanuthull") sys::write_file(ddns::kCacheFile, "");
    ddns::run_client(*account);
    return 0;
}

int ddns_write_cache() {
    const std::string address = getIPAddress(store::cfg("wan_ifname")).value_or("");
    const std::string text = std::to_string(sys::now()) + "," + address + "\n";
    return sys::write_file(ddns::kCacheFile, text) ? 0 : -1;
}

int ddns_up() {
    const auto status = ddns::read_status();
    if (!status) {
        console_printf(true, "fail to open logfile\n");
        return -1;
    }
    const std::string provider = store::cfg("ddns_service_provider");
    if (ddns::is_maker(provider)) {
        if (*status == 200) {
            ddns::record(*status);
            store::cfg_set("need_show_displayone", "1");
            store::cfg_set("qvl_ddns_usb", "enable");
        } else {
            ddns::forget_update();
            store::cfg_set("qvl_ddns_usb", "");
        }
    } else if (ddns::success(*status)) {
        // The dyndns/3322 client writes its own cache file.
        if (provider != "dyndns" && provider != "qdns") ddns_write_cache();
        ddns::record(*status);
    } else {
        ddns::forget_update();
    }
    nvram_commit();
    SYSTEM("/usr/sbin/svcmux/rc_schedule restart");
    return 0;
}

int ddns_init() {
    if (store::cfg_int("ddns_enable") == 0) {
        console_printf(true, "+++ddns is disable, not need init++++\n");
        return 0;
    }
    console_printf(true, "+++++++++++++++ddns init\n");
    auto cached = ddns::parse_cache(store::cfg("ddns_cache"));
    if (!cached || cached->time <= 0) return 0;
    sys::write_file(ddns::kUpTimeFile, "0\n");
    sys::write_file(ddns::kStatusFile, std::to_string(cached->status) + "\n");
    sys::write_file(ddns::kCacheFile, std::to_string(cached->time) + "," + cached->address + "\n");
    return 0;
}

int start_qvl_ddns_register() {
    if (store::cfg_int("ddns_enable") == 0) {
        console_printf(true, "+++ddns is disable++++\n");
        return 0;
    }
    console_printf(true, "+++++QUORVEL DDNS Register++++++\n");
    SYSTEM("/usr/sbin/Quorvel_ddns create_accounts");
    return 0;
}
