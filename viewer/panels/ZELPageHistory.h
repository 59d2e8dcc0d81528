#pragma once
// Back and forward stacks of page positions, most recent last. A jump pushes the page it leaves
// onto the back stack; nothing clears the forward stack. An entry at or beyond the page count
// (left by deleted pages) is dropped without a jump.
#include <optional>
#include <vector>

class ZELPageHistory {
public:
    void push(int currentPage) { back_.push_back(currentPage); }
    // The page to show going back from `currentPage`, or none.
    std::optional<int> undo(int currentPage, int pageCount) { return step(back_, forward_, currentPage, pageCount); }
    std::optional<int> redo(int currentPage, int pageCount) { return step(forward_, back_, currentPage, pageCount); }
    bool canUndo() const { return !back_.empty(); }
    bool canRedo() const { return !forward_.empty(); }
    const std::vector<int>& backStack() const { return back_; }
    const std::vector<int>& forwardStack() const { return forward_; }

private:
    static std::optional<int> step(std::vector<int>& from, std::vector<int>& to, int currentPage, int pageCount) {
        if (from.empty()) return std::nullopt;
        const int p = from.back();
        from.pop_back();
        if (p < 0 || p >= pageCount) return std::nullopt;
        to.push_back(currentPage);
        return p;
    }

    std::vector<int> back_;
    std::vector<int> forward_;
};
