#include "platform/vpncert/vpncert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/sys/sys.h"
#include "common/sys/testing.h"
#include "platform/testing/device.h"

namespace {

const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const std::string kKey = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";

std::vector<std::pair<std::string, std::string>> whole_set() {
    return {
        {"ca.crt", kPem},     {"server.crt", kPem},
        {"server.key", kKey}, {"client.crt", kPem},
        {"client.key", kKey}, {"dh1024.pem", "-----BEGIN DH PARAMETERS-----\n-----END DH PARAMETERS-----\n"}};
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(sys::stat(path, &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(CertSet, APackedSetExtractsWithPrivateKeysKeptToTheOwner) {
    platform::testing::device dev;
    dev.put("/dev/mtdblock25", openvpn_cert_set_pack(whole_set()) + std::string(4096, '\xff'));
    ASSERT_EQ(decompress_openvpn_cert_file("/dev/mtdblock25"), 0);
    for (const auto& [name, content] : whole_set()) EXPECT_EQ(dev.file("/tmp/openvpn/keys/" + name), content);
    EXPECT_EQ(mode_of("/tmp/openvpn/keys/server.key"), 0600u);
    EXPECT_EQ(mode_of("/tmp/openvpn/keys/client.key"), 0600u);
    EXPECT_EQ(mode_of("/tmp/openvpn/keys/ca.crt"), 0644u);
    EXPECT_EQ(openvpn_cert_file_verify(), 0);
}

struct DamagedCase {
    const char* what;
    std::string raw;
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, ExtractsNothing) {
    platform::testing::device dev;
    dev.put("/dev/mtdblock25", GetParam().raw);
    EXPECT_EQ(decompress_openvpn_cert_file("/dev/mtdblock25"), -1);
    EXPECT_FALSE(dev.exists("/tmp/openvpn/keys"));
}

const std::string kWhole = openvpn_cert_set_pack(whole_set());

INSTANTIATE_TEST_SUITE_P(
    Table, Damaged,
    ::testing::Values(DamagedCase{"erased", std::string(8192, '\xff')}, DamagedCase{"empty", ""},
                      DamagedCase{"no_end", kWhole.substr(0, kWhole.size() - 4)},
                      DamagedCase{"short_file", "# openvpn certificate set\nfile ca.crt 99\nabc\nend\n"},
                      DamagedCase{"name_outside_the_set",
                                  "# openvpn certificate set\nfile ../../etc/passwd 2\nx\nend\n"},
                      DamagedCase{"bad_length", "# openvpn certificate set\nfile ca.crt -1\nend\n"}),
    sys::testing::case_name());

struct VerifyCase {
    const char* what;
    const char* name;
    std::string content;  // nullptr-like "" with `drop` removes the file
    bool drop;
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, EveryFileOfTheSetMustBeAPemText) {
    platform::testing::device dev;
    for (const auto& [name, content] : whole_set())
        if (!GetParam().drop || name != GetParam().name) dev.put("/tmp/openvpn/keys/" + name, content);
    if (!GetParam().drop) dev.put(std::string("/tmp/openvpn/keys/") + GetParam().name, GetParam().content);
    EXPECT_EQ(openvpn_cert_file_verify(), -1);
}

INSTANTIATE_TEST_SUITE_P(Table, Verify,
                         ::testing::Values(VerifyCase{"missing_client_key", "client.key", "", true},
                                           VerifyCase{"empty_dh", "dh1024.pem", "", false},
                                           VerifyCase{"not_pem", "ca.crt", "binary\x01", false},
                                           VerifyCase{"cut_pem", "server.crt",
                                                      "-----BEGIN CERTIFICATE-----\nMII", false}),
                         sys::testing::case_name());

// The generated set reaches the partition whole and comes back out of it; a set with a file missing
// leaves the partition as it was.
TEST(CertSet, TheGeneratedSetIsWrittenToThePartition) {
    platform::testing::device dev;
    dev.put("/dev/mtdblock25", "old");
    dev.runner.on_run = [&dev](const std::string& command) {
        if (command.find("genpkey") == std::string::npos) return;
        for (const auto& [name, content] : whole_set()) dev.put("/tmp/openvpn/new/" + name, content);
    };
    EXPECT_EQ(write_cert_to_mtd("/dev/mtdblock25"), -1);
    EXPECT_EQ(dev.file("/dev/mtdblock25"), "old");
    ASSERT_EQ(generate_openvpn_cert(), 0);
    for (const std::string& command : dev.runner.commands)
        EXPECT_THAT(command, ::testing::HasSubstr("/usr/sbin/openssl "));
    EXPECT_EQ(dev.runner.commands.size(), 6u);
    ASSERT_EQ(write_cert_to_mtd("/dev/mtdblock25"), 0);
    EXPECT_EQ(mode_of("/dev/mtdblock25"), 0600u);
    ASSERT_EQ(decompress_openvpn_cert_file("/dev/mtdblock25"), 0);
    for (const auto& [name, content] : whole_set()) EXPECT_EQ(dev.file("/tmp/openvpn/keys/" + name), content);
}

TEST(CertSet, GenerationWithoutItsFilesFails) {
    platform::testing::device dev;
    dev.put("/tmp/openvpn/new/client.crt", "left from before");
    EXPECT_EQ(generate_openvpn_cert(), -1);
    EXPECT_FALSE(dev.exists("/tmp/openvpn/new/client.crt"));
}

}  // namespace
