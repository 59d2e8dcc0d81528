#include "platform/foundation/DescriptionGuard.h"

#include <unordered_set>
#include <vector>

namespace foundation {
namespace {

struct State {
    std::vector<const Object*> open;  // being described, outermost first
    std::unordered_set<const Object*> described;  // in this outermost call
};

thread_local State state;

}  // namespace

DescriptionGuard::DescriptionGuard(const Object& object) {
    if (state.open.empty()) state.described.clear();
    if (state.described.size() >= kMaxObjects || state.open.size() >= kMaxDepth) return;
    // A value met again (shared, or on the current path) is described only the first time.
    if (!state.described.insert(&object).second) return;
    state.open.push_back(&object);
    proceed_ = true;
}

DescriptionGuard::~DescriptionGuard() {
    if (proceed_) state.open.pop_back();
}

}  // namespace foundation
