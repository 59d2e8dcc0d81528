#pragma once
// Keeps a recursive isEqual() finite. A value graph may hold itself or share one value many
// times; each isEqual() that compares the values two objects hold makes a guard for the pair
// first and, when the guard already knows the answer, returns it without comparing.
//
// A pair met again while it is still being compared further up counts as equal (the rest of
// the comparison decides); a pair compared before in the same outermost call gives its earlier
// answer, so shared values are compared once; nesting deeper than kMaxDepth is unequal.
//
// Per thread; the state lasts for one outermost isEqual().

#include <cstddef>
#include <optional>

namespace foundation {

class Object;

class EqualityGuard {
public:
    static constexpr std::size_t kMaxDepth = 1024;  // beyond what archives and JSON can nest

    EqualityGuard(const Object& a, const Object& b);
    ~EqualityGuard();
    EqualityGuard(const EqualityGuard&) = delete;
    EqualityGuard& operator=(const EqualityGuard&) = delete;

    // The answer when it is already known; nullopt when the caller must compare.
    std::optional<bool> known() const { return known_; }
    // Records the caller's answer for this pair and returns it.
    bool finish(bool equal);

private:
    const Object* a_;
    const Object* b_;
    std::optional<bool> known_;
    bool entered_ = false;
};

}  // namespace foundation
