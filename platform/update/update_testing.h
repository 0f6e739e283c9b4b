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

// Each location of `bodies` serves its body into curl's output; any other fails as curl --fail
// does on a 404.
inline void serve(sys::testing::recording_runner& runner, std::map<std::string, std::string> bodies) {
    runner.on_start = [bodies = std::move(bodies)](const sys::program_start& p) {
        auto body = bodies.find(word_after(p, "--url"));
        if (body == bodies.end()) return 22;
        std::string output = word_after(p, "--output");           // a host path, as curl gets it
        std::ofstream(output, std::ios::binary) << body->second;  // raw-call: curl's own write
        return 0;
    };
}

}  // namespace update::testing
