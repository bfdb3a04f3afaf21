#include "krel/undo_manager_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel
{

namespace
{

constexpr const char* source_file = "krel/undo_manager_impl";

void log_step(const char* step, const undoable_object* owner, const std::string& type_id,
              const std::string& action_type, int64_t stack_size)
{
    log_stream::debug("undo_manager") << "undo_manager::" << step << "()\n"
                                      << (owner ? type_id : std::string()) << " - " << action_type
                                      << "\nestimated stack size in bytes = " << stack_size;
}

void check(bool condition, const char* text)
{
    report_assertion(condition, text, source_file, __LINE__);
}

} // namespace

// ---------------------------------------------------------------- undo_action

undo_action::undo_action(undoable_object* owner, std::string action_type, std::string action_description)
    : owner_(owner), action_type_(std::move(action_type)), action_description_(std::move(action_description))
{
}

undo_action::undo_action(undoable_object* owner, const std::string& action_type)
    : owner_(owner), action_type_(action_type), action_description_(action_type)
{
}

int64_t undo_action::get_estimated_size() const
{
    return static_cast<int64_t>(action_type_.size() + action_description_.size() + undo_action_state_.size() +
                                redo_action_state_.size()) +
           136;
}

void undo_action::write(std::ostream& os) const
{
    os << "<undo_action>\n";
    xml_writer writer(os);
    if (owner_)
        writer.write_tag("owner_id", owner_->type_id());
    writer.write_tag("action_type", action_type_)
        .write_tag("action_description", action_description_)
        .write_tag("undo_action_state", undo_action_state_)
        .write_tag("redo_action_state", redo_action_state_);
    os << "</undo_action>\n";
}

void undo_action::read(std::istream& is)
{
    xml_reader reader(is);
    bool has_owner = false;
    std::string owner_id;
    const bool found = reader.read_element("undo_action", [&] {
        reader.add_handler("owner_id", [&] {
            has_owner = true;
            reader.read_text(owner_id);
        });
        reader.add_value_handler("action_type", action_type_)
            .add_value_handler("action_description", action_description_)
            .add_value_handler("undo_action_state", undo_action_state_)
            .add_value_handler("redo_action_state", redo_action_state_);
    });
    if (found)
        owner_ = has_owner ? undo_manager::instance()->find_object(owner_id) : nullptr;
}

// ---------------------------------------------------------------- undoable_object

undoable_object::undoable_object()
{
    undo_manager::instance()->register_object(this);
}

undoable_object::undoable_object(const undoable_object& other) : undo_enabled_(other.undo_enabled_)
{
    undo_manager::instance()->register_object(this);
}

undoable_object& undoable_object::operator=(const undoable_object& other)
{
    undo_enabled_ = other.undo_enabled_;
    return *this;
}

undoable_object::~undoable_object()
{
    // Never create a manager just to leave it.
    if (undo_manager::has_instance())
        undo_manager::instance()->unregister_object(this);
}

// ---------------------------------------------------------------- undo_manager

undo_manager::~undo_manager()
{
    clear();
}

void undo_manager::register_object(undoable_object* object)
{
    if (object && std::find(objects_.begin(), objects_.end(), object) == objects_.end())
        objects_.push_back(object);
}

void undo_manager::unregister_object(undoable_object* object)
{
    objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
    const auto owned = [object](const std::unique_ptr<undo_action>& a) { return a->get_owner() == object; };
    for (const auto& action : undo_stack_)
        if (owned(action))
            stack_size_ -= action->get_estimated_size();
    undo_stack_.erase(std::remove_if(undo_stack_.begin(), undo_stack_.end(), owned), undo_stack_.end());
    redo_stack_.erase(std::remove_if(redo_stack_.begin(), redo_stack_.end(), owned), redo_stack_.end());
    refresh_history();
}

void undo_manager::push_action(std::unique_ptr<undo_action> action)
{
    report_assertion(action == nullptr || is_enable_, "action == 0 || is_enable_", source_file, __LINE__,
                     "No action should be pushed when undo_manager is disabled.");
    if (processing_)
    {
        log_stream::error("undo_manager") << "Trying to push an action when processing an undo/redo.";
        return; // the action is deleted
    }
    if (!action)
        return;
    stack_size_ += action->get_estimated_size();
    const undoable_object* owner = action->get_owner();
    const std::string type_id = owner ? owner->type_id() : std::string();
    const std::string action_type = action->get_action_type();
    undo_stack_.push_back(std::move(action));
    while (undo_stack_.size() > 1 && stack_size_ > stack_size_limit_)
    {
        stack_size_ -= undo_stack_.front()->get_estimated_size();
        undo_stack_.pop_front();
    }
    log_step("push_action", owner, type_id, action_type, stack_size_);
    redo_stack_.clear();
    refresh_history();
}

void undo_manager::undo()
{
    if (undo_stack_.empty())
        return;
    processing_ = true;
    undoable_object* owner = undo_stack_.back()->get_owner();
    if (owner)
    {
        // Off the stack before the owner runs: its code may unregister owners.
        std::unique_ptr<undo_action> action = std::move(undo_stack_.back());
        undo_stack_.pop_back();
        stack_size_ -= action->get_estimated_size();
        const std::string type_id = owner->type_id();
        if (auto opposite = owner->create_opposite_action(*action))
            redo_stack_.push_back(std::move(opposite));
        owner->apply_undo(*action);
        log_step("undo", owner, type_id, action->get_action_type(), stack_size_);
    }
    processing_ = false;
    refresh_history();
}

void undo_manager::redo()
{
    if (redo_stack_.empty())
        return;
    processing_ = true;
    undoable_object* owner = redo_stack_.back()->get_owner();
    if (owner)
    {
        std::unique_ptr<undo_action> action = std::move(redo_stack_.back());
        redo_stack_.pop_back();
        if (auto opposite = owner->create_opposite_action(*action))
        {
            // The limit is applied by the next push.
            stack_size_ += opposite->get_estimated_size();
            const std::string action_type = opposite->get_action_type();
            undo_stack_.push_back(std::move(opposite));
            log_step("redo", owner, owner->type_id(), action_type, stack_size_);
        }
        owner->apply_redo(*action);
    }
    processing_ = false;
    refresh_history();
}

void undo_manager::clear()
{
    undo_stack_.clear();
    redo_stack_.clear();
    stack_size_ = 0;
    refresh_history();
}

void undo_manager::reset()
{
    clear();
    refresh_history();
}

undo_action* undo_manager::get_last_undo_action() const
{
    return undo_stack_.empty() ? nullptr : undo_stack_.back().get();
}

undo_action* undo_manager::get_last_redo_action() const
{
    return redo_stack_.empty() ? nullptr : redo_stack_.back().get();
}

undoable_object* undo_manager::find_object(const std::string& type_id) const
{
    for (undoable_object* object : objects_)
        if (object->type_id() == type_id)
            return object;
    return nullptr;
}

std::vector<std::string> undo_manager::get_object_type_ids() const
{
    std::vector<std::string> ids;
    for (const undoable_object* object : objects_)
        ids.push_back(object->type_id());
    return ids;
}

void undo_manager::write(std::ostream& os) const
{
    os << "<undo_manager>\n";
    for (const undoable_object* object : objects_)
        os << "<undoable_obj_iter>\n<type_id>\n"
           << object->type_id() << "\n</type_id>\n<is_enabled>\n"
           << (object->is_undo_enabled() ? 1 : 0) << "\n</is_enabled>\n\n</undoable_obj_iter>\n";
    os << "</undo_manager>\n";
}

void undo_manager::read(std::istream& is)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<undo_manager>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return;
    }
    while (is >> token && token != "</undo_manager>")
    {
        if (token != "<undoable_obj_iter>")
            continue;
        bool value = false;
        undoable_object* target = nullptr;
        while (is >> token && token != "</undoable_obj_iter>")
        {
            if (token == "<type_id>")
            {
                std::string line;
                while (std::getline(is, line))
                {
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back(); // CR LF reads like LF
                    if (!line.empty())
                        break;
                }
                token = line;
                if (line != "</type_id>")
                {
                    target = find_object(line);
                    is >> token;
                }
                check(token == "</type_id>", "token == \"</type_id>\"");
            }
            else if (token == "<is_enabled>")
            {
                is >> value;
                is >> token;
                check(token == "</is_enabled>", "token == \"</is_enabled>\"");
            }
        }
        check(token == "</undoable_obj_iter>", "token == \"</undoable_obj_iter>\"");
        if (target)
            target->set_undo_enabled(value);
    }
    check(token == "</undo_manager>", "token == \"</undo_manager>\"");
}

} // namespace krel
