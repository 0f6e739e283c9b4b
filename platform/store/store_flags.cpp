// The flag rules: each reads the text of a value, so the key readers only fetch and judge.
#include "platform/store/store.h"

namespace store {

namespace {
// Empty text matches no set of characters, and testing for it first keeps front() from being
// called on an empty view.
bool first_of(std::string_view value, std::string_view chars) {
    return !value.empty() && chars.find(value.front()) != std::string_view::npos;
}
}  // namespace

// Only the first character counts: "1", "10" and "1x" pass, while " 1" fails because a leading
// space is not skipped.
bool first_is_1(std::string_view value) {
    return first_of(value, "1");
}
bool is_exactly_1(std::string_view value) {
    return value == "1";
}
bool is_exactly_0(std::string_view value) {
    return value == "0";
}
// Judges the whole number, so "10" gives 10 and fails here although first_is_1 takes it.
bool number_is_1(std::string_view value) {
    return to_int(value) == 1;
}
bool number_not_0(std::string_view value) {
    return to_int(value) != 0;
}
bool first_is_1_or_t(std::string_view value) {
    return first_of(value, "1Tt");
}
// An empty value passes: first_of gives false for it and the negation turns that into true.
bool first_not_0(std::string_view value) {
    return !first_of(value, "0");
}
// The explicit empty test makes "" false here, unlike in first_not_0. "false" fails by its first
// letter, while "no" passes.
bool first_not_0_or_f(std::string_view value) {
    return !value.empty() && !first_of(value, "0Ff");
}
// Not the opposite of first_not_0_or_f: for "" both return false.
bool first_is_0_or_f(std::string_view value) {
    return first_of(value, "0Ff");
}

// What cfg returns lives until the end of the return expression, so the view given to the rule
// stays valid while it is read.
bool cfg_first_is_1(std::string_view key) {
    return first_is_1(cfg(key));
}
bool cfg_first_is_1_n(std::string_view key, int n) {
    return first_is_1(cfg_n(key, n));
}
bool cfg_is_exactly_1(std::string_view key) {
    return is_exactly_1(cfg(key));
}
bool cfg_is_exactly_1_n(std::string_view key, int n) {
    return is_exactly_1(cfg_n(key, n));
}
bool cfg_is_exactly_0(std::string_view key) {
    return is_exactly_0(cfg(key));
}
bool cfg_number_is_1(std::string_view key) {
    return number_is_1(cfg(key));
}
bool cfg_number_is_1_n(std::string_view key, int n) {
    return number_is_1(cfg_n(key, n));
}
bool cfg_number_not_0(std::string_view key) {
    return number_not_0(cfg(key));
}
bool cfg_number_not_0_n(std::string_view key, int n) {
    return number_not_0(cfg_n(key, n));
}
bool cfg_first_is_1_or_t(std::string_view key) {
    return first_is_1_or_t(cfg(key));
}
bool cfg_first_is_1_or_t_n(std::string_view key, int n) {
    return first_is_1_or_t(cfg_n(key, n));
}
bool cfg_first_not_0(std::string_view key) {
    return first_not_0(cfg(key));
}
bool cfg_first_not_0_n(std::string_view key, int n) {
    return first_not_0(cfg_n(key, n));
}
bool cfg_first_not_0_or_f(std::string_view key) {
    return first_not_0_or_f(cfg(key));
}
bool cfg_first_not_0_or_f_n(std::string_view key, int n) {
    return first_not_0_or_f(cfg_n(key, n));
}
bool cfg_first_is_0_or_f(std::string_view key) {
    return first_is_0_or_f(cfg(key));
}
bool cfg_first_is_0_or_f_n(std::string_view key, int n) {
    return first_is_0_or_f(cfg_n(key, n));
}

}  // namespace store
