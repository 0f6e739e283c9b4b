// The board's static programs as the system runs them: through the links of an installed tree to the
// one multi-call program, each run by the name it was started under.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/sys/testing.h"
#include "platform/store/nvram.h"

namespace {

const std::filesystem::path kRoot = PROGMUX_INSTALLED;

using Outcome = sys::testing::program_run;

std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(Progmux, EveryProgramPathIsALinkToTheOneProgram) {
    const std::filesystem::path progmux = std::filesystem::canonical(kRoot / "usr/sbin/progmux");
    for (const std::string& path : words(PROGMUX_LINKS)) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(std::filesystem::is_symlink(kRoot / path));
        std::error_code error;
        EXPECT_EQ(std::filesystem::canonical(kRoot / path, error), progmux);
    }
}

// The name picks the program and its arguments reach it as they were given.
TEST(Progmux, TheNameStartedUnderPicksTheProgram) {
    sys::testing::scoped_root root;
    root.put("/etc/default", "wan_mode=dhcpc\n");
    nvram_load();
    const std::string nvram = (kRoot / "usr/sbin/nvram").string();
    const std::vector<std::string> env{"SVCMUX_ROOT=" + root.dir()};
    struct Case {
        std::vector<std::string> argv;
        Outcome expected;
    } cases[] = {
        {{nvram, "set", "a=1 2"}, {0, "", ""}},
        {{nvram, "get", "a"}, {0, "1 2\n", ""}},
        {{"nvram", "get", "wan_mode"}, {0, "dhcpc\n", ""}},
        {{"/any/folder/nvram", "get", "wan_mode"}, {0, "dhcpc\n", ""}},
        {{"nvram2", "get", "a"}, {127, "", "progmux: no program is called \"nvram2\"\n"}},
        {{"progmux"}, {127, "", "progmux: no program is called \"progmux\"\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        EXPECT_EQ(sys::testing::run_program(nvram, c.argv, env), c.expected);
    }
}

}  // namespace
