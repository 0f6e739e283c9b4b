// pkgunseal: decrypts a downloaded analytics package with the platform's 3DES call.
#pragma once

#include <string_view>

namespace unseal {

// The key the published packages are encrypted with: 24 characters on the first line of a file
// the firmware installs readable by root only, so that no key is in the program or its sources.
inline constexpr std::string_view kKeyFile = "/etc/pkgunseal.key";

// The tool's command line; always 0, as its caller reads the result from the unpacked package.
int pkgunseal_main(int argc, char* argv[]);

}  // namespace unseal
