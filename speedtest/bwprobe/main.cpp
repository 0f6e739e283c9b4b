// bwprobe: measures the line's download speed and latency against the speed-test service and
// leaves them in the volatile store. Run from outside the system, without arguments; always 0.
#include <curl/curl.h>

#include <cstdio>

#include "common/log.h"
#include "platform/store/store.h"
#include "speedtest/bwprobe/bwprobe_net.h"
#include "speedtest/bwprobe/config_host.h"

int main() {
    curl_global_init(CURL_GLOBAL_ALL);
    std::string host = store::cfg("bwprobe_config_host");
    if (std::optional<std::string> url = bwprobe_config_url(host)) {
        bwprobe_run(*url, probe_limits{});
    } else {
        std::printf("Error: bwprobe_config_host \"%s\" is not a host, quit now\n", visible(host).c_str());
    }
    curl_global_cleanup();
    return 0;
}
