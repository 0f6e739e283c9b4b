/*
 * Checks the OpenVPN certificate in /tmp/openvpn at boot and has a new set generated when it is
 * stale. The parsers in the namespace are pure: each takes a text and returns a year, a name or a
 * date argument. The global functions around them run a command with its output sent to a file
 * under /tmp/etc/openvpn, then parse the head of that file. vpncertgen_main must create that
 * directory before the first check. Years that cannot be found come back as 0 or -1, below
 * kFirstSoundYear, and so count as stale.
 */
#include "tools/vpncertgen/vpncertgen.h"

#include <strings.h>

#include <array>
#include <vector>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vpncert/vpncert.h"

namespace vpncertgen {
namespace {

// A certificate valid from before this year, or a clock that shows an earlier one, is stale.
constexpr int kFirstSoundYear = 2017;
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The blank-separated words of a text, from its start to the end of its line.
std::vector<std::string_view> line_words(std::string_view text) {
    // Without a newline find gives npos and the whole text is kept. The words are views into the
    // caller's text, which must outlive them.
    text = text.substr(0, text.find('\n'));
    std::vector<std::string_view> words;
    for (size_t start = 0; start < text.size();) {
        start = text.find_first_not_of(" \t\r", start);
        if (start == std::string_view::npos) break;
        // The last word has no blank after it; min turns that npos into the end of the text.
        const size_t end = std::min(text.find_first_of(" \t\r", start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// A word that is no number, or one outside lo to hi, gives 0, which the callers pass on as an
// unknown year.
int number(std::string_view word, long lo, long hi) {
    return static_cast<int>(check_int(word, lo, hi).value_or(0));
}

// 1 to 12 by the first three letters, without regard to case; 1 for a name of no month.
int month_number(std::string_view name) {
    // The length is tested first because a view has no terminator and strncasecmp would read past
    // a shorter name. "DECEMBER" matches at index 11 and gives 12.
    for (size_t i = 0; i < kMonths.size(); ++i)
        if (name.size() >= 3 && strncasecmp(kMonths[i], name.data(), 3) == 0) return static_cast<int>(i) + 1;
    return 1;
}

// The first 1024 bytes of a file the tool's commands wrote; nullopt when it cannot be read.
std::optional<std::string> head_of(std::string_view path) {
    std::optional<std::string> text = sys::read_file(path);
    // The min keeps resize from padding a shorter text with zero bytes.
    if (text) text->resize(std::min<size_t>(text->size(), 1024));
    return text;
}

}  // namespace

int start_year(std::string_view dates) {
    const size_t at = dates.find("notBefore=");
    if (at == std::string_view::npos) return 0;
    // Cutting at the first colon of the time avoids counting the fields before it: "Mar  1
    // 08:00:00 2016 GMT" leaves ":00:00", "2016", "GMT", and the year is the second word.
    const size_t colon = dates.find(':', at);
    if (colon == std::string_view::npos) return 0;
    const auto words = line_words(dates.substr(colon));
    return words.size() >= 2 ? number(words[1], 0, 9999) : 0;
}

std::string signature_algorithm(std::string_view text) {
    constexpr std::string_view kLabel = "Signature Algorithm:";
    const size_t at = text.find(kLabel);
    if (at == std::string_view::npos) return "";
    const auto words = line_words(text.substr(at + kLabel.size()));
    return words.empty() ? "" : std::string(words[0].substr(0, 63));
}

int clock_year(std::string_view date) {
    const size_t at = date.find("UTC");
    if (at == std::string_view::npos) return 0;
    const auto words = line_words(date.substr(at));
    return words.size() >= 2 ? number(words[1], 0, 9999) : 0;
}

std::optional<std::string> date_argument(std::string_view svn_info) {
    const size_t at = svn_info.find("DATE:");
    if (at == std::string_view::npos) return std::nullopt;
    // DATE: weekday month day hh:mm:ss zone year
    const auto words = line_words(svn_info.substr(at));
    // "DATE:" is itself the first word, so the six fields after it make seven. The weekday and the
    // zone are not looked at.
    if (words.size() < 7) return std::nullopt;
    const std::string_view time = words[4];
    const auto day = check_int(words[3], 1, 31);
    const auto hour = check_int(time.substr(0, time.find(':')), 0, 23);
    const size_t minute_at = time.find(':');
    // For "07:05:33" the colons are at 2 and 5, so 5 - 2 - 1 = 2 characters are taken, "05".
    // Without a second colon the count becomes huge and substr stops at the end of the word;
    // without any colon the date is refused.
    const auto minute =
        minute_at == std::string_view::npos
            ? std::nullopt
            : check_int(time.substr(minute_at + 1, time.find(':', minute_at + 1) - minute_at - 1), 0, 59);
    const auto year = check_int(words[6], 1970, 9999);
    if (!day || !hour || !minute || !year) return std::nullopt;
    // The ranges checked above keep this to twelve digits and the terminator: Sep 8 07:05 2017
    // becomes 090807052017. The seconds are dropped.
    char argument[16];
    std::snprintf(argument, sizeof argument, "%02d%02d%02d%02d%4d", month_number(words[2]), int(*day),
                  int(*hour), int(*minute), int(*year));
    return argument;
}

}  // namespace vpncertgen

namespace {

constexpr const char* kClientCert = "/tmp/openvpn/client.crt";

bool server_on() {
    return store::cfg_first_is_1("openvpn_enable");
}

bool waiting_for_agreement() {
    return store::cfg_first_is_1("openvpn_hijack");
}

// There is no limit on the wait, and the last two seconds pass even when the file was there from
// the start.
void wait_for_certificate() {
    while (!sys::exists(kClientCert)) sys::sleep(2);
    sys::sleep(2);
}

bool needs_renewal() {
    // The year is judged first, so a stale certificate is not examined for its algorithm. A start
    // in 2017 itself is accepted.
    return cert_file_build_time() < vpncertgen::kFirstSoundYear || cert_signature_algorithm_deprecated() != 0;
}

// Raises the flag that renew then polls. Nothing in this tool lowers it; that is left to the
// user's answer.
void send_users_to_the_notice() {
    nvram_set("openvpn_hijack", "1");
    SYSTEM("/sbin/rc dnshj restart");
    nvram_commit();
}

// The flash is written only after a successful generation. A failure is logged and renew carries
// on with its remaining steps.
void renew_set() {
    if (generate_openvpn_cert() != 0)
        LOG_FILE("generate cert file fail \n");
    else
        write_cert_to_mtd("/dev/mtdblock25");
}

void renew(bool vpn_on) {
    SYSTEM("/sbin/echo 1 >> /tmp/vpn_on_updating");
    if (vpn_on) send_users_to_the_notice();
    // An unreadable clock gives 0 and counts as unset. The date has to be corrected before
    // renew_set, because the new certificate's validity starts from the clock.
    const bool clock_set = get_router_current_time() < vpncertgen::kFirstSoundYear;
    if (clock_set) config_vpn_cert_date();
    // As long as it takes: the users must have agreed before their VPN clients stop trusting the server.
    while (vpn_on && waiting_for_agreement()) {
        LOG_FILE("wait agree! \n");
        sys::sleep(5);
    }
    renew_set();
    sys::unlink("/tmp/vpn_on_updating");
    // Undoes the makeshift clock: config_vpn_cert_date may have put UTC in /etc/TZ and set the
    // build date by hand.
    if (clock_set) {
        SYSTEM("/sbin/rc timezone start");
        SYSTEM("/sbin/rc ntp restart");
    }
    SYSTEM("/sbin/rc openvpn prepare");
    if (vpn_on) SYSTEM("/sbin/rc openvpn restart");
}

}  // namespace

int cert_file_build_time() {
    SYSTEM("/usr/sbin/openssl x509 -in /tmp/openvpn/client.crt -noout -dates >/tmp/etc/openvpn/cert_time");
    const auto dates = vpncertgen::head_of("/tmp/etc/openvpn/cert_time");
    // -1 means the output file could not be read, 0 that it held no usable start date.
    const int year = dates ? vpncertgen::start_year(*dates) : -1;
    LOG_FILE("cert current year=%d \n", year);
    return year;
}

int cert_signature_algorithm_deprecated() {
    SYSTEM("/usr/sbin/openssl x509 -in /tmp/openvpn/client.crt -noout -text >/tmp/etc/openvpn/cert_text");
    const auto text = vpncertgen::head_of("/tmp/etc/openvpn/cert_text");
    const std::string algorithm = text ? vpncertgen::signature_algorithm(*text) : "";
    // Without a name the algorithm is not called deprecated, and the year alone decides.
    if (algorithm.empty()) return 0;
    LOG_FILE("Signature Algorithm of OpenVPN cert is: %s\n", visible(algorithm).c_str());
    if (algorithm.find("md5") == std::string::npos) return 0;
    LOG_FILE("MD5 is deprecated!\n");
    return 1;
}

int get_router_current_time() {
    SYSTEM("/usr/sbin/date -u >/tmp/etc/openvpn/router_time");
    const int year = vpncertgen::clock_year(vpncertgen::head_of("/tmp/etc/openvpn/router_time").value_or(""));
    LOG_FILE("router current year=%d \n", year);
    return year;
}

int config_vpn_cert_date() {
    LOG_FILE("NTP not sync, use current firmware build date as VPN cert starting date.\n");
    const auto info = vpncertgen::head_of("/etc/svn.info");
    if (!info) {
        LOG_FILE("Error: %s open failed!\n", "/etc/svn.info");
        return -1;
    }
    const auto argument = vpncertgen::date_argument(*info);
    if (!argument) {
        LOG_FILE("Error: date not found in %s!\n", "/etc/svn.info");
        return -1;
    }
    const std::string& a = *argument;
    // The pieces are cut from MMDDhhmmYYYY by position: 090807052017 is logged as 2017/09/08
    // 07:05.
    LOG_FILE("Firmware build date: %s/%s/%s %s:%s\ndate parameter: %s\n", a.substr(8).c_str(),
             a.substr(0, 2).c_str(), a.substr(2, 2).c_str(), a.substr(4, 2).c_str(), a.substr(6, 2).c_str(),
             a.c_str());
    SYSTEM("/bin/echo UTC > /etc/TZ");
    SYSTEM("/usr/sbin/date -u %s", a.c_str());
    return 0;
}

int vpncertgen_main() {
    // This comes before the wait, so such a device neither waits for a certificate nor runs a
    // command.
    if (dv_check_remotedvcfgmgrmagic() != 0) {
        LOG_FILE("not try update the openvpn cert since device will be assigned the cert in factory\n");
        return 0;
    }
    // Read once, before a wait that may be long; the notice, the wait for agreement and the final
    // restart all follow this one value.
    const bool vpn_on = server_on();
    wait_for_certificate();
    // The checks redirect their output into this directory, and the shell would fail to open the
    // files without it.
    sys::mkdir_p("/tmp/etc/openvpn");
    if (!needs_renewal()) {
        LOG_FILE("openvpn cert correct, no need update\n");
        return 0;
    }
    renew(vpn_on);
    return 0;
}
