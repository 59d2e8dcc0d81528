#pragma once
// Keeps a recursive description() finite and linear in the size of the value graph. A graph may
// hold itself (a container added to itself, a reference whose data leads back to it) or share one
// value many times; each description() that describes the values it holds makes a guard for
// itself first and, when the guard says no, writes kElided in place of its contents. A value is
// described in full only the first time one outermost description() meets it.
//
// Per thread; the state lasts for one outermost description().

#include <cstddef>

namespace foundation {

class Object;

class DescriptionGuard {
public:
    static constexpr const char* kElided = "...";
    static constexpr std::size_t kMaxDepth = 1024;  // beyond what archives and JSON can nest
    static constexpr std::size_t kMaxObjects = 10000;  // containers described in one outermost call

    explicit DescriptionGuard(const Object& object);
    ~DescriptionGuard();
    DescriptionGuard(const DescriptionGuard&) = delete;
    DescriptionGuard& operator=(const DescriptionGuard&) = delete;

    // False when the object was already met in this outermost description, the nesting is too
    // deep or the outermost description has described too many objects.
    bool proceed() const { return proceed_; }

private:
    bool proceed_ = false;
};

}  // namespace foundation
