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
// does on its standard output (its exit status, the server's answer and the URL); a location of
// `redirects` answers with a redirect to the URL given (curl follows none: exit 0, answer 302); any
// other fails as curl --fail does on a 404.
inline void serve(sys::testing::recording_runner& runner, std::map<std::string, std::string> bodies,
                  std::map<std::string, std::string> redirects = {}) {
    runner.on_start = [bodies = std::move(bodies),
                       redirects = std::move(redirects)](const sys::program_start& p) {
        std::string url = word_after(p, "--url");
        auto redirect = redirects.find(url);
        auto body = bodies.find(url);
        std::string report = redirect != redirects.end() ? "transfer 0 302 " + url + " " + redirect->second
                             : body != bodies.end()      ? "transfer 0 200 " + url + " "
                                                         : "transfer 22 404 " + url + " ";
        std::ofstream(sys::path(p.output), std::ios::binary) << report << "\n";  // raw-call: curl's own write
        if (redirect == redirects.end() && body != bodies.end())
            std::ofstream(word_after(p, "--output"), std::ios::binary) << body->second;  // raw-call: same
        return redirect == redirects.end() && body == bodies.end() ? 22 : 0;
    };
}

}  // namespace update::testing
