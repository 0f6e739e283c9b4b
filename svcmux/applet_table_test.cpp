// The dispatcher's name matching, in-process: what runs for a name never depends on which modules
// are built, so this stays as strict as applets land.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/sys/testing.h"
#include "svcmux/applets.h"

// Tests lookup and dispatch against the real table, without running a handler: rows are only
// looked up, and the dispatch calls use an argument count or a name that must run nothing. The
// first test passes a valid applet name with a count of 0 or -1, so the count alone has to stop
// it, and silently.
TEST(Dispatcher, NoArgumentsRunNothing) {
    char name[] = "/usr/sbin/svcmux/rc_ntp";
    char* argv[] = {name, nullptr};
    for (int argc : {0, -1}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(dispatch_applet(argc, argv), 0) << argc;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << argc;
    }
}

// Looks up every row, bare and with a directory in front. Comparing the row's address, and not
// just its name, shows that no earlier row answers for it; the set would shrink below 59 if two
// rows shared a name.
TEST(Dispatcher, EveryRowIsFoundByItsOwnNameOnly) {
    ASSERT_EQ(applet_rows().size(), 59u);
    std::set<std::string> names;
    for (const applet_entry& row : applet_rows()) {
        SCOPED_TRACE(row.name);
        names.insert(row.name);
        EXPECT_EQ(find_applet(row.name), &row);
        EXPECT_EQ(find_applet(("/usr/sbin/svcmux/" + std::string(row.name)).c_str()), &row);
        EXPECT_NE(row.handler, nullptr);
    }
    EXPECT_EQ(names.size(), 59u);
}

struct name_case {
    const char* what;
    const char* program;
    const char* finds;  // the row's name, or nullptr for none
};

class DispatcherNames : public ::testing::TestWithParam<name_case> {};

TEST_P(DispatcherNames, OnlyAnExactBaseNameFindsARow) {
    const applet_entry* row = find_applet(GetParam().program);
    if (GetParam().finds == nullptr) {
        // The name is streamed only when the check fails, which is when row is not null.
        EXPECT_EQ(row, nullptr) << row->name;
    } else {
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, GetParam().finds);
    }
}

// The longer name and the prefix would both match if only part of the name were compared. The path
// ending in a slash leaves an empty base name and must not fall back to rc_ntp.
INSTANTIATE_TEST_SUITE_P(Cases, DispatcherNames,
                         ::testing::Values(name_case{"bare_name", "rc_ntp", "rc_ntp"},
                                           name_case{"other_directory", "/sbin/rc_ntp", "rc_ntp"},
                                           name_case{"mixed_case_row", "rc_zNebra", "rc_zNebra"},
                                           name_case{"first_row", "rc_wlan", "rc_wlan"},
                                           name_case{"last_row", "rc_httpshj_httpd", "rc_httpshj_httpd"},
                                           name_case{"own_name", "/usr/sbin/svcmux/svcmux", nullptr},
                                           name_case{"upper_case", "RC_NTP", nullptr},
                                           name_case{"longer_name", "rc_ntpx", nullptr},
                                           name_case{"prefix_of_a_name", "rc_nt", nullptr},
                                           name_case{"lower_cased_row", "rc_znebra", nullptr},
                                           name_case{"ends_in_slash", "/usr/sbin/svcmux/rc_ntp/", nullptr},
                                           name_case{"empty_name", "", nullptr}),
                         sys::testing::case_name());

// One letter too many is enough for -1, which tells an unknown name from the 0 given for no
// arguments.
TEST(Dispatcher, ANameThatIsNoAppletGivesMinusOne) {
    char name[] = "/usr/sbin/svcmux/rc_ntpx";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(dispatch_applet(1, argv), -1);
}
