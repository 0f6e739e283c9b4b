/*
 * Runs the first row whose word equals argv[1] and whose bounds admit argc, so one word may have
 * several rows.
 */
#include "common/action.h"

int run_action(std::span<const action_row> table, int argc, char* argv[], void (*usage)()) {
    if (argc >= 2 && argv[1] != nullptr) {
        const std::string_view word = argv[1];
        for (const action_row& row : table) {
            if (word == row.word && argc >= row.min_argc && argc <= row.max_argc)
                return row.handler(argc, argv);
        }
    }
    usage();
    return -1;
}
