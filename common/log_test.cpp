/*
 * Checks the console macros, source_tag, visible and syslog_event against captured output. Console
 * tests put and read /dev/console through a scoped_root, while the syslog test reads the lines
 * kept by a recording_runner. Each test makes its own fixture before it logs, so no text carries
 * over.
 */
#include "common/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sys/testing.h"

using sys::testing::recording_runner;
using sys::testing::scoped_root;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The tag keeps the last folder and the file's stem; a path without a folder gives the stem alone.
static_assert(source_tag("/src/svcmux/start/start_cfg.cpp") == "start/start_cfg");
static_assert(source_tag("start_cfg.cpp") == "start_cfg");

TEST(Console, FileTagAppendsAndFunctionTagRewrites) {
    scoped_root root;
    root.put("/dev/console", "earlier\n");
    LOG_FILE("hello %d\n", 7);
    EXPECT_THAT(root.get("/dev/console"),
                MatchesRegex("earlier\n\\[common/log_test::TestBody\\(\\):[0-9]+\\] hello 7\n"));
    LOG_FUNC("wan %s\n", "up");
    // MatchesRegex must match the whole text, so this also proves that "earlier" and the LOG_FILE
    // line are gone.
    EXPECT_THAT(root.get("/dev/console"), MatchesRegex("\\[ TestBody - [0-9]+ \\] : wan up\n"));
}

TEST(Console, VerboseLinesOnlyWhileTheMarkerExists) {
    scoped_root root;
    root.put("/dev/console", "");
    LOG_DEBUG("quiet\n");
    EXPECT_EQ(root.get("/dev/console"), "");
    // An empty marker file is enough.
    root.put("/tmp/rc_debug", "");
    LOG_DEBUG("loud %d\n", 1);
    EXPECT_THAT(root.get("/dev/console"), MatchesRegex(".* : loud 1\n"));
}

TEST(Console, MissingConsoleIsNotAnError) {
    scoped_root root;  // no /dev folder at all
    LOG_FILE("nowhere\n");
    SUCCEED();
}

TEST(Visible, PrintableCharactersOnlyAndNotAtAnyLength) {
    const struct {
        std::string text;
        size_t most;
        std::string shown;
    } cases[] = {
        {"eth3 up", 64, "eth3 up"},
        {"a\x1b[31mb\n", 64, "a?[31mb?"},
        {std::string("n\0l\x7f\xff\x80", 6), 64, "n?l???"},
        {std::string(100, 'x'), 64, std::string(64, 'x')},
        {"abcdef", 3, "abc"},
        {"", 64, ""},
    };
    // Each unprintable byte becomes one '?', so the length is kept up to the limit.
    for (const auto& c : cases) EXPECT_EQ(visible(c.text, c.most), c.shown) << c.text;
}

TEST(Syslog, EventLineKeepsCategoryAndTitle) {
    recording_runner rec;
    syslog_event("03 00[Internet connected] IP address: %s", "10.0.0.2");
    EXPECT_THAT(rec.syslog_lines, ElementsAre("03 00[Internet connected] IP address: 10.0.0.2"));
}
