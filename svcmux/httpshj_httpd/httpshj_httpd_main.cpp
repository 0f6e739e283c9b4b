#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/httpshj_httpd/httpshj_httpd.h"

namespace httpshj_httpd {
namespace {

int start(int, char*[]) {
    return start_httpshjhttpd();
}

int stop(int, char*[]) {
    return stop_httpshjhttpd();
}

int restart(int, char*[]) {
    stop_httpshjhttpd();
    return start_httpshjhttpd();
}

void no_usage() {}

constexpr action_row kActions[] = {{"start", start}, {"stop", stop}, {"restart", restart}};

}  // namespace
}  // namespace httpshj_httpd

// Every outcome is 0: the usage line (with no line end) for a missing action, nothing for another word.
int httpshj_httpd_main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fputs("httpshj_httpd [start|stop|restart]", stdout);
        return 0;
    }
    run_action(httpshj_httpd::kActions, argc, argv, httpshj_httpd::no_usage);
    return 0;
}
