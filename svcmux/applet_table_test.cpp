// What only an in-process call can show: the program is never started with argc 0 on kernels that
// supply an empty name for an empty argument vector.
#include <gtest/gtest.h>

#include "svcmux/applets.h"

TEST(Dispatcher, NoArgumentsRunNothing) {
    char name[] = "/usr/sbin/svcmux/rc_ntp";
    char* argv[] = {name, nullptr};
    for (int argc : {0, -1}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(dispatch_applet(argc, argv), 0) << argc;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << argc;
    }
}
