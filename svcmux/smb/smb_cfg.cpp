/*
 * Turns the router's stored settings and share list into Samba's files, then starts, reloads or
 * stops smbd and nmbd through shell commands. At the centre create_smb_cfg copies the templates
 * over the live files, gathers the checked values and, when none is refused, fills in the global
 * names, adds the account and appends the interface line and share sections. start_smb launches
 * the daemons on that result, and smb_event maps events onto a start, a stop or a rebuild. State
 * is kept in files under /etc and /tmp, and smb_environment has to run first because child
 * processes inherit its library path.
 */
#include "svcmux/smb/smb_cfg.h"

// DES_fcrypt is crypt(3)'s traditional DES, which OpenSSL 3 keeps only behind its older interface.
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/des.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/log.h"
#include "common/proc.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/trusted.h"
#include "platform/apcli/apcli.h"
#include "platform/ifgmap/ifgmap.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"

namespace smb {
namespace {

constexpr const char* kConf = "/etc/samba/smb.conf";
constexpr const char* kPasswd = "/etc/passwd";
constexpr const char* kLibraryPath = "/lib/private:/tmp/lib_in_ram";
constexpr size_t kMostLibraryPath = 500;
// The prefix the template's state, lock, cache, pid and private directories lie under.
constexpr const char* kDefaultHome = "/tmp/samba/";
// When this file can be read, its first line takes the place of kDefaultHome, provided
// home_directory accepts it.
constexpr const char* kHomeOverride = "/etc/smb_home_dir_string";
// The template's lock directory holds a messaging lock file per daemon process, named by its id; a
// daemon killed outright leaves its own behind.
constexpr const char* kMessageLocks = "/tmp/samba/var/locks/msg.lock";
constexpr size_t kMostHome = 127;
// The build setting of the split DES hashes' salt.
constexpr const char* kSalt = "qz";
// The account gets the first free id from here upward; free_uid ignores smaller ids such as root's
// 0.
constexpr int kFirstUid = 2000;
constexpr int kShareGid = 2064;
constexpr size_t kMostAlias = 19;
// Traditional DES crypt reads at most 8 characters, so a longer password is split and its rest is
// hashed separately.
constexpr size_t kFirstHashPart = 8;
// Up to 14 further characters are handed over, but DES uses only 8 of them: characters 9 to 16
// count and later ones do not change the hash.
constexpr size_t kSecondHashPart = 14;

// Source and target pairs, copied by each create_smb_cfg. Overwriting the targets is what lets the
// later steps append to them without piling up text from earlier runs.
const char* const kTemplates[][2] = {{"/etc/group.smb", "/etc/group"},
                                     {"/etc/passwd.smb", "/etc/passwd"},
                                     {"/etc/samba.conf/smbpasswd", "/etc/samba/smbpasswd"},
                                     {"/etc/samba.conf/smb.conf", "/etc/samba/smb.conf"}};

// The value after the first '=' that follows `word` in the line, or the line unchanged when there is
// no '=' there.
std::string with_value(std::string_view line, size_t word_end, std::string_view value) {
    // The search starts behind the matched word. In "\tworkgroup = WORKGROUP\n" the word ends at
    // 10 and '=' is at 11, so the first 12 characters stay and the result is "\tworkgroup
    // =HOME\n", with no blank after '='. The line end is cut off with the old value and has to be
    // added again.
    const size_t eq = line.find('=', word_end);
    if (eq == std::string_view::npos) return std::string(line);
    return std::string(line.substr(0, eq + 1)) + std::string(value) + "\n";
}

// Where `word` ends in the line when `after` follows it (npos: not so).
size_t word_then(std::string_view line, std::string_view word, std::string_view after) {
    // The second word need not follow directly: anything may stand between the two, and the
    // position returned is the end of the second word, ready for with_value.
    const size_t at = line.find(word);
    if (at == std::string_view::npos) return std::string_view::npos;
    const size_t then = line.find(after, at + word.size());
    return then == std::string_view::npos ? std::string_view::npos : then + after.size();
}

// Lines are matched by words found anywhere in them, and the first match decides. Order matters: a
// line with "server" in it never reaches the netbios tests, and one with "workgroup" never reaches
// the others.
std::string rewrite_line(std::string_view line, const global_names& names) {
    if (line.empty() || line[0] == '\n' || line[0] == '\r') return std::string(line);
    if (const size_t at = line.find("workgroup"); at != std::string_view::npos)
        return with_value(line, at + 9, names.workgroup);
    if (line.find("server") != std::string_view::npos) {
        // "server" alone is not enough: "server role = standalone server" has no "string" after it
        // and is copied unchanged.
        const size_t end = word_then(line, "server", "string");
        return end == std::string_view::npos ? std::string(line) : with_value(line, end, names.server_name);
    }
    if (line.find("netbios") != std::string_view::npos) {
        if (const size_t end = word_then(line, "netbios", "name"); end != std::string_view::npos)
            return with_value(line, end, names.server_name);
        if (const size_t end = word_then(line, "netbios", "aliases"); end != std::string_view::npos)
            return with_value(line, end, names.aliases);
    }
    return std::string(line);
}

// The Samba home directory: the override file's path when it is a plain absolute path, else the
// default.
std::string home_directory() {
    const std::optional<std::string> text = sys::read_file(kHomeOverride);
    if (!text) return kDefaultHome;
    // Only the first line counts, cut to 127 characters; without a line end, find gives npos and
    // the limit applies. An empty first line fails the '/' test below, so the default is used.
    const std::string home = text->substr(0, std::min(text->find('\n'), kMostHome));
    // The path is later pasted unquoted into shell commands, so only letters, digits and "/_-."
    // may pass. A blank, quote or ';' would change the command, and ".." could lead elsewhere.
    bool plain = home.starts_with('/') && home.find("..") == std::string::npos;
    for (char c : home)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.'))
            plain = false;
    if (plain) return home;
    LOG_FUNC("refused samba home directory <%s>, using %s\n", visible(home).c_str(), kDefaultHome);
    return kDefaultHome;
}

// Builds the folders the daemons expect and the RAM copies that ensure_daemon falls back on.
// `home` must come from home_directory, as it enters the commands unquoted.
void prepare_home(const std::string& home) {
    const char* h = home.c_str();
    SYSTEM("mkdir -p /tmp/home_directory/");
    SYSTEM("mkdir -p %s/var/cores/", h);
    SYSTEM("chmod 0700 %s/var/cores/", h);
    SYSTEM("ln -sf /etc/ %s/etc", h);
    SYSTEM("cd /etc/; cp -a samba.conf/ samba");
    // These three mkdir calls lack -p and rely on the var folder that the var/cores line above has
    // created.
    SYSTEM("mkdir %s/var/locks", h);
    SYSTEM("mkdir %s/var/cache", h);
    SYSTEM("mkdir %s/var/run", h);
    SYSTEM("mkdir -p %s/private/", h);
    SYSTEM("mkdir -p /tmp/lib_in_ram/");
    // The target folder has to exist first. It is also on the library path set by smb_environment,
    // so the daemons can load their libraries from there.
    SYSTEM("cp -af /lib/smblibforcp/* /tmp/lib_in_ram/");
    SYSTEM("cp -af /usr/sbin/smbd /tmp/lib_in_ram/");
    SYSTEM("cp -af /usr/sbin/nmbd /tmp/lib_in_ram/");
}

// Yields nothing as soon as one value is refused, yet reads all of them first so that each refused
// key gets its own console line. The AP name is read only in access-point operation; otherwise the
// alias is empty.
std::optional<global_names> read_global_names() {
    const std::optional<std::string> workgroup = sharing::line_value("storage_new_workgroup");
    const std::optional<std::string> server = sharing::line_value("storage_machine_name");
    const std::optional<std::string> alias =
        get_ap_mode_enable() ? sharing::line_value("wifi_ap_name") : std::optional<std::string>("");
    if (!workgroup || !server || !alias) return std::nullopt;
    // A long alias is not a refusal: 19 characters are still taken, 20 lead to an empty alias
    // while the other two names are kept.
    if (alias->size() <= kMostAlias) return global_names{*workgroup, *server, *alias};
    LOG_FUNC("NetBIOS alias <%s> is longer than %zu characters: left out\n", visible(*alias).c_str(),
             kMostAlias);
    return global_names{*workgroup, *server, ""};
}

// Works on the freshly copied template. When the file can't be read or replaced it returns at
// once, without the pause that follows a successful write.
void write_global_names(const global_names& names) {
    const std::optional<std::string> conf = sys::read_file(kConf);
    if (!conf || !sys::replace_file(kConf, rewrite_global_names(*conf, names))) return;
    sys::sleep(2);
}

// crypt(3)'s traditional DES through libcrypto: a static program would otherwise carry the C
// library's libcrypt with every other hash it knows.
std::string des_hash(std::string_view part) {
    // A traditional DES hash has 13 characters, two of salt and eleven of result, plus the closing
    // zero byte. The part is copied into a string because the function needs zero-terminated text.
    char hash[14] = {};
    return ::DES_fcrypt(std::string(part).c_str(), kSalt, hash) == nullptr ? "" : hash;
}

// The account's /etc/passwd line and its Samba password.
void add_account(const std::string& user, const std::string& password) {
    const std::optional<std::string> passwd = sys::read_file(kPasswd);
    // Nothing means the account already has its line, so no second one is added, but its Samba
    // password is still set below.
    const std::optional<int> uid = free_uid(passwd.value_or(""), user);
    // The system account has to be there before smbpasswd runs, since "smbpasswd -a" adds only
    // users the system knows. When the line can't be written, the Samba password is therefore not
    // attempted.
    if (uid && !sys::append_file(kPasswd, passwd_entry(user, password, *uid))) {
        std::printf("can't open %s", kPasswd);
        return;
    }
    // With -s smbpasswd reads from its standard input, so the password never appears among the
    // arguments, which a process listing would show.
    sys::program_start smbpasswd{{"/usr/sbin/smbpasswd", "-a", "-s", user}};
    // An empty password needs -n, which marks the account as having none, instead of two empty
    // input lines.
    if (password.empty())
        smbpasswd = {{"/usr/sbin/smbpasswd", "-a", user, "-n"}, true};
    else
        smbpasswd.input = password + "\n" + password + "\n";
    sys::runner().start(smbpasswd);
}

std::string address_of(std::string_view ifname) {
    return getIPAddress(ifname).value_or("");
}

// The trailing blank separates entries, so callers can simply join them.
std::string interface_entry(std::string_view ifname, std::string_view address, std::string_view mask) {
    return std::string(ifname) + " " + std::string(address) + "/" + std::string(mask) + " ";
}

// group1 with the stored LAN address; nothing (with a console line) for a stored value of another form.
std::optional<std::string> stored_lan_entry() {
    const std::string address = store::cfg("lan_ipaddr");
    const std::string mask = store::cfg("lan_netmask");
    if (check_ipv4(address) && check_netmask(mask)) return interface_entry("group1", address, mask);
    LOG_FUNC("refused lan_ipaddr <%s> or lan_netmask <%s>\n", visible(address).c_str(),
             visible(mask).c_str());
    return std::nullopt;
}

std::optional<std::string> interfaces_line() {
    std::string entries;
    if (store::cfg_first_is_1("lan_bridge_enable")) {
        for (int band = 1; band <= 2; ++band) {
            const char* ifname = apcli_interface_group_get(band);
            // A band whose interface has no address is skipped; when both are skipped, the stored
            // LAN address below takes over.
            if (const std::string address = address_of(ifname); !address.empty())
                entries += interface_entry(ifname, address, getNetMask(ifname).value_or(""));
        }
    } else if (get_ap_mode_enable()) {
        entries = interface_entry("group1", address_of("group1"), getNetMask("group1").value_or(""));
    }
    if (entries.empty()) {
        const std::optional<std::string> lan = stored_lan_entry();
        if (!lan) return std::nullopt;
        entries = *lan;
    }
    // Added only after the fallback above: put earlier, this entry would make the list non-empty
    // and the LAN address would be lost. The mask of all ones limits the entry to that single
    // address.
    if (!store::cfg("ombrel_registration_owner").empty())
        if (const std::string address = address_of("Pondrils"); !address.empty())
            entries += interface_entry("Pondrils", address, "255.255.255.255");
    return "\tinterfaces = " + entries;
}

// "nobody" is the account guests act as, so naming it next to the user opens that list to them:
// "admin" becomes "admin,nobody".
std::string access_list(std::string_view user, int code) {
    return code == SHARE_EVERYONE ? std::string(user) + ",nobody" : std::string(user);
}

// Looks for the full path as text in the process list; a failed ps counts as not running.
bool daemon_runs(std::string_view path) {
    std::string ps;
    return myPipe("/sbin/ps", ps) == 0 && ps.find(path) != std::string::npos;
}

// Starts smbd or nmbd: a hang-up when it runs, else its start, then the RAM copy when neither shows.
const char* daemon_flags(std::string_view name) {
    return name == "nmbd" ? " -D " : " -D";
}

// A running daemon is told to reread its configuration even while the interface is unusable; only
// a fresh start depends on `usable`. The console lines are tied to smbd so that a start of both
// daemons reports once.
void start_daemon(const char* name, bool usable) {
    const std::string path = std::string("/usr/sbin/") + name;
    if (daemon_runs(path)) {
        if (std::string(name) == "smbd") console_printf(true, "reload samba\n");
        SYSTEM("/usr/bin/killall -HUP %s", name);
    } else {
        if (std::string(name) == "smbd") console_printf(true, "restart samba\n");
        if (usable)
            SYSTEM("%s%s", path.c_str(), daemon_flags(name));
        else
            console_printf(true, "interface not up\n");
    }
}

// A daemon that did not come up from flash is started from its copy in RAM.
void ensure_daemon(const char* name, bool usable) {
    // Asks by process name, unlike daemon_runs, so a copy started from either folder counts.
    if (process_exist(name)) return;
    console_printf(true, "%s not still not exist\n", name);
    if (usable) SYSTEM("/tmp/lib_in_ram/%s%s", name, daemon_flags(name));
}

// The daemons may start unless an operating-mode change is under way and group1 has no address yet.
bool interface_usable() {
    // The address is looked up only while the mode-change marker exists; without it the daemons
    // may start at once.
    if (!sys::exists("/tmp/changing_from_router_to_ap") || !address_of("group1").empty()) return true;
    console_printf(true, "interface %s not have ip\n", "group1");
    return false;
}

// The lock files of daemons that no longer run, so that restarts do not fill /tmp: only files named
// by a process id, in the folder Samba made for them (ours alone, not a link).
void remove_dead_message_locks() {
    if (!is_trusted_dir(kMessageLocks)) return;
    DIR* dir = sys::opendir(kMessageLocks);
    if (dir == nullptr) return;
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(dir)) {
        // The upper bound keeps the later cast to pid_t from cutting a large number down to
        // another process's id. The comparison with to_string accepts only the plain spelling, so
        // "0400" is not taken for process 400.
        const std::optional<long> pid = check_int(entry->d_name, 1, std::numeric_limits<pid_t>::max());
        if (pid && std::to_string(*pid) == entry->d_name && !process_live(static_cast<pid_t>(*pid)))
            dead.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // Names are gathered first and removed after the folder is closed, because deleting entries
    // during readdir leaves open which ones it still returns.
    for (const std::string& name : dead) sys::unlink(std::string(kMessageLocks) + "/" + name);
}

void append_conf(const std::string& text) {
    if (!sys::append_file(kConf, text)) std::printf("can't open %s", kConf);
}

}  // namespace

std::string rewrite_global_names(std::string_view conf, const global_names& names) {
    std::string out;
    for (size_t start = 0; start < conf.size();) {
        // The piece includes its line end. A last line without one makes find return npos, and
        // size() - 1 then takes the rest; the loop condition keeps an empty text from reaching
        // that subtraction.
        const size_t end = std::min(conf.find('\n', start), conf.size() - 1);
        out += rewrite_line(conf.substr(start, end - start + 1), names);
        start = end + 1;
    }
    return out;
}

// Names and paths go in as they are, so the shares should have passed the checks of
// present_shares. Each share that is written gets eleven lines, the last of them deciding about
// guests.
std::string share_sections(const std::vector<sharing::shared_folder>& shares, std::string_view user,
                           bool with_password) {
    std::string out;
    for (const sharing::shared_folder& s : shares) {
        const SHARE_T& share = s.share;
        // One "nobody" code hides the whole share, even when the other code is open to everyone.
        if (share.read == SHARE_NOBODY || share.write == SHARE_NOBODY) continue;
        out += "[" + share.share_name + "]\n";
        out += "\tpath=/mnt/" + s.path + "\n";
        out += "\treadonly = no\n";
        out += "\tread list = " + (with_password ? std::string(user) : access_list(user, share.read)) + "\n";
        out +=
            "\twrite list = " + (with_password ? std::string(user) : access_list(user, share.write)) + "\n";
        out += "\tbrowseable = yes\n\twritable = yes\n\tcreate mask = 0664\n\tdirectory mask = 0775\n";
        out += "\tloose allocate = yes\n";
        // With the password asked every share is the account's alone: a guest never gets in.
        const bool open = !with_password && (share.read == SHARE_EVERYONE || share.write == SHARE_EVERYONE);
        out += open ? "\tguest ok=yes\n" : "\tinvalid users=nobody\n";
    }
    return out;
}

// For "password1234" the password field holds the hash of "password" and the home-directory field
// that of "1234". With 8 characters or fewer the second field stays empty. Only "admin" gets a
// shell.
std::string passwd_entry(std::string_view user, std::string_view password, int uid) {
    const std::string first = des_hash(password.substr(0, kFirstHashPart));
    const std::string second =
        password.size() > kFirstHashPart ? des_hash(password.substr(kFirstHashPart, kSecondHashPart)) : "";
    const char* shell = user == "admin" ? "/sbin/sh" : "/dev/null";
    return std::string(user) + ":" + first + ":" + std::to_string(uid) + ":" + std::to_string(kShareGid) +
           "::" + second + ":" + shell + "\n";
}

std::optional<int> free_uid(std::string_view passwd, std::string_view user) {
    // Goes through the whole text once for each candidate id, and ends at the first id no line
    // holds or at the one the user holds. With 2000 and 2001 taken by others the answer is 2002.
    for (int uid = kFirstUid;; ++uid) {
        bool taken = false;
        for (size_t start = 0; start < passwd.size();) {
            const size_t end = std::min(passwd.find('\n', start), passwd.size());
            const std::string_view line = passwd.substr(start, end - start);
            start = end + 1;
            const size_t name_end = line.find(':');
            // Finds the colon before the id, the second one in the line. A line with no colon
            // starts the search at its end and so finds none; such lines are skipped.
            const size_t uid_at =
                line.find(':', name_end == std::string_view::npos ? line.size() : name_end + 1);
            if (uid_at == std::string_view::npos) continue;
            const std::string_view id = line.substr(uid_at + 1, line.find(':', uid_at + 1) - uid_at - 1);
            if (id != std::to_string(uid)) continue;
            if (line.substr(0, name_end) == user) return std::nullopt;
            taken = true;
        }
        if (!taken) return uid;
    }
}

}  // namespace smb

