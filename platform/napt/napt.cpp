#include "platform/napt/napt.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/napt/napt_table.h"
#include "platform/napt/napt_testing.h"
#include "platform/vendor/vendor_files.h"

namespace napt {

std::vector<std::string>* testing::calls = nullptr;

namespace {

// The table's own lock. Callers hold their own lock (crit_enter) around a series of calls, so the
// table never locks their file again: a second flock of one file from one process waits forever.
constexpr std::string_view kDir = "/var/cnapt";
constexpr std::string_view kTable = "/var/cnapt/table";
constexpr std::string_view kTableLock = "/var/cnapt/table.lock";

int lock_file(std::string_view path) {
    int fd = sys::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }
    return fd;
}

void note(std::string call) {
    if (testing::calls != nullptr) testing::calls->push_back(std::move(call));
}

std::string text_of(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

bool write_beside(const std::string& path, const std::string& text) {
    sys::mkdir_p(path.substr(0, path.rfind('/')), 0755);
    return sys::replace_file(path, text);
}

// What the kernel module shows of the table, and in the lab what the table does to packets.
void publish(const table& t) {
    const std::string listing = vendor_path(vendor_file::cnapt_serv);
    if (!listing.empty()) write_beside(listing, service_listing(t));
    const std::string rules = vendor_path(vendor_file::cnapt_render);
    if (rules.empty() || !write_beside(rules, nat_rules(t))) return;
    SYSTEM("/usr/sbin/iptables-restore --noflush %s", shell_quote(rules).c_str());
}

// One change of the table, under its lock: read, change, and write only what changed.
template <class Change>
int change_table(Change change) {
    sys::mkdir_p(kDir, 0755);
    const int fd = lock_file(kTableLock);
    if (fd < 0) {
        LOG_FUNC("napt: cannot lock %s\n", kTableLock.data());
        return -1;
    }
    table t = parse_table(sys::read_file(kTable).value_or(""));
    int result = -1;
    if (change(t) && sys::replace_file(kTable, format_table(t), 0600)) {
        publish(t);
        result = 0;
    }
    ::close(fd);
    return result;
}

}  // namespace
}  // namespace napt

int crit_enter(crit_lock* lock) {
    if (lock == nullptr || lock->path == nullptr || lock->handle != 0) return -1;
    const int fd = napt::lock_file(lock->path);
    if (fd < 0) return -1;
    lock->handle = fd + 1;
    return 0;
}

int crit_leave(crit_lock* lock) {
    if (lock == nullptr || lock->handle == 0) return -1;
    ::close(lock->handle - 1);
    lock->handle = 0;
    return 0;
}

int cpm_add(const char* text) {
    const std::string t = napt::text_of(text);
    napt::note("cpm_add " + t);
    return napt::change_table([&](napt::table& table) { return napt::add_port_map(table, t); });
}

int cpm_del(const char* text) {
    const std::string t = napt::text_of(text);
    napt::note("cpm_del " + t);
    return napt::change_table([&](napt::table& table) { return napt::delete_port_map(table, t); });
}

int cpm_edit(const char* new_text, const char* old_text) {
    const std::string n = napt::text_of(new_text), o = napt::text_of(old_text);
    napt::note("cpm_edit " + n + " " + o);
    // The same text twice changes no entry: the rules of the WAN address of now are rendered again.
    return napt::change_table([&](napt::table& table) { return napt::edit_port_map(table, n, o); });
}

int cpm_flush(const char* kind) {
    const std::string k = napt::text_of(kind);
    napt::note("cpm_flush " + k);
    return napt::change_table([&](napt::table& table) { return napt::flush_port_maps(table, k); });
}

int cpt_add(const char* text) {
    const std::string t = napt::text_of(text);
    napt::note("cpt_add " + t);
    return napt::change_table([&](napt::table& table) { return napt::add_trigger(table, t); });
}

int cpt_del(const char* text) {
    const std::string t = napt::text_of(text);
    napt::note("cpt_del " + t);
    return napt::change_table([&](napt::table& table) { return napt::delete_trigger(table, t); });
}

int cpt_flush(void) {
    napt::note("cpt_flush");
    return napt::change_table([](napt::table& table) { return napt::flush_triggers(table); });
}

int cnapt_flush_bypriv(const char* lan_ipaddr, const char* lan_netmask) {
    const std::string ip = napt::text_of(lan_ipaddr), mask = napt::text_of(lan_netmask);
    napt::note("cnapt_flush_bypriv " + ip + " " + mask);
    return napt::change_table([&](napt::table& table) { return napt::flush_private(table, ip, mask); });
}
