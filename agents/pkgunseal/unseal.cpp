/*
 * Turns a 3DES-sealed file into its plain form from the command line. pkgunseal_main() collects
 * the options, settles the key, taking -p before the installed key file, and passes key and paths
 * to decrypt(), which holds the whole file in memory between reading and writing. Problems are
 * told on stdout alone: the return value is 0 on success and failure alike, so a caller cannot
 * tell them apart by it.
 */
#include "agents/pkgunseal/unseal.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/sys/sys.h"
#include "platform/des3/des3.h"

namespace unseal {
namespace {

constexpr const char* kTryHelp = "Try -h or --help for more information\n";

struct options {
    std::string source;
    std::string result;
    std::optional<std::string> key;
    // Set once a bad option has been reported, so that pkgunseal_main() does not add its own
    // complaint about missing paths.
    bool refused = false;
};

bool is(const char* word, const char* short_form, const char* long_form = nullptr) {
    return std::strcmp(word, short_form) == 0 || (long_form != nullptr && std::strcmp(word, long_form) == 0);
}

void print_banner() {
    constexpr std::string_view kDate = __DATE__;  // "Mmm dd yyyy"
    // %.3s takes the month, and offset 7 skips month, day and both spaces to reach the year.
    std::printf("pkgunseal version 1.00 (%.3s %.4s), Dalvint\n", kDate.data(), kDate.data() + 7);
}

void print_usage() {
    std::fputs("pkgunseal: Use 3DES to decrypt file\n", stdout);
    std::fputs("Usage:\n   -f       Location of Source File\n   -o      Location of Result File\n", stdout);
    std::fputs("   -p       Give Password Key(key length is 24,if not input use Dalvint Default key)\n\n",
               stdout);
    std::fputs("Example: pkgunseal -f /tmp/source.file -o /tmp/output.zip\n", stdout);
}

void refuse(options& o, const char* option) {
    std::printf("Invalid input parameter %s\n", visible(option, 64).c_str());
    std::fputs(kTryHelp, stdout);
    o.refused = true;
}

// Options two at a time from the first argument on, up to the first word that is no option.
options read_options(int argc, char* argv[]) {
    options o;
    // An option takes the next word whatever it looks like: "-f -o" makes -o the source path.
    for (int i = 1; i < argc && argv[i][0] == '-'; i += 2) {
        const char* option = argv[i];
        if (is(option, "-V", "--version")) {
            print_banner();
            break;
        }
        if (is(option, "-h", "--help")) {
            print_usage();
            break;
        }
        // Null when the option is the last word, which sends even -f or -o to refuse(); a -p value
        // of the wrong length ends there too.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value != nullptr && is(option, "-f")) {
            o.source = value;
        } else if (value != nullptr && is(option, "-o")) {
            o.result = value;
        } else if (value != nullptr && is(option, "-p") && std::strlen(value) == kDes3KeyLength) {
            o.key = value;
        } else {
            refuse(o, option);
            break;
        }
    }
    return o;
}

std::optional<std::string> installed_key() {
    std::string text = sys::read_file(kKeyFile).value_or("");
    // Without a newline find() gives npos and the whole text is the key; an unreadable file gives
    // an empty key, which fails the length test below.
    std::string key = text.substr(0, text.find('\n'));
    if (key.size() == kDes3KeyLength) return key;
    std::printf("no key of %d characters in %.*s\n", kDes3KeyLength, static_cast<int>(kKeyFile.size()),
                kKeyFile.data());
    return std::nullopt;
}

void decrypt(const std::string& key, const std::string& source, const std::string& result) {
    std::optional<std::string> sealed = sys::read_file(source);
    if (!sealed) {
        std::printf("fopen %s fail\n", visible(source, 128).c_str());
        return;
    }
    // Leaves one DES block of 8 bytes beyond the sealed size; length then tells how much of the
    // buffer is output.
    std::vector<unsigned char> plain(sealed->size() + 8);
    int length = 0;
    if (des3_api(reinterpret_cast<const unsigned char*>(key.data()),
                 reinterpret_cast<const unsigned char*>(sealed->data()), static_cast<int>(sealed->size()),
                 plain.data(), &length, kDes3Decrypt) != 0)
        std::printf("%s does not decrypt with the key\n", visible(source, 128).c_str());
    if (sys::write_file(result, std::string_view(reinterpret_cast<const char*>(plain.data()), length)))
        return;
    std::printf("fopen %s fail\n", visible(result, 128).c_str());
    // A package cut by a full file system is never left to be unpacked.
    sys::unlink(result);
}

}  // namespace

int pkgunseal_main(int argc, char* argv[]) {
    options o = read_options(argc, argv);
    if (o.refused) return 0;
    if (o.source.empty() || o.result.empty()) {
        std::fputs("pkgunseal:     Parameter check fail\n", stdout);
        std::fputs(kTryHelp, stdout);
        return 0;
    }
    std::optional<std::string> key = o.key ? o.key : installed_key();
    if (key) decrypt(*key, o.source, o.result);
    return 0;
}

}  // namespace unseal
