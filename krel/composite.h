#pragma once

#include "krel/krel_assert.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace krel
{

// The tree part of scene primitives and meshes: a node owns its children
// through shared pointers and knows its parent through a plain pointer. T is
// the node class deriving from composite<T>.
//
// Two caches speed up scene-wide queries: the list of every descendant in
// pre-order and the id lookups already answered below the node. Any change of
// the subtree drops both, here and in every ancestor, and sets `modified_`;
// they are rebuilt by the next query that needs them.
//
// A copy (copy construction) starts detached: id -1, no parent, no children,
// empty caches.
template <typename T>
class composite
{
public:
    using pointer = std::shared_ptr<T>;

    composite() = default;
    composite(const composite&) {}
    composite& operator=(const composite&) = delete;

    // A node that still has a parent reports it (its owner let it go without
    // removing it) and leaves the parent's list before its subtree is taken
    // apart.
    virtual ~composite()
    {
        if (!report_assertion(parent_ == nullptr, "parent_ == 0", "krel/composite", __LINE__,
                              "composite : child has been deleted without being removed from its parent."))
        {
            T* parent = parent_;
            parent_ = nullptr;
            auto& siblings = parent->children_;
            for (auto it = siblings.begin(); it != siblings.end(); ++it)
                if (static_cast<const composite*>(it->get()) == this) // the derived part is gone already
                {
                    // Only a holder that does not own the node can still list
                    // it; dropping that entry deletes nothing.
                    it->reset();
                    siblings.erase(it);
                    break;
                }
            parent->invalidate_caches();
        }
        clear_children();
    }

    // Appends the child. Refused (false, nothing changes) for null, for a child
    // already in this subtree, for this node and for its ancestors. A child
    // under another parent leaves it first.
    bool add_child(pointer child) { return insert_child(-1, std::move(child)); }

    // As add_child, at `index` (appended when the index is outside the list).
    bool insert_child(int index, pointer child)
    {
        if (!child || child.get() == self() || is_descendant(child.get()) || is_ancestor(child.get()))
            return false;
        if (T* old_parent = child->parent_)
        {
            child->parent_ = nullptr;
            auto& siblings = old_parent->children_;
            const auto listed = std::find(siblings.begin(), siblings.end(), child);
            if (listed != siblings.end())
                siblings.erase(listed);
            old_parent->invalidate_caches();
        }
        child->parent_ = self();
        if (index < 0 || index >= static_cast<int>(children_.size()))
            children_.push_back(std::move(child));
        else
            children_.insert(children_.begin() + index, std::move(child));
        invalidate_caches();
        return true;
    }

    // Takes the node out of this node's subtree, wherever it sits; false when
    // it is not a descendant.
    bool remove_descendant(T* node)
    {
        if (!is_descendant(node))
            return false;
        T* parent = node->parent_;
        pointer keep = parent->find_child(node); // the node may die once out of the list
        node->parent_ = nullptr;
        auto& siblings = parent->children_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), keep));
        parent->invalidate_caches();
        return true;
    }

    // Detaches every child, each one after its own children.
    void clear_children()
    {
        for (const pointer& child : children_)
        {
            child->clear_children();
            child->parent_ = nullptr;
        }
        children_.clear();
        invalidate_caches();
    }

    // True for a child or a child's descendant; false for null and for the
    // node itself.
    bool is_descendant(const T* node) const
    {
        for (const T* p = node ? node->parent_ : nullptr; p; p = p->parent_)
            if (p == self())
                return true;
        return false;
    }
    // True when `node` is on the parent chain of this node.
    bool is_ancestor(const T* node) const
    {
        for (const T* p = parent_; p; p = p->parent_)
            if (p == node)
                return true;
        return false;
    }

    // Appends every descendant in pre-order (a child, then its subtree).
    void collect_descendants(std::vector<T*>& out) const
    {
        for (const pointer& child : children_)
        {
            out.push_back(child.get());
            child->collect_descendants(out);
        }
    }
    // The cached pre-order list of descendants, built when empty.
    const std::vector<T*>& get_descendants()
    {
        if (descendants_.empty())
            collect_descendants(descendants_);
        return descendants_;
    }
    int count_descendants() const
    {
        int count = 0;
        for (const pointer& child : children_)
            count += 1 + child->count_descendants();
        return count;
    }

    // The first descendant in pre-order with the id (never this node); hits
    // are remembered in this node's id cache.
    T* find_by_id(int32_t id)
    {
        pointer found;
        return find_by_id(id, found) ? found.get() : nullptr;
    }
    bool find_by_id(int32_t id, pointer& out)
    {
        // The first lookup after a change fills the cache for the whole
        // subtree in one walk (the first pre-order match of each id): looking
        // up every id of a changed scene then costs one walk, not one per id.
        if (!id_cache_filled_)
        {
            id_cache_.clear();
            fill_id_cache(*this);
            id_cache_filled_ = true;
        }
        const auto cached = id_cache_.find(id);
        if (cached == id_cache_.end())
            return false;
        out = cached->second;
        return true;
    }

    // Sets `modified_` and drops the caches here and in every ancestor.
    void invalidate_caches()
    {
        for (composite* node = this; node; node = node->parent_)
        {
            node->modified_ = true;
            node->descendants_.clear();
            node->id_cache_.clear();
            node->id_cache_filled_ = false;
        }
    }

    // The owning pointer of a direct child, or null.
    pointer find_child(const T* child) const
    {
        for (const pointer& c : children_)
            if (c.get() == child)
                return c;
        return nullptr;
    }
    // Position of a direct child, -1 when it is not one.
    int get_child_index(const T* child) const
    {
        for (size_t i = 0; i < children_.size(); ++i)
            if (children_[i].get() == child)
                return static_cast<int>(i);
        return -1;
    }

    const std::vector<pointer>& get_children() const { return children_; }
    T* get_parent() const { return parent_; }
    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }

    int32_t id_ = -1;
    bool children_collapsed_ = false;
    bool modified_ = false;
    T* parent_ = nullptr;
    std::vector<T*> descendants_;
    std::map<int32_t, pointer> id_cache_;
    bool id_cache_filled_ = false;
    std::vector<pointer> children_;

private:
    void fill_id_cache(const composite& node)
    {
        for (const pointer& child : node.children_)
        {
            id_cache_.emplace(child->id_, child);
            fill_id_cache(*child);
        }
    }

    T* self() { return static_cast<T*>(this); }
    const T* self() const { return static_cast<const T*>(this); }
};

} // namespace krel
