// What the seam's runner, clock and interface table have in common: the production object, and the
// one a test installed in its place (nullptr puts production back).
#pragma once

namespace sys {

template <class Interface>
class installed {
  public:
    constexpr explicit installed(Interface& production) : production_(production), current_(&production) {}

    Interface& get() const { return *current_; }
    // Returns the one it replaces.
    Interface* set(Interface* next) {
        Interface* old = current_;
        current_ = next != nullptr ? next : &production_;
        return old;
    }

  private:
    Interface& production_;
    Interface* current_;
};

}  // namespace sys
