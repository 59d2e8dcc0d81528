#include "platform/foundation/EqualityGuard.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace foundation {
namespace {

enum class Answer : uint8_t { Open, Equal, Unequal };

struct PairHash {
    std::size_t operator()(const std::pair<const Object*, const Object*>& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

struct State {
    std::size_t depth = 0;
    std::unordered_map<std::pair<const Object*, const Object*>, Answer, PairHash> pairs;
};

thread_local State state;

}  // namespace

EqualityGuard::EqualityGuard(const Object& a, const Object& b) : a_(&a), b_(&b) {
    if (state.depth >= kMaxDepth) {
        known_ = false;
        return;
    }
    auto [it, inserted] = state.pairs.try_emplace({a_, b_}, Answer::Open);
    if (!inserted) {
        known_ = it->second != Answer::Unequal;
        return;
    }
    ++state.depth;
    entered_ = true;
}

EqualityGuard::~EqualityGuard() {
    if (!entered_) return;
    if (--state.depth == 0) state.pairs.clear();
}

bool EqualityGuard::finish(bool equal) {
    if (entered_) state.pairs[{a_, b_}] = equal ? Answer::Equal : Answer::Unequal;
    return equal;
}

}  // namespace foundation
