#include "platform/apcli/apcli.h"

#include <string>

#include "common/sys/sys.h"

namespace {

void record_call(const std::string& line) {
    sys::mkdir_p("/tmp/apcli");
    sys::append_file("/tmp/apcli/calls", line + "\n");
}

std::string call_line(const char* name, int band) {
    return std::string(name) + " " + std::to_string(band);
}

bool link_up(int band) {
    std::optional<std::string> state = sys::read_file("/tmp/apcli/link_" + std::to_string(band));
    return state && !state->empty() && (*state)[0] == '1';
}

}  // namespace

void apcli_connect_init() {
    record_call("apcli_connect_init");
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
