// The action table of every applet and tool: rows of {word, handler}, the row picked by argv[1] and
// handed the whole argument vector. A missing or unknown action, or an argument count outside the
// row's bounds, prints the usage and returns -1.
//
//     constexpr action_row kNtpActions[] = {{"start", start_ntp}, {"stop", stop_ntp}, {"restart",
//     restart_ntp}}; int ntp_main(int argc, char* argv[]) { return run_action(kNtpActions, argc, argv,
//     ntp_usage); }
#pragma once

#include <climits>
#include <span>
#include <string_view>

struct action_row {
    std::string_view word;
    int (*handler)(int argc, char* argv[]);
    int min_argc = 2;  // the program name and the action word
    int max_argc = INT_MAX;
};

int run_action(std::span<const action_row> table, int argc, char* argv[], void (*usage)());
