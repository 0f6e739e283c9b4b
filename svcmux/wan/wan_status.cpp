#include "svcmux/wan/wan_status.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/netutil.h"
#include "svcmux/wan/wan_record.h"

namespace {

// A status line is read into 511 bytes; a longer line arrives in pieces, each judged as a line.
constexpr int kLineBuffer = 511;

// The value after `keyword` when the line is longer than the keyword and begins with it.
const char* keyword_value(const char* line, std::string_view keyword) {
    if (std::strlen(line) <= keyword.size() || std::strncmp(line, keyword.data(), keyword.size()) != 0)
        return nullptr;
    return skip_char(line + keyword.size(), ' ');
}

// A value that does not fit its field is skipped, because a cut address would still look like an address.
template <size_t N>
void fill(char (&field)[N], const char* value) {
    size_t len = std::strlen(value);
    if (len >= N) return;
    std::memcpy(field, value, len + 1);
}

// The first occurrence wins.
template <size_t N>
void fill_once(char (&field)[N], const char* value) {
    if (field[0] == '\0') fill(field, value);
}

void take_dns(wan_info& info, const char* value) {
    for (auto* slot : {&info.dns1, &info.dns2, &info.dns3}) {
        if ((*slot)[0] != '\0') continue;
        fill(*slot, value);
        return;
    }
}

void take_status_line(wan_info& info, const char* line) {
    const char* value;
    if ((value = keyword_value(line, "dns")) != nullptr) {
        take_dns(info, value);
    } else if ((value = keyword_value(line, "route")) != nullptr) {
        fill_once(info.route, value);
    } else if ((value = keyword_value(line, "ip")) != nullptr) {
        fill_once(info.ip, value);
    } else if ((value = keyword_value(line, "subnet")) != nullptr) {
        fill_once(info.subnet, value);
    } else if ((value = keyword_value(line, "domain")) != nullptr) {
        fill_once(info.domain, value);
    } else if ((value = keyword_value(line, "lease")) != nullptr) {
        info.lease = store::to_int(value);
    } else if ((value = keyword_value(line, "serverid")) != nullptr) {
        fill_once(info.serverid, value);
    }
}

}  // namespace

const char* skip_char(const char* text, char ch) {
    while (*text == ch && ch != '\0') ++text;
    return text;
}

int parse_wan_info(int n, wan_info* info) {
    *info = wan_info{};
    FILE* f = fopen_ext("/tmp/w/info_", n, "r");
    if (f == nullptr) return -1;
    char line[kLineBuffer];
    while (fgetline(line, sizeof line, f) != nullptr) take_status_line(*info, line);
    std::fclose(f);
    return 0;
}

int parse_demand_info(int n, char (&local)[WAN_INFO_FIELD], char (&remote)[WAN_INFO_FIELD]) {
    local[0] = '\0';
    remote[0] = '\0';
    FILE* f = fopen_ext("/tmp/w/demand_", n, "r");
    if (f == nullptr) return -1;
    char line[kLineBuffer];
    while (fgetline(line, sizeof line, f) != nullptr) {
        const char* value;
        if ((value = keyword_value(line, "local")) != nullptr) {
            fill(local, value);
        } else if ((value = keyword_value(line, "remote")) != nullptr) {
            fill(remote, value);
        }
    }
    std::fclose(f);
    return 0;
}

// Every server is checked here, whoever hands it in (the access-point modes pass peer values), and
// the file is replaced whole so a resolver never reads half of it.
int write_resolv_conf(const char* const servers[3]) {
    std::string text;
    for (int i = 0; i < 3; ++i) {
        if (servers[i] == nullptr || servers[i][0] == '\0') continue;
        std::optional<std::string> server = check_ipv4(servers[i]);
        if (!server) {
            LOG_FUNC("DNS server \"%s\" is not an IPv4 address, refused\n", visible(servers[i]).c_str());
            continue;
        }
        text += "nameserver " + *server + "\n";
    }
    return sys::replace_file("/etc/resolv.conf", text) ? 0 : -1;
}
