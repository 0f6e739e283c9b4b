/*
 * Turns the stored FTP settings and the USB share list into an account file and a bftpd
 * configuration, then launches the IPv4 and IPv6 daemons on them. Text builders make the file
 * contents; the local helpers write them and report a failed write as false, which keeps
 * start_ftpd from launching anything. Starting follows a fixed order: kill old daemons, check
 * switches and disk, reset the LAN's port-21 rule, write both files, launch.
 */
#include "svcmux/ftpd/ftpd_cfg.h"

#include <cstdio>
#include <optional>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace ftpd {
namespace {

constexpr const char* kPasswordFile = "/etc/ftpdpassword";
constexpr const char* kConf = "/etc/bftpd.conf";
constexpr const char* kSample = "/etc/bftpd.conf.sample";
// The account file's field end: a user name or password holding it would shift the fields.
constexpr std::string_view kFieldEnd = "\x01";

constexpr const char* kReadLines =
    "    ALLOWCOMMAND_NLST=\"no\"\n"
    "    ALLOWCOMMAND_LIST=\"no\"\n"
    "    ALLOWCOMMAND_RETR=\"no\"\n";
constexpr const char* kWriteLines =
    "    ALLOWCOMMAND_DELE=\"no\"\n"
    "    ALLOWCOMMAND_STOR=\"no\"\n"
    "    ALLOWCOMMAND_XMKD=\"no\"\n"
    "    ALLOWCOMMAND_MKD=\"no\"\n"
    "    ALLOWCOMMAND_APPE=\"no\"\n"
    "    ALLOWCOMMAND_RMD=\"no\"\n"
    "    ALLOWCOMMAND_XRMD=\"no\"\n"
    "    ALLOWCOMMAND_MPUT=\"no\"\n";

// A share's folder path in bftpd.conf is at most 127 characters.
constexpr size_t kMostFolderPath = 127;

struct daemon_flags {
    const char* ipv4;
    const char* ipv6;
};

// By the LAN and WAN password flags (each the integer 1, or not).
daemon_flags start_commands(bool lan_password, bool wan_password) {
    // Both flags are tested together first, since each later test looks at one alone.
    if (lan_password && wan_password)
        return {"/usr/sbin/bftpd -d -L -W -P 19", "/usr/sbin/bftpd_ipv6 -d -L -W -P 19 -6"};
    if (lan_password) return {"/usr/sbin/bftpd -d -L -P 19", "/usr/sbin/bftpd_ipv6 -d -L -P 19 -6"};
    if (wan_password) return {"/usr/sbin/bftpd -d -W -P 19", "/usr/sbin/bftpd_ipv6 -d -W -P 19 -6"};
    return {"/usr/sbin/bftpd -d -P 19", "/usr/sbin/bftpd_ipv6 -d -P 19 -6"};
}

bool flag_value(const char* key) {
    return nvram_to_i(store::cfg(key).c_str(), 0) == 1;
}

// The LAN interface of the port-21 rule, checked; nothing (with a console line) for another form.
std::optional<std::string> lan_interface() {
    // The name is placed unquoted in iptables command lines, so it has to pass check_ifname before
    // SYSTEM sees it.
    const std::string lan_if = store::cfg("lan_if");
    std::optional<std::string> checked = check_ifname(lan_if);
    if (!checked) LOG_FUNC("refused lan_if <%s>: FTP is not served\n", visible(lan_if).c_str());
    return checked;
}

// iptables -D removes one rule that matches this text, so the text must stay the same as the rule
// start_ftpd inserts. The rule is often absent, and the message about that is thrown away.
void delete_lan_rule(const std::string& lan_if) {
    SYSTEM("/usr/sbin/iptables -D INPUT -i %s -p tcp --dport 21 -j DROP 2>/dev/null", lan_if.c_str());
}

// false only when the file could not be written (nothing to write is no failure).
bool write_password_file() {
    const std::optional<std::string> user = sharing::line_value("http_username", kFieldEnd);
    const std::optional<std::string> password = sharing::secret_value("http_password", kFieldEnd);
    if (!user || !password) return true;
    if (sys::replace_file(kPasswordFile, password_text(*user, *password), 0600)) return true;
    LOG_FUNC("can't open %s\n", kPasswordFile);
    return false;
}

bool write_conf(const std::vector<sharing::shared_folder>& shares) {
    // The old configuration is removed before the sample is read, so an unreadable sample leaves
    // none behind.
    if (sys::exists(kConf)) SYSTEM("/usr/sbin/rm /etc/bftpd.conf -rf");
    const std::optional<std::string> sample = sys::read_file(kSample);
    if (!sample) return true;
    for (const sharing::shared_folder& s : shares)
        std::printf("ftp share <%s> read %d write %d folder <%s>\n", visible(s.share.share_name).c_str(),
                    s.share.read, s.share.write, visible(s.share.folder).c_str());
    if (sys::replace_file(kConf, bftpd_conf_text(*sample, directory_blocks(shares)))) return true;
    LOG_FUNC("can't open %s\n", kConf);
    return false;
}

}  // namespace

