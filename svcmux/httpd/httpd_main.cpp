/*
 * Maps the words of the httpd command to the web interface functions: run_action looks the first
 * word up in one table, and its "remote" row looks the second word up in a table of its own. The
 * handlers other than remote hand the called function's result back unchanged, and both restarts
 * stop first and return the result of the start.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/httpd/httpd.h"

namespace httpd {
namespace {

void usage() {
    std::puts("httpd [start|stop|restart|create|remote] [start|stop|restart]");
}

void no_usage() {}

int start(int, char*[]) {
    return start_httpd();
}

int stop(int, char*[]) {
    return stop_httpd();
}

int restart(int, char*[]) {
    stop_httpd();
    return start_httpd();
}

int create(int, char*[]) {
    return create_httpd_cfg();
}

int httpapp(int, char*[]) {
    return start_httpapp();
}

int remote_start(int, char*[]) {
    return start_httpd_remote();
}

int remote_stop(int, char*[]) {
    return stop_httpd_remote();
}

int remote_restart(int, char*[]) {
    stop_httpd_remote();
    return start_httpd_remote();
}

constexpr action_row kRemoteActions[] = {
    {"start", remote_start}, {"stop", remote_stop}, {"restart", remote_restart}};

// A missing or unknown second word does nothing.
int remote(int argc, char* argv[]) {
    if (argc < 3) return 0;
    // Shifting both arguments by one puts the second word where run_action looks: "httpd remote
    // stop" arrives as argc 2 with argv[1] "stop".
    const int result = run_action(kRemoteActions, argc - 1, argv + 1, no_usage);
    return result == -1 ? 0 : result;
}

constexpr action_row kActions[] = {{"start", start},   {"stop", stop},     {"restart", restart},
                                   {"create", create}, {"remote", remote}, {"start_httpapp", httpapp}};

}  // namespace
}  // namespace httpd

int httpd_main(int argc, char* argv[]) {
    return run_action(httpd::kActions, argc, argv, httpd::usage);
}
