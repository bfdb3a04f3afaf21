#pragma once

#include "krel/singleton.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace krel
{

class undoable_object;

// One undoable step: which object made it (and applies it), what kind of
// step it is, the text shown for it, and the state its owner restores, as
// text (as a rule an XML fragment written by the owner).
class undo_action
{
public:
    undo_action() = default;
    undo_action(undoable_object* owner, std::string action_type, std::string action_description);
    // The description is the type.
    undo_action(undoable_object* owner, const std::string& action_type);

    undoable_object* get_owner() const { return owner_; }
    void set_owner(undoable_object* owner) { owner_ = owner; }
    const std::string& get_action_type() const { return action_type_; }
    const std::string& get_action_description() const { return action_description_; }
    const std::string& get_undo_data() const { return undo_action_state_; }
    void set_undo_data(std::string data) { undo_action_state_ = std::move(data); }
    const std::string& get_redo_data() const { return redo_action_state_; }
    void set_redo_data(std::string data) { redo_action_state_ = std::move(data); }

    // The bytes of the four texts plus 136: what the action counts against
    // the undo stack's limit.
    int64_t get_estimated_size() const;

    // The <undo_action> element, its texts escaped (one line each). The reader
    // leaves the stream untouched when the next element is another one, and
    // resolves the owner by its type id among the registered objects.
    void write(std::ostream& os) const;
    void read(std::istream& is);

private:
    undoable_object* owner_ = nullptr;
    std::string action_type_;
    std::string action_description_;
    std::string undo_action_state_;
    std::string redo_action_state_;
};

// Base of every editor that records undo. Construction registers the object
// with the undo manager; destruction unregisters it and drops the actions it
// owns from both stacks, so the manager never calls into a destroyed object.
class undoable_object
{
public:
    undoable_object();
    undoable_object(const undoable_object& other);
    undoable_object& operator=(const undoable_object& other);
    virtual ~undoable_object();

    // The constant text that names the object among all undoable objects.
    virtual std::string type_id() const = 0;
    // A new action that captures the current state so that `action` can be
    // reversed later; none for an action type the object does not handle.
    virtual std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) = 0;
    // Restores the state the action holds.
    virtual void apply_undo(const undo_action& action) = 0;
    // Applies an action taken from the redo stack.
    virtual void apply_redo(const undo_action& action) { apply_undo(action); }

    bool is_undo_enabled() const { return undo_enabled_; }
    void set_undo_enabled(bool enabled) { undo_enabled_ = enabled; }

protected:
    bool undo_enabled_ = true;
};

// The process-wide undo and redo stacks of every editor. Runs on the main
// thread only. The undo stack is bounded by the estimated size of its actions.
class undo_manager : public singleton<undo_manager>
{
public:
    static constexpr int64_t default_stack_size_limit = 52'428'800;

    undo_manager() = default;
    ~undo_manager();

    // Takes the action (nothing for null); refused while an undo or redo runs.
    void push_action(std::unique_ptr<undo_action> action);
    void undo();
    void redo();
    void clear();
    void reset();

    // The action the next undo() or redo() would take, or none.
    undo_action* get_last_undo_action() const;
    undo_action* get_last_redo_action() const;
    size_t get_undo_count() const { return undo_stack_.size(); }
    size_t get_redo_count() const { return redo_stack_.size(); }
    int64_t get_stack_size() const { return stack_size_; }
    int64_t get_stack_size_limit() const { return stack_size_limit_; }
    // 50 MiB in the program; tests use smaller bounds.
    void set_stack_size_limit(int64_t bytes) { stack_size_limit_ = bytes; }

    undoable_object* find_object(const std::string& type_id) const;
    std::vector<std::string> get_object_type_ids() const;

    // The <undo_manager> element: which objects record undo.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    void register_object(undoable_object* object);
    // Forgets the object and deletes every action it owns.
    void unregister_object(undoable_object* object);

    // Recording allowed; owners push only while this and their own flag are on.
    bool is_enable_ = true;

private:
    // The history window arrives with the UI toolkit; until then there is
    // nothing to refresh.
    void refresh_history() {}

    std::vector<undoable_object*> objects_;
    std::deque<std::unique_ptr<undo_action>> undo_stack_;
    std::deque<std::unique_ptr<undo_action>> redo_stack_;
    bool processing_ = false;
    int64_t stack_size_ = 0;
    int64_t stack_size_limit_ = default_stack_size_limit;
};

} // namespace krel
