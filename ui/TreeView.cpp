/*
 * Keeps the node model behind a tree control. TreeNodes owns every Node in numbered slots, finds
 * nodes by key, and links each one into the top-level list or its parent's children list in
 * display order. Each add, removal, clear and ensure-visible request, and each change to a node's
 * properties, is reported to the owning TreeView through notify. A node's index is its slot number
 * plus one. Removing a node frees the slots of it and all its descendants for reuse. TreeView
 * turns the user's clicks and box ticks into a selection, Checked changes and events.
 */
#include "ui/TreeView.h"

#include <algorithm>

namespace vrx::ui {

// ---- Node

const std::vector<Node*>& Node::siblings() const { return parent_ ? parent_->children_ : tree_.Nodes.roots_; }

Node* Node::Child() const { return children_.empty() ? nullptr : children_.front(); }

Node* Node::Next() const {
    const auto& s = siblings();
    auto it = std::find(s.begin(), s.end(), this);
    // Linear search, so the cost grows with the number of siblings; a node that is the last one
    // has no next sibling.
    return it == s.end() || it + 1 == s.end() ? nullptr : *(it + 1);
}

Node* Node::Previous() const {
    const auto& s = siblings();
    auto it = std::find(s.begin(), s.end(), this);
    return it == s.end() || it == s.begin() ? nullptr : *(it - 1);
}

// Every live node is linked into its siblings list, so the list is never empty here.
Node* Node::FirstSibling() const { return siblings().front(); }
Node* Node::LastSibling() const { return siblings().back(); }

Node* Node::Root() const {
    const Node* n = this;
    while (n->parent_) n = n->parent_;
    return const_cast<Node*>(n);
}

bool Node::Selected() const { return tree_.SelectedItem == this; }

std::string Node::FullPath() const {
    std::vector<const Node*> chain;
    for (const Node* n = this; n; n = n->parent_) chain.push_back(n);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The separator goes before every text but the first. With a root "BUS", its child "KRM"
        // and separator "\", the result is "BUS\KRM".
        if (!path.empty() || it != chain.rbegin()) path += tree_.PathSeparator();
        path += (*it)->Text();
    }
    return path;
}

void Node::EnsureVisible() {
    // The ancestors are expanded first, so the node is reachable when the host scrolls to it.
    for (Node* p = parent_; p; p = p->parent_) p->Expanded = true;
    tree_.notify({PropId::Nodes, Index, NodesEnsureVisible, this});
}

void Node::propertySet(PropId id, Origin, bool changed) {
    // Only an actual change is forwarded to the tree.
    if (changed) propertyNotify(id);
}

void Node::propertyNotify(PropId id) { tree_.notify({PropId::Node, Index, static_cast<int>(id), this}); }

// ---- TreeNodes

TreeNodes::~TreeNodes() = default;

Node* TreeNodes::Add(std::string_view relativeKey, int relationship, std::string key, std::string text) {
    Node* relative = nullptr;
    if (!relativeKey.empty()) {
        relative = Find(relativeKey);
        if (!relative) {
            lastError_ = NodeError::NoRelative;
            return nullptr;
        }
    }
    return Add(relative, relationship, std::move(key), std::move(text));
}

Node* TreeNodes::Add(Node* relative, int relationship, std::string key, std::string text) {
    // A relationship outside tvwFirst..tvwChild, or a relative from another tree, is rejected with
    // BadIndex.
    if (relationship < tvwFirst || relationship > tvwChild || (relative && &relative->tree() != &tree_)) {
        lastError_ = NodeError::BadIndex;
        return nullptr;
    }
    if (!key.empty() && byKey_.count(key)) {
        lastError_ = NodeError::DuplicateKey;
        return nullptr;
    }
    // The lowest empty slot is reused: with slots holding nodes 1, none and 3, the new node gets
    // index 2. When no slot is free, one is appended.
    size_t slot = 0;
    while (slot < slots_.size() && slots_[slot]) ++slot;
    if (slot == slots_.size()) slots_.emplace_back();
    slots_[slot].reset(new Node(tree_, key, static_cast<int>(slot) + 1));
    Node* n = slots_[slot].get();
    // The text is set quietly before the node is linked; the NodesAdded notification below
    // announces the whole node.
    n->Text.setNoEvent(std::move(text));

    std::vector<Node*>* list = &roots_;
    size_t pos = roots_.size();
    if (relative) {
        if (relationship == tvwChild) {
            n->parent_ = relative;
            list = &relative->children_;
            pos = list->size();
        } else {
            n->parent_ = relative->parent_;
            list = relative->parent_ ? &relative->parent_->children_ : &roots_;
            size_t at = static_cast<size_t>(std::find(list->begin(), list->end(), relative) - list->begin());
            // Example: with the relative at position 2 among four siblings, tvwFirst gives 0,
            // tvwLast 4, tvwNext 3, and tvwPrevious 2, which places the node just before the
            // relative.
            pos = relationship == tvwFirst ? 0 : relationship == tvwLast ? list->size() : relationship == tvwNext ? at + 1 : at;
        }
    } else if (relationship == tvwFirst) {
        // Without a relative, only tvwFirst moves the node to the front; every other relationship
        // appends it.
        pos = 0;
    }
    list->insert(list->begin() + static_cast<long>(pos), n);
    if (!key.empty()) byKey_.emplace(std::move(key), n);
    ++count_;
    lastError_ = NodeError::None;
    tree_.notify({PropId::Nodes, n->Index, NodesAdded, n});
    return n;
}

