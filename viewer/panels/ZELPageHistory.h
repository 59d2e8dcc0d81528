#pragma once
// Back and forward stacks of pages, most recent last, kept by page id so that an entry follows
// its page when pages are inserted, deleted or moved. A jump pushes the page it leaves onto the
// back stack; nothing clears the forward stack. An entry whose page is gone (deleted since) is
// dropped without a jump.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ZELPageHistory {
public:
    // The position of a page id now; -1 for a page no longer in the document.
    using PositionOf = std::function<int(const std::string& pageID)>;

    void push(std::string currentPageID) { back_.push_back(std::move(currentPageID)); }
    // The position to show going back from the current page, or none.
    std::optional<int> undo(const std::string& currentPageID, const PositionOf& positionOf) {
        return step(back_, forward_, currentPageID, positionOf);
    }
    std::optional<int> redo(const std::string& currentPageID, const PositionOf& positionOf) {
        return step(forward_, back_, currentPageID, positionOf);
    }
    bool canUndo() const { return !back_.empty(); }
    bool canRedo() const { return !forward_.empty(); }
    const std::vector<std::string>& backStack() const { return back_; }
    const std::vector<std::string>& forwardStack() const { return forward_; }

private:
    static std::optional<int> step(std::vector<std::string>& from, std::vector<std::string>& to,
                                   const std::string& currentPageID, const PositionOf& positionOf) {
        if (from.empty()) return std::nullopt;
        const std::string pageID = std::move(from.back());
        from.pop_back();
        const int p = positionOf(pageID);
        if (p < 0) return std::nullopt;
        to.push_back(currentPageID);
        return p;
    }

    std::vector<std::string> back_;
    std::vector<std::string> forward_;
};
