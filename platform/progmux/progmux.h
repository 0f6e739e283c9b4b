// The programs of the multi-call program progmux: each program's main under a name of its own
// (cmake/RouterProgram.cmake makes the entries), run by the name it was started under.
#pragma once

namespace progmux {

// A program's main, in either of its two forms.
inline int call(int (*main_of)(), int, char**) {
    return main_of();
}
inline int call(int (*main_of)(int, char**), int argc, char** argv) {
    return main_of(argc, argv);
}

}  // namespace progmux
