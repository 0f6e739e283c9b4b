/*
 * Checks des3_api against the openssl command in both directions, so that an error shared by its
 * own encryption and decryption cannot hide, and then checks input that must fail.
 */
#include "platform/des3/des3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "common/sys/testing.h"

namespace {

// A key of the test's own.
const std::string kKey = "TestOnlyKey-0123456789ab";
const std::string kOtherKey = "AnotherTestKey-987654321";

// Gives the key in the form -K takes. The unsigned loop variable keeps a byte such as 0xff from
// becoming a negative index; it gives "ff".
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Padding adds one to eight bytes, hence the larger buffer. The result is cut to the stored
// length, so a failed call, which stores 0, yields "".
std::string des3(const std::string& key, const std::string& in, int mode, int* status) {
    std::vector<unsigned char> out(in.size() + 8);
    int len = -1;
    *status = des3_api(reinterpret_cast<const unsigned char*>(key.data()),
                       reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()),
                       out.data(), &len, mode);
    return std::string(out.begin(), out.begin() + len);
}

// openssl enc over the scratch file /in into /out; the command's words are the test's own.
std::string openssl_enc(const std::string& in, const std::string& direction) {
    sys::write_file("/in", in);
    std::string ignored;
    myPipe("openssl enc -des-ede3 -nosalt " + direction + " -K " + hex(kKey) + " -in " +
               shell_quote(sys::path("/in")) + " -out " + shell_quote(sys::path("/out")),
           ignored);
    // The fallback text differs from the expected data, so a command that wrote no file fails the
    // comparison.
    return sys::read_file("/out").value_or("(no output)");
}

class Des3 : public ::testing::TestWithParam<size_t> {
  protected:
    sys::testing::scoped_root root;
    sys::testing::real_shell shell;
    std::string plain = std::string(GetParam(), 'p') + "\x01\xff";
};

TEST_P(Des3, DecryptsWhatOpensslEncrypted) {
    int status = -1;
    EXPECT_EQ(des3(kKey, openssl_enc(plain, "-e"), kDes3Decrypt, &status), plain);
    EXPECT_EQ(status, 0);
}

TEST_P(Des3, EncryptsWhatOpensslDecrypts) {
    int status = -1;
    std::string sealed = des3(kKey, plain, kDes3Encrypt, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(openssl_enc(sealed, "-d"), plain);
}

// Two more bytes follow the run of 'p', so the plain texts are 2, 8, 9, 10 and 1002 bytes long.
// The 8-byte one fills a block exactly and gets a whole block of padding, 16 bytes sealed.
INSTANTIATE_TEST_SUITE_P(Lengths, Des3, ::testing::Values(0, 6, 7, 8, 1000));

TEST(Des3Api, AWrongKeyOrACutInputGivesNoBytes) {
    int status = 0;
    std::string sealed = des3(kKey, "a package of some length", kDes3Encrypt, &status);
    // The wrong key leaves padding bytes that do not check for this input (known for these bytes).
    std::string wrong = des3(kOtherKey, sealed, kDes3Decrypt, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(wrong, "");
    // The 24-byte text seals to 32 bytes; 29 of them are no whole number of 8-byte blocks, so the
    // final step fails.
    std::string cut = des3(kKey, sealed.substr(0, sealed.size() - 3), kDes3Decrypt, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(cut, "");
}

}  // namespace
