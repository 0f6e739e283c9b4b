/*
 * Turns the USB share table into a lighttpd configuration and returns the arguments to start
 * lighttpd with. usb_httpd_arguments drives it: the command line becomes options, the table
 * becomes a list of shares, and lighttpd_conf writes one access block per share after a general
 * one for /shares/. The order of those blocks decides who may read what. One malformed table line
 * stops the whole run before a file is written, and the caller gets nullopt.
 */
#include "lab/tools/standin_webshare.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "common/sys/sys.h"
#include "lab/tools/standin_util.h"

namespace standin_webshare {
namespace {

constexpr const char* kTable = "/etc/usb_httpd.conf";
constexpr const char* kAccounts = "/etc/htpasswd";
constexpr const char* kShares = "/mnt/shares/";
constexpr const char* kModules = "/lab/host/lighttpd-modules";
constexpr const char* kRunDir = "/var/run/";

struct share_line {
    std::string path;  // "shares/U/music/"
    std::string read;
};

// nullopt means a bad line, while an empty table gives an empty list, which is valid. An empty
// line counts as bad, since it has no tabs.
std::optional<std::vector<share_line>> parse_table(const std::string& table, const note_fn& note) {
    std::vector<share_line> out;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find('\t');
        // Exactly two tabs are required. In "shares/U/music/", tab, "admin", tab, "x" they stand
        // at 15 and 21, so the read field is the 5 characters from 16; the third field must be
        // there but is not used.
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        const std::string path = line.substr(0, first);
        // The prefix test comes before path.back(), which needs a path that isn't empty. As the
        // path must also end in a slash, a ".." folder anywhere in it shows up as "/../".
        if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos ||
            path.rfind("shares/", 0) != 0 || path.back() != '/' || path.find("/../") != std::string::npos) {
            note(std::string(kTable) + ": line \"" + line + "\" is not of the table's form");
            return std::nullopt;
        }
        out.push_back({path, line.substr(first + 1, second - first - 1)});
    }
    // lighttpd applies every matching block in order, the last one winning: shorter prefixes first.
    std::stable_sort(out.begin(), out.end(),
                     [](const share_line& a, const share_line& b) { return a.path.size() < b.path.size(); });
    // The sort is stable, so of two lines for the same path the later one in the table still comes
    // last and wins.
    return out;
}

// Each block sets url.access-deny again, and the two readable kinds also set auth.require, because
// a longer prefix lies inside shorter ones whose settings would otherwise carry over. With
// "shares/U/" read by "admin" and "shares/U/music/" by "nobody", the second block lifts the login
// for the music folder alone.
std::string access_block(const std::string& prefix, const std::string& read, const std::string& realm) {
    std::string out = "$HTTP[\"url\"] =^ " + double_quoted(prefix) + " {\n";
    if (read == "nobody") {
        out += "  url.access-deny = ()\n  auth.require = ()\n";
    } else if (read == "admin") {
        out += "  url.access-deny = ()\n  auth.require = (\"\" => (\"method\" => \"basic\", \"realm\" => " +
               double_quoted(realm) + ", \"require\" => \"valid-user\"))\n";
    } else {
        out += "  url.access-deny = (\"\")\n";
    }
    return out + "}\n";
}

}  // namespace

options parse_options(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-S") o.tls = true;
        // The options below count only with a word after them, so -S, which stands alone, is
        // tested first. A repeated option keeps its last value.
        if (i + 1 >= argc) continue;
        if (a == "-p") o.port = argv[i + 1];
        if (a == "-d") o.root = argv[i + 1];
        if (a == "-E") o.certificate = argv[i + 1];
        if (a == "-r") o.realm = argv[i + 1];
        // Only the presence of -c matters: its pattern is dropped, and lighttpd_conf assigns CGI
        // to names ending in ".cgi".
        if (a == "-c") o.cgi = true;
    }
    return o;
}

std::optional<std::string> lighttpd_conf(const options& opts, const std::string& table, const note_fn& note) {
    const std::optional<std::vector<share_line>> shares = parse_table(table, note);
    if (!shares) return std::nullopt;
    // The TLS and CGI modules are loaded only when asked for, under the same two conditions as
    // their settings further down.
    std::string out = "server.modules = (\"mod_access\", \"mod_alias\", \"mod_auth\", \"mod_authn_file\"" +
                      std::string(opts.tls ? ", \"mod_openssl\"" : "") + (opts.cgi ? ", \"mod_cgi\"" : "") +
                      ")\n";
    out += "server.port = " + double_quoted(opts.port) + "\n";
    out += "server.document-root = " + double_quoted(opts.root) + "\n";
    out += "index-file.names = (\"index.html\")\n";
    if (opts.tls) out += "ssl.engine = \"enable\"\nssl.pemfile = " + double_quoted(opts.certificate) + "\n";
    if (opts.cgi) out += "cgi.assign = (\".cgi\" => \"\")\n";
    out += "auth.backend = \"plain\"\nauth.backend.plain.userfile = " + double_quoted(kAccounts) + "\n";
    out += "alias.url = (\"/shares/\" => " + double_quoted(kShares) + ")\n";
    // "-" is neither "nobody" nor "admin", so the general block takes the deny branch. It must
    // come before the shares' blocks, which override it; a folder the table doesn't list keeps it.
    out += access_block("/shares/", "-", opts.realm);
    // The table's paths have no leading slash, but the URLs they are matched against do.
    for (const share_line& s : *shares) out += access_block("/" + s.path, s.read, opts.realm);
    return out;
}

std::optional<std::vector<std::string>> usb_httpd_arguments(const std::string& name, int argc, char** argv,
                                                            const note_fn& note) {
    const options opts = parse_options(argc, argv);
    // A table that can't be read counts as empty: the server still gets a configuration, with the
    // general block alone.
    const std::optional<std::string> conf = lighttpd_conf(opts, sys::read_file(kTable).value_or(""), note);
    if (!conf) return std::nullopt;
    const std::string path = kRunDir + name + ".lighttpd.conf";
    // The configuration and pid files both carry `name`, so servers started under different names
    // don't overwrite each other's. The pid line is added here because lighttpd_conf isn't given
    // the name.
    if (!sys::replace_file(path,
                           *conf + "server.pid-file = " + double_quoted(kRunDir + name + ".pid") + "\n")) {
        note("cannot write " + path);
        return std::nullopt;
    }
    note("the access table served by lighttpd (" + path + ")");
    return std::vector<std::string>{"-f", path, "-m", kModules};
}

}  // namespace standin_webshare
