// The controller as the system runs it: through the links of an installed tree, one process per run.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/sys/testing.h"

namespace {

const std::string kDir = SVCMUX_INSTALLED;

using Outcome = sys::testing::program_run;

// Starts `path` with exactly the given argument vector (possibly empty) and collects its output.
Outcome spawn(const std::string& path, const std::vector<std::string>& args) {
    return sys::testing::run_program(path, args);
}

// The applet names in table order, and those whose module is not built, as the build read them from
// the applet table.
std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// Since Linux 5.18 an empty argument vector reaches the program as one empty name.
bool kernel_supplies_a_name() {
    struct utsname u {};
    int major = 0, minor = 0;
    if (::uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return true;
    return major > 5 || (major == 5 && minor >= 18);
}

}  // namespace

TEST(Dispatcher, EveryAppletHasItsLink) {
    const std::vector<std::string> applets = words(SVCMUX_APPLETS);
    ASSERT_EQ(applets.size(), 59u);
    for (const std::string& applet : applets) {
        SCOPED_TRACE(applet);
        char target[64] = {};
        ASSERT_EQ(::readlink((kDir + "/" + applet).c_str(), target, sizeof target - 1), 6) << "relative link";
        EXPECT_STREQ(target, "svcmux");
    }
}

// Only stubs run here: a real action must never run on the build machine, so built applets are left
// to the lab, which runs them inside namespaces.
TEST(Dispatcher, AnAppletNotBuiltSaysSoYetTheControllerExitsZero) {
    for (const std::string& applet : words(SVCMUX_NOT_BUILT)) {
        SCOPED_TRACE(applet);
        const std::string link = kDir + "/" + applet;
        Outcome r = spawn(link, {link});
        EXPECT_EQ(r, (Outcome{0, "", applet + ": not built\n"}));
    }
}

TEST(Dispatcher, ANameThatIsNoAppletExits255) {
    for (const std::string& name : {kDir + "/svcmux", std::string("rc_ntpx"), std::string("")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(spawn(kDir + "/svcmux", {name}), (Outcome{255, "", ""}));
    }
}

TEST(Dispatcher, AnEmptyArgumentVectorRunsNothing) {
    Outcome r = spawn(kDir + "/rc_ntp", {});
    EXPECT_EQ(r.status, kernel_supplies_a_name() ? 255 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}
