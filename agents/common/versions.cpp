/*
 * Decides whether an offered package, engine or policy is newer than another. Package versions are
 * cut out of the name with sscanf and go through newer_version, which compares padded text; engine
 * and policy versions are parsed and compared as integers. VQR_is_newer_version takes the offer
 * from server_para, which must be filled before the call. The result codes differ: 1 means newer
 * from newer_version, but 0 means newer from VQR_is_newer_version.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "agents/common/updater.h"
#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/text.h"
#include "platform/store/store.h"

namespace {

// "%d.%03d.%03d.%03d" of a dotted version (numbers not read are 0, and so are all four when one is
// too large to read: the package rules refuse such a name before they compare it).
std::string padded(const char* version) {
    std::vector<int> n = text::dotted_numbers(version, 4).value_or(std::vector<int>(4, 0));
    char text[64];
    std::snprintf(text, sizeof text, "%d.%03d.%03d.%03d", n[0], n[1], n[2], n[3]);
    return text;
}

struct four {
    int n[4] = {0, 0, 0, 0};
};

// 0 at the first number where `server` is larger, -1 where smaller, 1 when all are equal.
int compare_four(const four& server, const four& local) {
    for (int i = 0; i < 4; ++i) {
        if (server.n[i] > local.n[i]) return 0;
        if (server.n[i] < local.n[i]) return -1;
    }
    return 1;
}

struct major_minor {
    int major = 0;
    int minor = 0;
};

// "V<major>.<minor>", numbers not read being 0 ("V2" is 2.0); nullopt without the leading 'V' or
// with a number too large to read.
std::optional<major_minor> policy_version(const std::string& version) {
    if (version.empty() || version[0] != 'V') return std::nullopt;
    std::optional<std::vector<int>> n = text::dotted_numbers(std::string_view(version).substr(1), 2);
    if (!n) return std::nullopt;
    return major_minor{(*n)[0], (*n)[1]};
}

// The four numbers after the 'V' of an engine's version; nullopt when one is too large to read.
std::optional<four> engine_version(std::string_view v) {
    // The caller must have seen the 'V': substr(1) drops the first character untested and throws
    // on an empty view.
    std::optional<std::vector<int>> n = text::dotted_numbers(v.substr(1), 4);
    if (!n) return std::nullopt;
    four out;
    std::copy(n->begin(), n->end(), out.n);
    return out;
}

// Whether a package name's dotted versions read (a number too large for %d would wrap into another).
bool package_versions_read(const char* name) {
    // Zero-filled, so a field that sscanf does not reach stays empty and still reads; that is why
    // "kwilt.tar.gz" passes here.
    char app[64] = {};
    char fw[64] = {};
    std::sscanf(name, "%*[^-]-v%63[^-]-%*[^-]-v%63[^-]", app, fw);
    return text::dotted_numbers(app, 4) && text::dotted_numbers(fw, 4);
}

}  // namespace

int newer_version(const char* p1, const char* p2) {
    if (p2 == nullptr || *p2 == '\0') return 1;
    if (p1 == nullptr || *p1 == '\0') return 0;
    bool dotted = std::strchr(p1, '.') != nullptr && std::strchr(p2, '.') != nullptr;
    std::string t1 = dotted ? padded(p1) : p1;
    std::string t2 = dotted ? padded(p2) : p2;
    std::printf("p1=%s,len1=%zu,p2=%s,len2=%zu\n", p1, std::strlen(p1), p2, std::strlen(p2));
    std::printf("tmp1=%s,len1=%zu,tmp2=%s,len2=%zu\n", t1.c_str(), t1.size(), t2.c_str(), t2.size());
    size_t length = std::min(t1.size(), t2.size());
    for (size_t i = 0; i < length; ++i) {
        if (t1[i] == '.' || t1[i] == t2[i]) continue;
        bool newer = static_cast<unsigned char>(t1[i]) > static_cast<unsigned char>(t2[i]);
        std::printf(newer ? "p1>p2\n" : "p1<p2\n");
        return newer ? 1 : 0;
    }
    std::printf("p1=p2\n");
    return 2;
}

int newer_app(const char* a, const char* b) {
    char app[2][64] = {};
    char fw[2][64] = {};
    char build[2][64] = {};
    const char* names[2] = {a, b};
    // The build text stops at the first '.', leaving "b2" of "b2.tar.gz". Having no dot, it is
    // compared unpadded, so "b10" counts as older than "b9".
    for (int i = 0; i < 2; ++i)
        std::sscanf(names[i], "%*[^-]-v%63[^-]-%*[^-]-v%63[^-]-%63[^.]", app[i], fw[i], build[i]);
    int flag = newer_version(fw[0], fw[1]);
    if (flag != 2) return flag;
    std::printf("fw version is the same,begin to compare kwilt version !\n");
    flag = newer_version(app[0], app[1]);
    if (flag != 2) return flag;
    std::printf("kwilt version is the same,begin to compare dahs version !\n");
    flag = newer_version(build[0], build[1]);
    std::printf("flag=%d\n", flag);
    return flag;
}

int valid_app_version(const char* name) {
    // Has to come before the comparison: padded() turns an unreadable version into zeros, a
    // requirement the running firmware would then seem to meet.
    if (!package_versions_read(name)) {
        std::printf("package %s: a version number does not read\n", visible(name).c_str());
        return 0;
    }
    char required[64] = {};
    // sscanf does not count the skipped fields, so 1 means the fourth field was read; a name
    // without one sets no requirement.
    if (std::sscanf(name, "%*[^-]-%*[^-]-%*[^-]-v%63[^-]-%*s", required) != 1) return 1;
    char running[64] = {};
    std::string version = sys::read_file("/etc/version").value_or("");
    if (std::sscanf(version.c_str(), "V%63[^_]%*s", running) != 1) return 0;
    return newer_version(running, required);
}

int VQR_is_newer_version() {
    four local;
    // Both files must exist for an engine to count as installed; otherwise local stays 0.0.0.0.
    if (sys::exists("/tmp/RWFS/VQR/VQR_sys_monitor") && sys::exists("/tmp/RWFS/VQR/Quorvel_aws_iot_app")) {
        std::string out;
        myPipe("/tmp/RWFS/VQR/VQR_sys_monitor -V", out);
        std::optional<four> installed = out.starts_with('V') ? engine_version(out) : std::nullopt;
        if (!installed) return -1;
        local = *installed;
        std::printf("current rwfs version [%d.%d.%d.%d]\n", local.n[0], local.n[1], local.n[2], local.n[3]);
    }
    const char* v = std::strchr(server_para.remote_file, 'V');
    if (v == nullptr) return -1;
    std::optional<four> offered = engine_version(v);
    if (!offered) {
        std::printf("the server's engine version does not read\n");
        return -1;
    }
    const four& server = *offered;
    std::printf("new version [%d.%d.%d.%d]\n", server.n[0], server.n[1], server.n[2], server.n[3]);
    int verdict = compare_four(server, local);
    if (verdict == 0) std::printf("found newer version!\n");
    if (verdict == -1) std::printf("not newer version! RWFS version is newer!\n");
    if (verdict == 1) std::printf("local RWFS version is same with server! not download it.\n");
    return verdict == 0 ? 0 : -1;
}

int VQR_should_update_policy(const char* text) {
    std::optional<major_minor> given = policy_version(text);
    if (!given) std::printf("vqrPolicyVersion format in Policy.json is wrong!\n");
    // An unreadable version counts as 0.0, given or stored: a malformed one does not beat a stored
    // V2.1, while with nothing stored V0.1 is newer.
    major_minor next = given.value_or(major_minor{});
    major_minor current = policy_version(store::cfg("VQR_PolicyVersion")).value_or(major_minor{});
    std::printf("new PolicyVersion [%d.%d]\n", next.major, next.minor);
    std::printf("current PolicyVersion [%d.%d]\n", current.major, current.minor);
    bool newer = next.major > current.major || (next.major == current.major && next.minor > current.minor);
    std::printf(newer ? "is newer PolicyVersion!\n" : "is not newer PolicyVersion!\n");
    return newer ? 1 : 0;
}
