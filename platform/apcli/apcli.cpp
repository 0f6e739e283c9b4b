/*
 * Answers AP-client calls from small files under /tmp/apcli and appends a trace of calls to one of
 * them. Functions that leave a trace build their line, with call_line where a band is involved,
 * and pass it to record_call before they act; several plain queries leave none. The files are read
 * again at each query, so a change made between two calls shows at the second.
 */
#include "platform/apcli/apcli.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/sys/sys.h"

namespace {

// Makes the directory first, so it is there for the append and for a caller that writes its own
// file afterwards, as apcli_connect_mark_rc_ready does.
void record_call(const std::string& line) {
    sys::mkdir_p("/tmp/apcli");
    sys::append_file("/tmp/apcli/calls", line + "\n");
}

// For example "apcli_scan" and band 2 give "apcli_scan 2"; callers with more arguments append
// them, each after a space.
std::string call_line(const char* name, int band) {
    return std::string(name) + " " + std::to_string(band);
}

// The first character decides: "1\n" is up, while "0\n", an empty file and a missing file are
// down.
bool link_up(int band) {
    std::optional<std::string> state = sys::read_file("/tmp/apcli/link_" + std::to_string(band));
    return state && !state->empty() && (*state)[0] == '1';
}

std::string band_file(const char* name, int band) {
    return std::string("/tmp/apcli/") + name + "_" + std::to_string(band);
}

}  // namespace

void apcli_connect_init() {
    record_call("apcli_connect_init");
}

void apcli_connect_mark_rc_ready() {
    record_call("apcli_connect_mark_rc_ready");
    sys::write_file("/tmp/apcli/rc_ready", "1\n");
}

int apcli_connect_if_rc_ready() {
    return sys::exists("/tmp/apcli/rc_ready") ? 1 : 0;
}

int apcli_connect_ready_for_connect(int band) {
    record_call(call_line("apcli_connect_ready_for_connect", band));
    std::optional<std::string> state = sys::read_file(band_file("ready", band));
    // An empty or non-numeric file reads as 0 through atoi, which means not ready, whereas a
    // missing file means ready.
    return state ? std::atoi(state->c_str()) : 2;
}

int apcli_no_rescan_in_wizard(int band) {
    return sys::exists(band_file("no_rescan", band)) ? 1 : 0;
}

void apcli_clear_no_rescan_in_wizard(int band) {
    record_call(call_line("apcli_clear_no_rescan_in_wizard", band));
    sys::unlink(band_file("no_rescan", band));
}

void apcli_scan_sync_remote_ap_channel(int band, int mode, int* found, int* updated) {
    record_call(call_line("apcli_scan_sync_remote_ap_channel", band) + " " + std::to_string(mode));
    *found = 0;
    *updated = 0;
    // sscanf stores just the numbers it can convert, so the zeros set above remain for the rest: a
    // file with "3" gives found 3 and updated 0.
    if (std::optional<std::string> result = sys::read_file(band_file("scan", band)))
        std::sscanf(result->c_str(), "%d %d", found, updated);
}

void apcli_stop_apcli_link_monitor(int band) {
    record_call(call_line("apcli_stop_apcli_link_monitor", band));
}

void apcli_service_start(int band) {
    record_call(call_line("apcli_service_start", band));
}

void apcli_service_stop(int band) {
    record_call(call_line("apcli_service_stop", band));
}

void apcli_scan_init(int band, int mode) {
    record_call(call_line("apcli_scan_init", band) + " " + std::to_string(mode));
}

void apcli_scan(int band, int mode, int flag) {
    record_call(call_line("apcli_scan", band) + " " + std::to_string(mode) + " " + std::to_string(flag));
}

const char* apcli_get_apclist(int band, int mode) {
    // Static so that the returned pointer outlives the call; the next call overwrites the text,
    // whichever band it asks for.
    static std::string list;
    record_call(call_line("apcli_get_apclist", band) + " " + std::to_string(mode));
    list = sys::read_file(band_file("survey", band)).value_or("");
    return list.c_str();
}

void apcli_list_ap(const char* list) {
    record_call("apcli_list_ap");
    std::fputs(list, stdout);
    // Flushed at once, so the list does not wait in the stdio buffer behind output written by
    // other means.
    std::fflush(stdout);
}

// In AP-client bridge mode group 1 is the LAN with its fixed address; groups 2 and 3 carry the
// uplinks of the 2.4 and 5 GHz bands (WANs 2 and 3).
const char* apcli_interface_group_get(int band) {
    switch (band) {
        case 1:
            return "group2";
        case 2:
            return "group3";
        default:
            return "";
    }
}

const char* apcli_band_str_get(int band) {
    switch (band) {
        case 1:
            return "2G";
        case 2:
            return "5G";
        case 3:
            return "2G+5G";
        default:
            return "unknown";
    }
}

// Starts nothing itself: the answer is the state of the band's link file at this moment.
int apcli_link_start_interface(int band) {
    record_call(call_line("apcli_link_start_interface", band));
    return link_up(band) ? 1 : 0;
}

void apcli_start_apcli_link_monitor(int band, int flag) {
    record_call(call_line("apcli_start_apcli_link_monitor", band) + " " + std::to_string(flag));
}

void apcli_link_stop_interface(int band) {
    record_call(call_line("apcli_link_stop_interface", band));
}

const char* apcli_interface_apcli_get(int band) {
    record_call(call_line("apcli_interface_apcli_get", band));
    if (band == 1) return "apcli0";
    if (band == 2) return "apclii0";
    return "";
}

const char* apcli_nvram_get(int band, const char* key) {
    static std::string value;
    value = sys::read_file(band_file(key, band)).value_or("");
    // Without a newline find() gives npos and substr keeps the whole text.
    value = value.substr(0, value.find('\n'));
    return value.c_str();
}
