#pragma once
// Tree control with keyed nodes.
//
//     Node* bus = tvw.Nodes.Add("", tvwLast, "BUS", "BUS");
//     Node* dev = tvw.Nodes.Add("BUS", tvwChild, "ID458757", "KRM - SN: 5");
//     if (Node* n = tvw.Nodes.Find("ID458757")) n->Bold = true;
//
// Errors are results, never exceptions: Add returns nullptr (and Nodes.LastError() says
// why) for a duplicate key or a relative that does not exist; Find returns nullptr for a
// missing key. Node indices are 1-based; an index stays with its node for its whole life,
// and a removed node's index is reused by the next node added (the lowest free index).
// A Node pointer stays valid until that node is removed or the tree cleared.
//
// Events: onNodeClick(Node&, Origin) when a node is clicked (by the user, or raised by the
// program with raiseNodeClick); onNodeCheck(Node&, Origin) when the user ticks a node's box.
// Setting SelectedItem raises nothing.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/Control.h"

namespace vrx::ui {

enum TreeRelationship : int { tvwFirst = 0, tvwLast = 1, tvwNext = 2, tvwPrevious = 3, tvwChild = 4 };

class TreeView;

class Node : public PropOwner {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const std::string Key;
    const int Index;
    Prop<std::string> Text{this, PropId::Text};
    Prop<bool> Bold{this, PropId::FontBold, false};
    Prop<bool> Checked{this, PropId::Checked, false};
    Prop<bool> Expanded{this, PropId::Value, false};
    Prop<Color> BackColor{this, PropId::BackColor, colors::WindowBackground};
    Prop<Color> ForeColor{this, PropId::ForeColor, colors::WindowText};

    TreeView& tree() const { return tree_; }
    Node* Parent() const { return parent_; }
    Node* Child() const;         // first child
    Node* Next() const;          // next sibling
    Node* Previous() const;      // previous sibling
    Node* FirstSibling() const;
    Node* LastSibling() const;
    Node* Root() const;          // top-level ancestor
    int Children() const { return static_cast<int>(children_.size()); }
    const std::vector<Node*>& children() const { return children_; }
    bool Selected() const;
    // Texts from the top-level ancestor down to this node, joined by the tree's PathSeparator.
    std::string FullPath() const;
    // Expands the ancestors and asks the host to scroll the node into view.
    void EnsureVisible();

    void propertySet(PropId id, Origin origin, bool changed) override;
    void propertyNotify(PropId id) override;

private:
    friend class TreeView;
    friend class TreeNodes;
    Node(TreeView& tree, std::string key, int index) : Key(std::move(key)), Index(index), tree_(tree) {}
    const std::vector<Node*>& siblings() const;
    TreeView& tree_;
    Node* parent_ = nullptr;
    std::vector<Node*> children_;
};

enum class NodeError { None, DuplicateKey, NoRelative, BadIndex };

// Change::b of a PropId::Nodes notification (Change::item is the node, Change::a its index).
enum NodesChange : int { NodesCleared = -1, NodesRemoved = 0, NodesAdded = 1, NodesEnsureVisible = 2 };

class TreeNodes {
public:
    explicit TreeNodes(TreeView& tree) : tree_(tree) {}
    TreeNodes(const TreeNodes&) = delete;
    ~TreeNodes();

    // relativeKey "" adds a top-level node (relationship ignored unless tvwFirst).
    Node* Add(std::string_view relativeKey, int relationship, std::string key, std::string text);
    // Adds relative to a node (nullptr: top level).
    Node* Add(Node* relative, int relationship, std::string key, std::string text);
    // Removes the node and its descendants; false when the key is missing.
    bool Remove(std::string_view key);
    bool Remove(int index);
    void Clear();
    int Count() const { return count_; }
    Node* Find(std::string_view key) const;       // nullptr when missing
    Node* Item(int index) const;                  // 1-based; nullptr when missing
    Node* operator()(int index) const { return Item(index); }
    Node* operator()(std::string_view key) const { return Find(key); }
    NodeError LastError() const { return lastError_; }
    // Top-level nodes in order.
    const std::vector<Node*>& roots() const { return roots_; }
    // Every node in display order (depth first).
    std::vector<Node*> all() const;

private:
    friend class Node;
    void removeNode(Node* n);
    TreeView& tree_;
    std::vector<std::unique_ptr<Node>> slots_;  // slot i holds the node of index i + 1
    std::unordered_map<std::string, Node*> byKey_;
    std::vector<Node*> roots_;
    int count_ = 0;
    NodeError lastError_ = NodeError::None;
};

class TreeView : public Control {
public:
    TreeView(Control& parent, std::string name, int index = -1);
    ~TreeView() override;
    TreeNodes Nodes{*this};
    Prop<Node*> SelectedItem{this, PropId::SelectedItem, nullptr};
    Prop<bool> Checkboxes{this, PropId::Checkboxes, false};
    Prop<std::string> PathSeparator{this, PropId::PathSeparator, "\\"};
    Prop<int> LineStyle{this, PropId::Style, 1};

    template <class F> void onNodeClick(F f) { nodeClick_.add(std::move(f)); }  // (Node&, Origin)
    template <class F> void onNodeCheck(F f) { nodeCheck_.add(std::move(f)); }  // (Node&, Origin)
    void raiseNodeClick(Node& n, Origin origin = Origin::Program) { nodeClick_.raise(n, origin); }

    bool canFocus() const override { return true; }
    // The user clicks a node: focus rule, SelectedItem = node, NodeClick(node, User), Click(User).
    bool userClickNode(Node& n);
    // The user ticks or clears a node's box (Checkboxes on): Checked, then NodeCheck(User).
    bool userCheckNode(Node& n, bool checked);

private:
    friend class Node;
    friend class TreeNodes;
    Event<Node&, Origin> nodeClick_, nodeCheck_;
};

}  // namespace vrx::ui