// The folders are added behind an existing library path and the whole is limited to 500
// characters. Commands started later inherit the variable. The home is prepared only when it or
// /tmp/home_directory/ is absent, so repeated actions do not copy everything again.
void smb_environment() {
    const char* old = std::getenv("LD_LIBRARY_PATH");
    std::string path =
        old != nullptr && *old != '\0' ? std::string(old) + ":" + smb::kLibraryPath : smb::kLibraryPath;
    ::setenv("LD_LIBRARY_PATH", path.substr(0, smb::kMostLibraryPath).c_str(), 1);
    const std::string home = smb::home_directory();
    if (!sys::exists(home) || !sys::exists("/tmp/home_directory/")) smb::prepare_home(home);
    LOG_FUNC("samba home directory %s\n", home.c_str());
}

bool create_smb_cfg() {
    // Comes before anything is read or checked, so a refused setting leaves the plain templates in
    // place without account or shares.
    for (const auto& [from, to] : smb::kTemplates) SYSTEM("/bin/cp -f %s %s 2>/dev/null", from, to);
    const std::optional<smb::global_names> names = smb::read_global_names();
    // A colon separates the fields of /etc/passwd, so a user name holding one would add fields of
    // its own.
    const std::optional<std::string> user = sharing::line_value("http_username", ":");
    const std::optional<std::string> password = sharing::secret_value("http_password");
    const std::optional<std::string> interfaces = smb::interfaces_line();
    // Tested together after all have been read, so that several bad settings are all reported in
    // one run.
    if (!names || !user || !password || !interfaces) {
        console_printf(true, "smb: a refused setting leaves Samba unstarted\n");
        return false;
    }
    smb::write_global_names(*names);
    smb::add_account(*user, *password);
    const bool with_password = store::cfg_first_is_1("smb_server_pwd_enable");
    // Appended text belongs to the section the file ends in, so these global lines have to stand
    // before the first share section. "bind interfaces only" makes the interface line a limit and
    // not merely a hint.
    std::string globals = "\tfollow symlinks = no \n\thost msdfs = no\n\thostname lookups = no\n" +
                          *interfaces + "\n\tbind interfaces only = yes\n\n\n";
    // "Bad User" turns a login under an unknown name into a guest login, while a wrong password
    // for a known name still fails. The setting is asked with a different helper than
    // with_password.
    if (!store::cfg_first_not_0("smb_server_pwd_enable")) globals += "\tmap to guest=Bad User\n";
    smb::append_conf(globals +
                     smb::share_sections(sharing::present_shares(SDL_get_shares(0)), *user, with_password));
    SYSTEM("/bin/ln -sf %s /etc/smb.conf", smb::kConf);
    return true;
}

