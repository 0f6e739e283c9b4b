/*
 * Gives start and restart the same handler, since a run keeps nothing going that would have to be
 * stopped first; any other word is left to run_action and the usage text.
 */
#include <cstdio>

#include "common/action.h"
#include "svcmux/applets.h"
#include "svcmux/download_stringtable/download_stringtable.h"

namespace download_stringtable {
namespace {

void usage() {
    std::fputs("download_stringtable start|restart", stdout);
}

int start(int, char*[]) {
    return start_download_stringtable();
}

constexpr action_row kActions[] = {{"start", start}, {"restart", start}};

}  // namespace
}  // namespace download_stringtable

int download_stringtable_main(int argc, char* argv[]) {
    return run_action(download_stringtable::kActions, argc, argv, download_stringtable::usage);
}
