/*
 * Each test puts files on a scratch device, runs the tool inside the test process and looks at
 * what it printed and at what became of /r. Sources are sealed here with one of two keys through
 * the platform's own cipher call, so the expected plain text is known. The tool returns 0 in
 * failing runs too, so the output and /r alone tell success from failure.
 */
#include "agents/pkgunseal/unseal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/sys/testing.h"
#include "platform/des3/des3.h"
#include "platform/testing/device.h"

namespace {

using ::testing::HasSubstr;

// Keys of the test's own.
const std::string kInstalledKey = "InstalledTestKey-0123456";
const std::string kGivenKey = "GivenOnTheLineKey-abcdef";
const std::string kPlain = "PK\x03\x04 an engine package";

// 3DES works on 8-byte blocks, so the 22 bytes of kPlain need at least 24; the 8 spare bytes of
// the buffer leave room for that, and len tells how much of it to keep.
std::string seal(const std::string& key, const std::string& plain) {
    std::vector<unsigned char> out(plain.size() + 8);
    int len = 0;
    des3_api(reinterpret_cast<const unsigned char*>(key.data()),
             reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()), out.data(),
             &len, kDes3Encrypt);
    return std::string(out.begin(), out.begin() + len);
}

// The tool's result for the arguments after its name.
int run_pkgunseal(std::vector<std::string> words) {
    // The name goes in before the pointers are gathered, as an insert may move the strings. argv
    // points into words, this function's own copy, which lives until the tool returns.
    words.insert(words.begin(), "pkgunseal");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return unseal::pkgunseal_main(static_cast<int>(argv.size()), argv.data());
}

// What the tool prints for the arguments after its name.
std::string pkgunseal(std::vector<std::string> words) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_pkgunseal(std::move(words)), 0);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

struct UnsealCase {
    const char* what;
    std::vector<std::string> args;
    bool key_installed;
    std::string said;  // a line the tool prints
    bool decrypted;    // /r holds the plain package
};

class Pkgunseal : public ::testing::TestWithParam<UnsealCase> {};

// /s and /given hold the same text under different keys, so a plain /r shows which key was used. A
// refused run must leave no /r at all, which comparing the contents would not show.
TEST_P(Pkgunseal, ReadsItsOptions) {
    const UnsealCase& c = GetParam();
    platform::testing::device dev;
    dev.put("/s", seal(kInstalledKey, kPlain));
    dev.put("/given", seal(kGivenKey, kPlain));
    if (c.key_installed) dev.put("/etc/pkgunseal.key", kInstalledKey + "\n");
    EXPECT_THAT(pkgunseal(c.args), HasSubstr(c.said));
    EXPECT_EQ(dev.file("/r") == kPlain, c.decrypted);
    if (!c.decrypted) {
        EXPECT_FALSE(dev.exists("/r"));
    }
}

const std::string k23(23, 'k');

// In stops_at_a_word the -o comes after a plain word and is not read, so the run fails the
// parameter check just as no_result does.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pkgunseal,
    ::testing::Values(
        UnsealCase{"installed_key", {"-f", "/s", "-o", "/r"}, true, "", true},
        UnsealCase{
            "banner_then_decrypts", {"-f", "/s", "-o", "/r", "-V"}, true, "pkgunseal version 1.00", true},
        UnsealCase{
            "given_key_without_installed", {"-p", kGivenKey, "-f", "/given", "-o", "/r"}, false, "", true},
        UnsealCase{
            "key_of_23", {"-p", k23, "-f", "/s", "-o", "/r"}, true, "Invalid input parameter -p\n", false},
        UnsealCase{"help_alone",
                   {"-h"},
                   true,
                   "Example: pkgunseal -f /tmp/source.file -o /tmp/output.zip\n"
                   "pkgunseal:     Parameter check fail\n",
                   false},
        UnsealCase{
            "help_stops_options", {"--help", "-f", "/s", "-o", "/r"}, true, "Parameter check fail", false},
        UnsealCase{"no_result", {"-f", "/s"}, true, "Parameter check fail", false},
        UnsealCase{"option_without_value", {"-f", "/s", "-o"}, true, "Invalid input parameter -o\n", false},
        UnsealCase{"unknown_option",
                   {"-x", "1", "-f", "/s", "-o", "/r"},
                   true,
                   "Invalid input parameter -x\n",
                   false},
        UnsealCase{"stops_at_a_word", {"-f", "/s", "word", "-o", "/r"}, true, "Parameter check fail", false},
        UnsealCase{"no_key_anywhere",
                   {"-f", "/s", "-o", "/r"},
                   false,
                   "no key of 24 characters in /etc/pkgunseal.key",
                   false},
        UnsealCase{"missing_source", {"-f", "/none", "-o", "/r"}, true, "fopen /none fail\n", false}),
    sys::testing::case_name());

// The installed key has the right length but did not seal /given, so the failure comes only at
// decryption. /r is expected to exist by then, unlike in the refused runs above.
TEST(PkgunsealKey, AWrongKeyWritesNoGarbage) {
    platform::testing::device dev;
    dev.put("/etc/pkgunseal.key", kInstalledKey + "\n");
    dev.put("/given", seal(kGivenKey, kPlain));
    EXPECT_THAT(pkgunseal({"-f", "/given", "-o", "/r"}), HasSubstr("/given does not decrypt with the key"));
    EXPECT_TRUE(dev.exists("/r"));
    EXPECT_EQ(dev.file("/r"), "");
}

TEST(PkgunsealResult, CutByAFullFileSystemIsNotLeft) {
    platform::testing::device dev;
    dev.put("/etc/pkgunseal.key", kInstalledKey + "\n");
    dev.put("/s", seal(kInstalledKey, kPlain));
    // The limit and the ignored signal hold for a whole process, so a child takes them. With
    // SIGXFSZ ignored, the write past the limit fails with EFBIG instead of ending the process,
    // and the tool can still remove /r.
    const sys::testing::program_run run = sys::testing::run_in_child([] {
        // No file may grow past 8 bytes: the package's first 8 reach /r, the rest does not.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8, 8};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        return run_pkgunseal({"-f", "/s", "-o", "/r"});
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("fopen /r fail\n"));
    EXPECT_FALSE(dev.exists("/r"));
}

}  // namespace
