/*
 * Names the list of shared touches with Touch merely declared.
 */
#pragma once
#include <memory>
#include <vector>

namespace ui {

class Touch;
using TouchList = std::vector<std::shared_ptr<Touch>>;

}  // namespace ui
