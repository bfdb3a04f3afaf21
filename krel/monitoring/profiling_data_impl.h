#pragma once

#include "krel/monitoring/profiler_impl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace krel::monitoring
{

// One region of a thread's call tree: its measurements, its path (the host,
// the thread id and the enclosing regions' names joined by "\") and its
// children by id. The id of a node is the hash of its path.
class profiler_node
{
  public:
    using children_map = std::map<uint32_t, std::shared_ptr<profiler_node>>;

    profiler_node(uint32_t id, std::string name, bool gpu, const std::shared_ptr<profiler_node>& parent);

    profiler& get_profiler() { return profiler_; }
    const profiler& get_profiler() const { return profiler_; }
    const std::string& get_path() const { return path_; }
    std::shared_ptr<profiler_node> get_parent() const { return parent_.lock(); }
    // Guarded by get_mutex() (and, in a repository, by the tree's lock).
    const children_map& get_children() const { return children_; }
    bool is_prunable() const { return prunable_; }
    std::recursive_mutex& get_mutex() const { return mutex_; }

    // The id a child of this name would have: the hash of
    // make_profiler_path(path, name), without building the path.
    uint32_t get_child_id(std::string_view name) const;

    // Sets the prunable flag of this node and of everything below it; stops
    // at a node that already holds the value.
    void set_prunable(bool value);
    // Zeroes the statistics of this node and of the active nodes below it.
    // With `prune`, an active child that is prunable, was not called in the
    // window and is not running leaves the children (the tree's index keeps
    // it). Inactive nodes keep their statistics and those of their subtrees.
    void reset(bool prune);

  private:
    friend class profiler_tree;
    void set_path(std::string path);

    mutable std::recursive_mutex mutex_;
    bool prunable_ = true;
    children_map children_;
    profiler profiler_;
    std::string path_;
    std::weak_ptr<profiler_node> parent_;
    // The hash state over the path without its trailing separators, from
    // which the ids of the children are computed.
    uint32_t path_state_ = 0;
};

// The call tree of one thread: a root that is never timed, the innermost open
// region, and an index of every node made by id. Used by one repository,
// which holds the tree's lock around every call.
class profiler_tree
{
  public:
    using node_ptr = std::shared_ptr<profiler_node>;
    using node_map = std::map<uint32_t, node_ptr>;

    // The calling thread's tree. The root's path is the host name, "\" and
    // the thread id (the thread id alone without a host name); the root is
    // indexed under the hash of the bare thread-id text.
    profiler_tree(const std::string& host_name, bool gpu);

    // Opens a child region of the current node (made on first use) and
    // returns its id; 0 when nothing was opened.
    uint32_t start_profiler(std::string_view name, bool gpu);
    bool can_enter(uint32_t id) const;
    bool find_child(uint32_t id, node_ptr& node) const;
    // Makes an existing direct child of the current node current again.
    bool enter_profiler(uint32_t id);
    // Ends the current node and makes its parent current.
    void stop_current();

    uint32_t get_thread_id() const { return thread_id_; }
    const node_ptr& get_root() const { return root_; }
    const node_ptr& get_current_node() const { return current_node_; }
    const node_map& get_nodes() const { return nodes_; }

    // The lock of the thread's tree: its owning thread holds it while it opens
    // and closes regions, other threads while they read or reset it.
    std::recursive_mutex& get_mutex() const { return mutex_; }
    // Set (under the lock) when the repository dropped the tree: the thread
    // then gets a new one.
    bool is_detached() const { return detached_; }
    void set_detached() { detached_ = true; }

  private:
    friend class profiler_repository_v2;

    uint32_t thread_id_;
    node_ptr root_;
    node_ptr current_node_;
    node_map nodes_;
    mutable std::recursive_mutex mutex_;
    bool detached_ = false;
};

} // namespace krel::monitoring
