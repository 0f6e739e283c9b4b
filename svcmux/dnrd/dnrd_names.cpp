/*
 * Turns stored settings and the text of resolv.conf into what the DNS relay is given: lines for
 * /etc/hosts and -s options for its command line. stored_names gathers the settings into one
 * host_names value, relay_names or hijack_names makes the list of names from it, and hosts_text
 * prints that list against one address. Values are checked on the way, names by hosts_word and
 * servers by check_ipv4, and a refused one is dropped while the rest go on.
 */
#include "svcmux/dnrd/dnrd_names.h"

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"

namespace dnrd {
namespace {

// Counts accepted servers; a refused line before them takes no place.
constexpr int kMostServers = 3;

std::string setting_or(std::string_view key, std::string_view built_in) {
    std::string value = store::cfg(key);
    return value.empty() ? std::string(built_in) : value;
}

// A hosts line is "address name": a blank or a control byte would add names, '#' would start a comment.
bool hosts_word(std::string_view word) {
    if (word.empty()) return false;
    // As unsigned char, bytes from 0x80 up (UTF-8 text) stay above ' '; a signed char would make
    // them negative and refuse them.
    for (unsigned char c : word)
        if (c <= ' ' || c == 0x7f || c == '#') return false;
    return true;
}

// A name made of one value: what goes before and after it.
struct around {
    std::string before;
    std::string after;
};

// The names made of one value, or none (said on the console) when the value cannot be a hosts name.
void add_names(std::vector<std::string>& out, std::string_view what, std::string_view value,
               std::initializer_list<around> forms) {
    if (!hosts_word(value)) {
        // An empty value is dropped without a message.
        if (!value.empty())
            LOG_FUNC("%.*s \"%s\" left out of /etc/hosts\n", static_cast<int>(what.size()), what.data(),
                     visible(value).c_str());
        return;
    }
    // The value alone has been checked, so the caller answers for before and after. "nas" with
    // {"", ".myquorvel.net"} gives "nas.myquorvel.net".
    for (const around& form : forms) out.push_back(form.before + std::string(value) + form.after);
}

void add_web_names(std::vector<std::string>& out, const host_names& n) {
    add_names(out, "local_web_domain", n.primary, {{"www.", ""}, {"", ""}});
    add_names(out, "local_web_domain2", n.secondary, {{"www.", ""}, {"", ""}});
}

}  // namespace

std::string primary_domain() {
    return setting_or("local_web_domain", "myquorvel.com");
}

std::string secondary_domain() {
    return setting_or("local_web_domain2", "myquorvel.net");
}

host_names stored_names() {
    return {primary_domain(), secondary_domain(), store::cfg("product_name"), store::cfg("wan_account"),
            store::cfg("storage_machine_name")};
}

std::vector<std::string> relay_names(const host_names& n) {
    std::vector<std::string> out;
    add_web_names(out, n);
    add_names(out, "product_name", n.product, {{"", ".local"}, {"", ""}});
    if (!n.account.empty() && n.account == n.product)
        LOG_FUNC("wan_account BOARD_ID same, wan_account no need in host file\n");
    else
        add_names(out, "wan_account", n.account, {{"", ""}});
    // Both domains serve as suffixes here, which add_names does not check. One bad domain
    // therefore drops all three storage names, the bare one included.
    if (hosts_word(n.primary) && hosts_word(n.secondary))
        add_names(out, "storage_machine_name", n.storage,
                  {{"", "." + n.secondary}, {"", "." + n.primary}, {"", ""}});
    return out;
}

std::vector<std::string> hijack_names(const host_names& n) {
    std::vector<std::string> out;
    add_web_names(out, n);
    add_names(out, "product_name", n.product, {{"", ""}});
    return out;
}

std::string hosts_text(std::string_view address, const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += std::string(address) + " " + name + "\n";
    return text;
}

std::string upstream_servers(std::string_view resolv_conf) {
    std::string servers;
    int count = 0;
    for (const std::string& line : text::lines(resolv_conf)) {
        if (count >= kMostServers) break;
        const size_t at = line.find("nameserver");
        if (at == std::string::npos) continue;
        const std::string server = text::first_word(line.substr(at + 10));
        auto checked = check_ipv4(server);
        if (!checked) {
            LOG_FUNC("nameserver \"%s\" is not an IPv4 address, skipped\n", visible(server).c_str());
            continue;
        }
        servers += " -s " + *checked + " ";
        ++count;
    }
    return count == 0 ? " -s 1.1.1.1" : servers;
}

void link_relay_program() {
    if (!sys::exists("/var/dnrd_1")) SYSTEM("/bin/ln -sf /usr/sbin/dnrd /var/dnrd_1");
}

}  // namespace dnrd
