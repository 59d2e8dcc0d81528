/*
 * Keeps the tree links and derives from them the depth, the visible count and the cached flat
 * list.
 */
#include "library/tree/MyTreeNode.h"

MyTreeNode::MyTreeNode(std::string value, std::string nodeID) : value_(std::move(value)), nodeID_(std::move(nodeID)) {}

void MyTreeNode::addChild(const std::shared_ptr<MyTreeNode>& child) {
    child->parent_ = this;
    children_.push_back(child);
}

void MyTreeNode::addChilds(const std::vector<std::shared_ptr<MyTreeNode>>& children) {
    for (const auto& child : children) addChild(child);
}

// Does not test this node's own isIncluded_, unlike the flattened list, so the two agree only for
// an open node.
int MyTreeNode::descendantCount() const {
    int count = 0;
    for (const auto& child : children_) {
        ++count;
        if (child->isIncluded_ && child->hasChildren()) count += child->descendantCount();
    }
    return count;
}

int MyTreeNode::levelDepth() const { return parent_ ? parent_->levelDepth() + 1 : 0; }

const std::vector<MyTreeNode*>& MyTreeNode::flattenElementsWithCacheRefresh(bool refresh) {
    // Neither addChild nor setIsIncluded drops the cache; after either, call with refresh true on
    // the topmost node, which also rebuilds the lists of the visible nodes below.
    if (cached_ && !refresh) return flattenedTreeCache_;
    flattenedTreeCache_ = {this};
    if (isIncluded_)
        for (const auto& child : children_) {
            const auto& below = child->flattenElementsWithCacheRefresh(refresh);
            flattenedTreeCache_.insert(flattenedTreeCache_.end(), below.begin(), below.end());
        }
    cached_ = true;
    return flattenedTreeCache_;
}
