#pragma once
// One node of the folder picker's tree: a display value, the folder's path, its children, and
// whether it is open (children shown) and its children have been read. The flattened list of a
// node and its visible descendants is cached until refreshed. Main thread only.
#include <memory>
#include <string>
#include <vector>

class MyTreeNode : public std::enable_shared_from_this<MyTreeNode> {
public:
    // No parent, no children, open, children not read.
    MyTreeNode(std::string value, std::string nodeID);

    MyTreeNode* parent() const { return parent_; }
    const std::vector<std::shared_ptr<MyTreeNode>>& children() const { return children_; }
    const std::string& value() const { return value_; }
    const std::string& nodeID() const { return nodeID_; }
    bool isIncluded() const { return isIncluded_; }
    void setIsIncluded(bool open) { isIncluded_ = open; }
    bool isLoadedChilds() const { return isLoadedChilds_; }
    void setIsLoadedChilds(bool loaded) { isLoadedChilds_ = loaded; }

    void addChild(const std::shared_ptr<MyTreeNode>& child);
    void addChilds(const std::vector<std::shared_ptr<MyTreeNode>>& children);
    // Visible nodes below this one: each child, and the descendants of the open ones.
    int descendantCount() const;
    int levelDepth() const;
    bool hasChildren() const { return !children_.empty(); }
    // This node, then (when open) its children's flattened lists in order.
    const std::vector<MyTreeNode*>& flattenElements() { return flattenElementsWithCacheRefresh(false); }
    const std::vector<MyTreeNode*>& flattenElementsWithCacheRefresh(bool refresh);

private:
    MyTreeNode* parent_ = nullptr;  // not owned
    std::vector<std::shared_ptr<MyTreeNode>> children_;
    std::string value_;
    std::string nodeID_;
    std::vector<MyTreeNode*> flattenedTreeCache_;
    bool cached_ = false;
    bool isIncluded_ = true;
    bool isLoadedChilds_ = false;
};