// Returns 0 in every case, also when Samba is off, no disk is ready or a setting was refused; the
// console tells the difference.
int start_smb() {
    if (!store::cfg_first_is_1("smb_server_enable") || !sharing::usb_disk_ready()) return 0;
    SYSTEM("/etc/mtk/mt7621_smp.sh storage");
    if (!create_smb_cfg()) return 0;
    const bool usable = smb::interface_usable();
    // Both daemons are started before either is checked, which gives the first one time to appear
    // while the second starts.
    smb::start_daemon("smbd", usable);
    smb::start_daemon("nmbd", usable);
    smb::ensure_daemon("smbd", usable);
    smb::ensure_daemon("nmbd", usable);
    return 0;
}

int stop_smb() {
    SYSTEM("/etc/mtk/mt7621_smp.sh wifi");
    for (const char* secrets : {"/etc/samba/secrets.tdb", "/etc/secrets.tdb", "/secrets.tdb"})
        SYSTEM("/bin/rm -f %s", secrets);
    SYSTEM("/usr/bin/killall -9 smbd >/dev/null 2>&1");
    // In access-point operation nmbd keeps running without smbd, so its lock file has to survive
    // the clean-up below.
    if (!get_ap_mode_enable()) SYSTEM("/usr/bin/killall -9 nmbd >/dev/null 2>&1");
    // Gives the killed processes time to disappear; one still alive would keep its lock file.
    sys::sleep(1);
    smb::remove_dead_message_locks();
    // Puts the saved account file back, which drops the share account that add_account appended.
    SYSTEM("/usr/sbin/cp -f /etc/passwd.bak /etc/passwd");
    SYSTEM("/usr/sbin/rm -f /etc/samba/smbpasswd");
    return 0;
}

