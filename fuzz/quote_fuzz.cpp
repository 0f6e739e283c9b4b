// Any byte string, quoted either way, must reach a real shell's printf unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/quote.h"
#include "common/shell.h"

namespace {
void expect_unchanged(const std::string& word, const std::string& text) {
    std::string out;
    if (myPipe("printf %s " + word, out) != 0 || out != text) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos || text.size() > 200) return 0;
    expect_unchanged(shell_quote(text), text);
    expect_unchanged("\"" + convert_names(text) + "\"", text);
    return 0;
}