bool TreeNodes::Remove(std::string_view key) {
    Node* n = Find(key);
    if (!n) {
        lastError_ = NodeError::NoRelative;
        return false;
    }
    removeNode(n);
    return true;
}

bool TreeNodes::Remove(int index) {
    Node* n = Item(index);
    if (!n) {
        lastError_ = NodeError::BadIndex;
        return false;
    }
    removeNode(n);
    return true;
}

void TreeNodes::removeNode(Node* n) {
    // The host is told before the node is unlinked, while the node and its subtree are still in
    // place.
    tree_.notify({PropId::Nodes, n->Index, NodesRemoved, n});
    std::vector<Node*>& list = n->parent_ ? n->parent_->children_ : roots_;
    list.erase(std::remove(list.begin(), list.end(), n), list.end());
    // Gathers the node and all its descendants breadth first, indexing by position because the
    // vector grows while it is walked.
    std::vector<Node*> doomed{n};
    for (size_t i = 0; i < doomed.size(); ++i)
        for (Node* c : doomed[i]->children_) doomed.push_back(c);
    for (Node* d : doomed) {
        if (tree_.SelectedItem == d) tree_.SelectedItem.setNoEvent(nullptr);
        if (!d->Key.empty()) byKey_.erase(d->Key);
        --count_;
    }
    // The slots are freed only after the loop above has read each node's Key. Resetting a slot
    // destroys its node, so any pointer to it is then invalid.
    for (Node* d : doomed) slots_[static_cast<size_t>(d->Index - 1)].reset();
    lastError_ = NodeError::None;
}

void TreeNodes::Clear() {
    tree_.SelectedItem.setNoEvent(nullptr);
    roots_.clear();
    byKey_.clear();
    slots_.clear();
    count_ = 0;
    lastError_ = NodeError::None;
    // The host rebuilds from the model: tell it once the nodes are gone.
    tree_.notify({PropId::Nodes, -1, NodesCleared, nullptr});
}

Node* TreeNodes::Find(std::string_view key) const {
    // Nodes with an empty key are never entered into byKey_, so an empty key cannot match.
    if (key.empty()) return nullptr;
    auto it = byKey_.find(std::string(key));
    return it == byKey_.end() ? nullptr : it->second;
}

Node* TreeNodes::Item(int index) const {
    // Index 1 maps to slot 0; an index whose slot has been freed yields nullptr.
    if (index < 1 || static_cast<size_t>(index) > slots_.size()) return nullptr;
    return slots_[static_cast<size_t>(index - 1)].get();
}

std::vector<Node*> TreeNodes::all() const {
    std::vector<Node*> out;
    // Roots and children are pushed in reverse, so the first of each pops first, which gives
    // pre-order.
    std::vector<Node*> stack(roots_.rbegin(), roots_.rend());
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        out.push_back(n);
        for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// ---- TreeView

TreeView::TreeView(Control& parent, std::string name, int index) : Control(ControlKind::TreeView, parent, std::move(name), index) {
    BackColor.setNoEvent(colors::WindowBackground);
    ForeColor.setNoEvent(colors::WindowText);
    Width.setNoEvent(2400);
    Height.setNoEvent(2400);
}

TreeView::~TreeView() = default;

bool TreeView::userClickNode(Node& n) {
    // A click is refused when the node belongs to another tree, the control is not interactive, or
    // it cannot take focus.
    if (&n.tree() != this || !interactive()) return false;
    if (!userFocus()) return false;
    SelectedItem.set(&n, Origin::User);
    nodeClick_.raise(n, Origin::User);
    raiseClick(Origin::User);
    return true;
}

bool TreeView::userCheckNode(Node& n, bool checked) {
    // Checked is set before NodeCheck is raised, so handlers see the new value.
    if (&n.tree() != this || !Checkboxes || !interactive()) return false;
    n.Checked.set(checked, Origin::User);
    nodeCheck_.raise(n, Origin::User);
    return true;
}

}  // namespace vrx::ui