// Events for a mounted disk need no check here because start_smb makes its own. Unknown names give
// -1, and so does "umount" while a disk is still ready.
int smb_event(std::string_view name) {
    if (name == "mount" || name == "umount_done") return start_smb();
    if (name == "reconfig") {
        stop_smb();
        return start_smb();
    }
    if (name == "umount" && !sharing::usb_disk_ready()) return stop_smb();
    if (name == "ap_up" || name == "ap_down") {
        // Access-point changes alter the alias and the interfaces, so the configuration is rebuilt
        // first; a refused setting leaves the daemons as they are. Neither event asks for
        // smb_server_enable or a disk here.
        if (!create_smb_cfg()) return 0;
        // The two events look at different daemons: "ap_up" asks whether nmbd is there to reload
        // or must be started, "ap_down" whether smbd still needs nmbd or it can be killed.
        if (smb::daemon_runs(name == "ap_up" ? "/usr/sbin/nmbd" : "/usr/sbin/smbd"))
            SYSTEM("/usr/bin/killall -HUP nmbd");
        else if (name == "ap_up")
            SYSTEM("/usr/sbin/nmbd -D ");
        else
            SYSTEM("/usr/bin/killall -9 nmbd 2>/dev/null");
        return 0;
    }
    console_printf(true, "invalid events for smb\n");
    return -1;
}
