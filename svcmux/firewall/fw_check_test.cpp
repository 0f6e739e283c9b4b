/*
 * Feeds good and bad texts to fw::checked, fw::checked_fields and fw::same_subnet and compares the
 * exact results. Two tables drive the parameterized suites: a row gives the input and the wanted
 * output, with a null pointer or an empty vector standing for refusal. The tests whose refusals
 * may print hold a platform::testing::device, so the console text lands there and can be read
 * back.
 */
#include "svcmux/firewall/fw_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/device.h"

using fw::form;
using ::testing::HasSubstr;

namespace {

// want is compared as exact text, so a row also shows what the check changes: "TCP" comes back as
// "tcp" and the letters of a MAC in lower case.
struct CheckCase {
    const char* what;
    form kind;
    const char* text;
    const char* want;  // nullptr: refused
};

class Checked : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Checked, GivesTheCheckedFormOrNothing) {
    platform::testing::device dev;
    const CheckCase& c = GetParam();
    auto value = fw::checked(c.kind, "value", c.text);
    // *value is evaluated only when the expectation fails, which is when a value exists. In the
    // other branch value_or turns a wrong refusal into a readable mismatch instead of reading an
    // empty optional.
    if (c.want == nullptr)
        EXPECT_FALSE(value) << *value;
    else
        EXPECT_EQ(value.value_or("<refused>"), c.want);
}

const CheckCase kCheckCases[] = {
    {"address", form::ipv4, "10.0.0.2", "10.0.0.2"},
    {"address with a command", form::ipv4, "1.2.3.4;reboot", nullptr},
    {"address out of range", form::ipv4, "1.2.3.256", nullptr},
    {"empty address", form::ipv4, "", nullptr},
    {"netmask", form::netmask, "255.255.255.0", "255.255.255.0"},
    {"netmask with holes", form::netmask, "255.0.255.0", nullptr},
    {"network", form::network, "192.168.1.1/24", "192.168.1.1/24"},
    {"network without prefix", form::network, "192.168.1.1", nullptr},
    {"network with a long prefix", form::network, "192.168.1.1/33", nullptr},
    {"network with a blank", form::network, "192.168.1.1/24 -j ACCEPT", nullptr},
    {"prefix", form::prefix, "24", "24"},
    {"prefix out of range", form::prefix, "40", nullptr},
    {"flag", form::flag, "1", "1"},
    {"flag of two", form::flag, "2", nullptr},
    {"interface", form::ifname, "eth3", "eth3"},
    {"interface with a blank", form::ifname, "eth3 -j ACCEPT", nullptr},
    {"interface like an option", form::ifname, "-j", nullptr},
    {"port", form::port, "8080", "8080"},
    {"port zero", form::port, "0", nullptr},
    {"port range", form::port_range, "1000-2000", "1000-2000"},
    {"reversed port range", form::port_range, "2000-1000", nullptr},
    {"protocol", form::protocol, "TCP", "tcp"},
    {"protocol word with a space", form::protocol, "tcp udp", nullptr},
    {"mac", form::mac, "02:1A:B0:00:00:01", "02:1a:b0:00:00:01"},
    {"mac with a command", form::mac, "02:1a:b0:00:00:01;id", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Cases, Checked, ::testing::ValuesIn(kCheckCases), sys::testing::case_name());

TEST(CheckedValue, RefusalIsNamedInPrintableCharacters) {
    platform::testing::device dev;
    // The result is ignored; only the console line of the refusal matters here.
    fw::checked(form::ipv4, "DMZ host", "1.2.3.4\n;reboot\x1b");
    const std::string console = dev.console.take();
    EXPECT_THAT(console, HasSubstr("DMZ host"));
    EXPECT_THAT(console, HasSubstr("refused"));
    // A raw escape byte would be acted on by a terminal showing the console, so it must not get
    // through.
    EXPECT_EQ(console.find('\x1b'), std::string::npos);
}

// nullopt is turned into an empty vector before the comparison, so an empty want means that the
// record was refused.
struct FieldsCase {
    const char* what;
    const char* record;
    std::vector<std::string> want;  // empty: nothing
};

class RecordFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(RecordFields, SplitAndCheckEachField) {
    platform::testing::device dev;
    const FieldsCase& c = GetParam();
    auto fields = fw::checked_fields("cudp_", c.record, {form::ifname, form::ipv4, form::flag});
    EXPECT_EQ(fields.value_or(std::vector<std::string>{}), c.want);
}

const FieldsCase kFieldsCases[] = {
    {"whole record", "eth3:10.0.0.2:1", {"eth3", "10.0.0.2", "1"}},
    {"empty record", "", {}},
    {"missing field", "eth3:10.0.0.2", {}},
    {"empty field", "eth3::1", {}},
    {"extra colon in the last field", "eth3:10.0.0.2:1:2", {}},
    {"hostile interface", "eth3;reboot:10.0.0.2:1", {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, RecordFields, ::testing::ValuesIn(kFieldsCases), sys::testing::case_name());

TEST(SameSubnet, ComparesTheMaskedBits) {
    EXPECT_TRUE(fw::same_subnet("192.168.1.50", "192.168.1.1", "255.255.255.0"));
    EXPECT_FALSE(fw::same_subnet("192.168.2.50", "192.168.1.1", "255.255.255.0"));
    EXPECT_TRUE(fw::same_subnet("192.168.2.50", "192.168.1.1", "255.255.0.0"));
    EXPECT_FALSE(fw::same_subnet("192.168.1.50;x", "192.168.1.1", "255.255.255.0"));
    EXPECT_FALSE(fw::same_subnet("192.168.1.50", "192.168.1.1", "255.0.255.0"));
}

}  // namespace
