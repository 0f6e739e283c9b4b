// curl as the update servers of a unit test answer it.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "common/sys/testing.h"

namespace update::testing {

// The word after an option of a started program ("" when there is none).
inline std::string word_after(const sys::program_start& p, std::string_view option) {
    auto at = std::find(p.argv.begin(), p.argv.end(), option);
    return at == p.argv.end() || at + 1 == p.argv.end() ? "" : *(at + 1);
}

// Each location of `bodies` serves its body into curl's output and reports the transfer as curl
// does on its standard output (its exit status and the URL it ended at); any other fails as curl
// --fail does on a 404. A location of `ends_at` redirects to the URL given, with curl's exit 0.
inline void serve(sys::testing::recording_runner& runner, std::map<std::string, std::string> bodies,
                  std::map<std::string, std::string> ends_at = {}) {
    runner.on_start = [bodies = std::move(bodies),
                       ends_at = std::move(ends_at)](const sys::program_start& p) {
        std::string url = word_after(p, "--url");
        auto redirect = ends_at.find(url);
        std::string effective = redirect == ends_at.end() ? url : redirect->second;
        auto body = bodies.find(url);
        int status = body == bodies.end() ? 22 : 0;
        std::string report = "transfer " + std::to_string(status) + " " + effective + "\n";
        std::ofstream(sys::path(p.output), std::ios::binary) << report;  // raw-call: curl's own write
        if (status == 0)
            std::ofstream(word_after(p, "--output"), std::ios::binary) << body->second;  // raw-call: same
        return status;
    };
}

}  // namespace update::testing