std::string password_text(std::string_view user, std::string_view password) {
    std::string line;
    // The mark also follows the last field, before the newline. Nothing is escaped here, so
    // callers must have refused a user or password containing 0x01.
    for (std::string_view field : {user, password, std::string_view("ftp"), std::string_view("/mnt")})
        line.append(field).append(kFieldEnd);
    return line + "\n";
}

std::string directory_blocks(const std::vector<sharing::shared_folder>& shares) {
    std::string out;
    for (const sharing::shared_folder& s : shares) {
        // Write 1 opens the share whatever read says; nobody (2) closes it whatever the other says.
        const bool closed = s.share.read == SHARE_NOBODY || s.share.write == SHARE_NOBODY;
        const bool deny_write = closed || s.share.write == SHARE_ADMIN;
        // Read 0 with write 1 denies nothing, read 1 with write 0 denies writing alone, and read 0
        // with write 0 denies both.
        const bool deny_read = closed || (deny_write && s.share.read == SHARE_ADMIN);
        // Denied reading always comes with denied writing, so this one test finds the shares that
        // need no block.
        if (!deny_write) continue;
        const std::string folder = "/" + s.path.substr(0, kMostFolderPath - 1);
        out += "\n  directory \"" + folder + "\" {\n";
        if (deny_read) out += kReadLines;
        if (deny_write) out += kWriteLines;
        out += "  }\n";
    }
    return out;
}

std::string bftpd_conf_text(std::string_view sample, std::string_view blocks) {
    std::string out;
    bool replaced = false;
    for (size_t start = 0; start < sample.size();) {
        // The line keeps its newline. When the last line has none, find gives npos and the minimum
        // falls back to the last character: in "a\nb" the second pass starts and ends at 2. The
        // loop runs only for a non-empty sample, so size() - 1 cannot wrap.
        const size_t end = std::min(sample.find('\n', start), sample.size() - 1);
        const std::string_view line = sample.substr(start, end - start + 1);
        start = end + 1;
        if (line.find("flag_add") == std::string_view::npos) {
            out += line;
        } else if (!replaced) {
            out += blocks;
            replaced = true;
        }
    }
    return out;
}

}  // namespace ftpd

bool create_ftpd_cfg() {
    const SD_LIST list = SDL_get_shares(0);
    const bool account = ftpd::write_password_file();
    // write_conf stands left of && so that the configuration is still attempted when the account
    // file failed.
    return ftpd::write_conf(sharing::present_shares(list)) && account;
}

int start_ftpd() {
    SYSTEM("/usr/bin/killall -9 bftpd >/dev/null 2>&1");
    SYSTEM("/usr/bin/killall -9 bftpd bftpd_ipv6 >/dev/null 2>&1");
    const bool lan = store::cfg_first_is_1_or_t("ftp_server_enable");
    if (!(lan || store::cfg_first_is_1_or_t("ftp_server_wan_enable")) || !sharing::usb_disk_ready()) return 0;
    const std::optional<std::string> lan_if = ftpd::lan_interface();
    if (!lan_if) return 0;
    // Deleting first keeps repeated starts from piling up copies of the DROP rule, and lifts it
    // when FTP is on for the LAN again.
    ftpd::delete_lan_rule(*lan_if);
    if (!lan) SYSTEM("/usr/sbin/iptables -I INPUT -i %s -p tcp --dport 21 -j DROP", lan_if->c_str());
    // The daemons never start on an account or a configuration left from before.
    if (!create_ftpd_cfg()) return 0;
    const ftpd::daemon_flags commands = ftpd::start_commands(ftpd::flag_value("ftp_server_pwd_enable"),
                                                             ftpd::flag_value("ftp_server_wan_pwd_enable"));
    SYSTEM("%s", commands.ipv4);
    SYSTEM("%s", commands.ipv6);
    return 0;
}

int stop_ftpd() {
    SYSTEM("/usr/bin/killall -9 bftpd >/dev/null 2>&1");
    SYSTEM("/usr/bin/killall -9 bftpd_ipv6 >/dev/null 2>&1");
    // Without this, the LAN's port 21 would stay blocked after WAN-only FTP has stopped.
    if (const std::optional<std::string> lan_if = ftpd::lan_interface()) ftpd::delete_lan_rule(*lan_if);
    sys::sleep(2);
    return 0;
}

int ftpd_event(std::string_view name) {
    if (name == "mount" || name == "umount_done") return start_ftpd();
    if (name == "reconfig") {
        stop_ftpd();
        return start_ftpd();
    }
    // An umount while a disk remains falls through to the message and -1, as an unknown name does.
    if (name == "umount" && !sharing::usb_disk_ready()) return stop_ftpd();
    console_printf(true, "invalid events for ftpd\n");
    return -1;
}
