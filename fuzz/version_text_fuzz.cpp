// Version texts from update servers and package names: any text gives one of the rule's answers
// without reading past it; dotted versions whose first numbers have as many digits compare as their
// numbers do; an image name's version reads back as the numbers written into it; a policy version
// is taken only when it reads as "V<major>.<minor>" of numbers an int holds, above the stored one.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "agents/common/updater.h"
#include "fuzz/fuzz_device.h"
#include "platform/store/store.h"
#include "platform/update/fileinfo.h"

namespace {

using numbers = std::array<int, 4>;

numbers consume_version(FuzzedDataProvider& in, int first_most) {
    numbers n{};
    n[0] = in.ConsumeIntegralInRange(0, first_most);
    for (int i = 1; i < 4; ++i) n[i] = in.ConsumeIntegralInRange(0, 999);
    return n;
}

std::string dotted(const numbers& n) {
    return std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
           std::to_string(n[3]);
}

int expected_order(const numbers& a, const numbers& b) {
    if (a == b) return 2;
    return a > b ? 1 : 0;
}

void check_free_texts(FuzzedDataProvider& in) {
    std::string a = in.ConsumeRandomLengthString(80);
    std::string b = in.ConsumeRandomLengthString(80);
    for (int r : {newer_version(a.c_str(), b.c_str()), newer_app(a.c_str(), b.c_str())})
        if (r < 0 || r > 2) std::abort();
    std::optional<fw_version> v = remote_file_version(a);
    (void)v;

    store::cfg_set("VQR_PolicyVersion", "V3.7");
    long long major = 0;
    long long minor = 0;
    // A missing number reads as 0: "V4" is 4.0; one too large for an int refuses the version.
    auto fits = [](long long n) { return n >= INT_MIN && n <= INT_MAX; };
    bool readable = a.starts_with('V') && std::sscanf(a.c_str(), "V%lld.%lld", &major, &minor) >= 0 &&
                    fits(major) && fits(minor);
    bool newer = readable && (major > 3 || (major == 3 && minor > 7));
    if (VQR_should_update_policy(a.c_str()) != (newer ? 1 : 0)) std::abort();
}

void check_dotted(FuzzedDataProvider& in) {
    // The first numbers of one width (the rule compares them as text).
    int first_most = in.PickValueInArray({9, 99});
    numbers a = consume_version(in, first_most);
    numbers b = consume_version(in, first_most);
    if (first_most == 99) {
        a[0] = 10 + a[0] % 90;
        b[0] = 10 + b[0] % 90;
    }
    if (newer_version(dotted(a).c_str(), dotted(b).c_str()) != expected_order(a, b)) std::abort();

    std::optional<fw_version> read = remote_file_version("K7320-V" + dotted(a) + ".img");
    if (!read || numbers{read->n[0], read->n[1], read->n[2], read->n[3]} != a) std::abort();

    // Firmware versions decide before the app's.
    std::string pa = "app-v" + dotted(b) + "-x-v" + dotted(a) + "-7.bin";
    std::string pb = "app-v" + dotted(a) + "-x-v" + dotted(b) + "-7.bin";
    int wanted = a == b ? 2 : expected_order(a, b);
    if (newer_app(pa.c_str(), pb.c_str()) != wanted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::store_device device;
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        check_dotted(in);
    else
        check_free_texts(in);
    return 0;
}
