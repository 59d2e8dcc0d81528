#include "platform/foundation/DescriptionGuard.h"

#include <algorithm>
#include <vector>

namespace foundation {
namespace {

struct State {
    std::vector<const Object*> open;  // being described, outermost first
    std::size_t described = 0;
};

thread_local State state;

}  // namespace

DescriptionGuard::DescriptionGuard(const Object& object) {
    if (state.open.empty()) state.described = 0;
    if (++state.described > kMaxObjects || state.open.size() >= kMaxDepth) return;
    if (std::find(state.open.begin(), state.open.end(), &object) != state.open.end()) return;
    state.open.push_back(&object);
    proceed_ = true;
}

DescriptionGuard::~DescriptionGuard() {
    if (proceed_) state.open.pop_back();
}

}  // namespace foundation
