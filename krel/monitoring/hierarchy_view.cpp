#include "krel/monitoring/hierarchy_view.h"

#include "krel/monitoring/profiler_data_header.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_recorder.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/repository_version.h"
#include "krel/monitoring/server_message.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cctype>

namespace krel::monitoring::view
{

namespace
{

using item = hierarchy_item_metadata;

// Every item below `node`, depth first.
void collect_descendants(const item& node, std::vector<item_ptr>& out)
{
    for (const auto& child : node.children)
    {
        out.push_back(child);
        collect_descendants(*child, out);
    }
}

// Hidden, without rows, down the whole subtree (the list removes the rows
// below a removed row with it).
void hide_subtree(item& node)
{
    node.row = nullptr;
    node.state = item::hidden;
    for (const auto& child : node.children)
        hide_subtree(*child);
}

// The number of ancestors, the root included: 1 for a host. Hosts count
// their root even when a newer header message replaced it.
int32_t ancestor_count(const item& node)
{
    if (node.level <= item::level_host)
        return node.level;
    const auto parent = node.parent.lock();
    return parent ? ancestor_count(*parent) + 1 : 1;
}

void add_item_row(const item_ptr& node, hierarchy_rows& rows, bool expanded)
{
    if (node->level != item::level_host)
        if (const auto parent = node->parent.lock())
            add_item_row(parent, rows, expanded);
    if (node->state != item::to_add && node->state != item::to_rebuild)
        return;
    std::vector<item_ptr> descendants;
    if (node->state == item::to_rebuild)
    {
        if (node->row != nullptr)
            rows.remove_row(node->row);
        node->row = nullptr;
        collect_descendants(*node, descendants);
        for (const auto& descendant : descendants)
        {
            descendant->row = nullptr;
            descendant->state = item::to_add;
        }
        node->state = item::to_add;
    }
    if (!node->visible)
        return;
    row_description description;
    description.caption = node->name;
    description.custom_id = node->id;
    description.active = node->active;
    description.level = node->level;
    description.width = 380 - 10 * ancestor_count(*node);
    description.expanded = expanded;
    kglui::list_item* parent_row = nullptr;
    if (node->level != item::level_host)
        if (const auto parent = node->parent.lock())
            parent_row = parent->row;
    node->row = rows.add_row(description, parent_row);
    node->state = item::listed;
    for (const auto& descendant : descendants)
        add_item_row(descendant, rows, expanded);
}

// Visibility from the leaves up: an item is visible when it passes or any
// descendant is visible.
bool apply_filter(item& node, const std::function<bool(const item&)>& passes)
{
    bool visible = passes(node);
    for (const auto& child : node.children)
        visible = apply_filter(*child, passes) || visible;
    node.visible = visible;
    return visible;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

view_data::view_data() = default;
view_data::~view_data() = default;

color row_description::text_color() const
{
    return active ? color{1.0, 1.0, 1.0, 1.0} : color{0.5, 0.5, 0.5, 1.0};
}

int32_t row_description::cell_skin() const
{
    return active ? 15 : 57;
}

std::vector<std::string> row_description::cell_texts() const
{
    if (level != hierarchy_item_metadata::level_region)
        return {};
    std::vector<std::string> texts(cell_count - 1, "...");
    texts.emplace_back();
    return texts;
}

hierarchy_view::hierarchy_view(std::shared_ptr<profiler_recorder> recorder) : recorder_(std::move(recorder))
{
    activate_ = [](uint32_t thread_id, uint32_t id, bool active)
    { profiler_repository::instance()->get_active()->set_profiler_active(thread_id, id, active); };
}

item_ptr hierarchy_view::get_or_create_item(int64_t timestamp, const std::string& name, bool active,
                                            const item_ptr& parent, item_table& table)
{
    const std::string path = make_profiler_path(parent->path, name);
    const uint32_t id = profiler_path_hash(path);
    const auto found = table.find(id);
    if (found == table.end())
    {
        auto made = std::make_shared<item>();
        made->active = active;
        made->path = path;
        made->id = id;
        made->name = name;
        made->state = item::to_add;
        made->timestamp = timestamp;
        made->parent = parent;
        made->level = parent->level == item::level_root   ? item::level_host
                      : parent->level == item::level_host ? item::level_tree
                                                          : item::level_region;
        parent->children.push_back(made);
        table.emplace(id, made);
        return made;
    }
    const item_ptr& existing = found->second;
    // Confirmed. An item that never got its row (hidden by a filter, or two
    // messages came before a refresh) is still to be added: marking it
    // listed would leave it without a row until a rebuild.
    existing->state = existing->row != nullptr ? item::listed : item::to_add;
    if (existing->level == item::level_host)
    {
        existing->parent = parent;
        parent->children.push_back(existing);
    }
    if (timestamp > existing->timestamp)
    {
        existing->timestamp = timestamp;
        if (active != existing->active)
        {
            existing->active = active;
            existing->state = existing->row != nullptr ? item::to_rebuild : item::to_add;
        }
    }
    return existing;
}

void hierarchy_view::add_region_items(int64_t timestamp, const profiler_data_header& node,
                                      const item_ptr& parent, item_table& table)
{
    const item_ptr made = get_or_create_item(timestamp, node.name, node.active, parent, table);
    for (const auto& child : node.children)
        add_region_items(timestamp, *child, made, table);
}

void hierarchy_view::on_header_message(view_data& data, const server_message& message,
                                       const std::string& local_name)
{
    auto root = std::make_shared<item>();
    root->level = item::level_root;
    root->state = item::listed;
    const std::string& host = message.host;
    item_table table;
    // The whole update under the lock: the items are shared with the rows the
    // user-interface thread changes.
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    if (const auto known = data.items_.find(host); known != data.items_.end())
        for (const auto& [id, entry] : known->second)
        {
            const auto parent = entry->parent.lock();
            if (entry->state == item::hidden || (entry->state == item::stale && parent))
            {
                // Forgotten, and gone from its parent's children: a rebuild
                // of the parent's row must not bring its row back, and a
                // region that comes and goes must not pile up there.
                if (entry->state == item::stale)
                {
                    // Still not confirmed. Its row cannot be removed from this
                    // thread: the next refresh rebuilds the list instead.
                    if (entry->row != nullptr)
                        set_flags(rebuild_rows | synchronise_rows);
                    hide_subtree(*entry);
                    entry->children.clear();
                }
                if (parent)
                {
                    auto& siblings = parent->children;
                    siblings.erase(std::remove(siblings.begin(), siblings.end(), entry), siblings.end());
                }
                continue;
            }
            entry->state = item::stale;
            table.emplace(id, entry);
        }
    const item_ptr host_item = get_or_create_item(message.timestamp, host, true, root, table);
    host_item->name = host == local_name ? "(LOCAL) " + host : host;
    for (const auto& tree : message.root.children)
    {
        const item_ptr tree_item =
            get_or_create_item(message.timestamp, tree->name, tree->active, host_item, table);
        for (const auto& child : tree->children)
            add_region_items(message.timestamp, *child, tree_item, table);
    }
    data.items_[host] = std::move(table);
    data.root_ = root;
    set_flags(synchronise_rows);
}

void hierarchy_view::rebuild(view_data& data, hierarchy_rows& rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    rows.clear();
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
        {
            entry->row = nullptr;
            if (entry->state == item::stale)
                entry->state = item::hidden;
            else if (entry->state == item::to_rebuild || entry->state == item::listed)
                entry->state = item::to_add;
        }
}

void hierarchy_view::synchronise(view_data& data, hierarchy_rows& rows, bool expanded)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    rows.begin_update();
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
        {
            if (entry->state == item::stale)
            {
                if (entry->row != nullptr)
                    rows.remove_row(entry->row);
                hide_subtree(*entry);
            }
            else if (entry->state == item::to_add || entry->state == item::to_rebuild)
                add_item_row(entry, rows, expanded);
        }
    rows.end_update();
}

void hierarchy_view::refresh_plot_cells(view_data& data, hierarchy_rows& rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
            if (entry->level == item::level_region && entry->state > item::stale && entry->active &&
                entry->row != nullptr && rows.get_cell_count(entry->row) >= row_description::cell_count)
                rows.set_cell(entry->row, row_description::cell_count, "", entry->plot_color);
}

void hierarchy_view::refresh(view_data& data, hierarchy_rows* rows)
{
    if (rows == nullptr)
        return;
    // Taken at once: flags that messages set meanwhile wait for the next
    // refresh instead of being cleared unseen. The panel's flags are the
    // window's, which lays the panel out.
    const int32_t flags =
        flags_.fetch_and(panel_resized | match_plot_height) & ~(panel_resized | match_plot_height);
    if (flags == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    if (flags & rebuild_rows)
        rebuild(data, *rows);
    if (flags & synchronise_rows)
        synchronise(data, *rows, (flags & expand_new_rows) != 0);
    if (flags & (local_frame | recorded_values))
        refresh_value_cells(data, flags, recorder_.get(), *rows);
    if (flags & plot_cells)
        refresh_plot_cells(data, *rows);
}

void hierarchy_view::filter(view_data& data,
                            const std::function<bool(const hierarchy_item_metadata&)>& passes)
{
    // Every host's items: the root holds only the host of the last header
    // message, and a filter that left the other hosts alone would show them
    // unfiltered.
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
            if (entry->level == item::level_host)
                apply_filter(*entry, passes);
}

void hierarchy_view::after_show_filter(view_data& data, hierarchy_rows* rows)
{
    set_flags(synchronise_rows | rebuild_rows | expand_new_rows |
              (data.is_replaying() ? recorded_values : local_frame));
    if (rows != nullptr)
        synchronise(data, *rows, true);
}

void hierarchy_view::show_all(view_data& data, hierarchy_rows* rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    filter(data, [](const item&) { return true; });
    after_show_filter(data, rows);
}

void hierarchy_view::show_active(view_data& data, hierarchy_rows* rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    filter(data, [](const item& entry) { return entry.active; });
    after_show_filter(data, rows);
}

void hierarchy_view::show_plotted(view_data& data, hierarchy_rows* rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    filter(data, [](const item& entry) { return entry.plotted; });
    after_show_filter(data, rows);
}

void hierarchy_view::search(view_data& data, const std::string& text, hierarchy_rows* rows)
{
    if (text.empty())
    {
        show_all(data, rows);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    std::vector<std::string> terms;
    const std::string lowered_text = lowered(text);
    for (size_t start = 0; start < lowered_text.size();)
    {
        const size_t end = std::min(lowered_text.find(' ', start), lowered_text.size());
        if (end > start)
            terms.push_back(lowered_text.substr(start, end - start));
        start = end + 1;
    }
    filter(data,
           [&](const item& entry)
           {
               const std::string name = lowered(entry.name);
               return std::any_of(terms.begin(), terms.end(),
                                  [&](const std::string& term)
                                  { return name.find(term) != std::string::npos; });
           });
    set_flags(synchronise_rows | expand_new_rows | plot_cells |
              (data.is_replaying() ? recorded_values : local_frame));
    if (rows != nullptr)
    {
        rebuild(data, *rows);
        synchronise(data, *rows, true);
    }
}

uint32_t hierarchy_view::thread_id_from_path(const std::string& path)
{
    const size_t first = path.find_first_of("\\/");
    std::string_view text(path);
    if (first != std::string::npos)
    {
        text.remove_prefix(first + 1);
        text = text.substr(0, text.find_first_of("\\/"));
    }
    int64_t value = 0;
    read_leading_integer(text, value);
    return uint32_t(value);
}

void hierarchy_view::set_active(hierarchy_item_metadata& entry, bool active)
{
    if (entry.active == active)
        return;
    entry.active = active;
    entry.state = item::to_rebuild;
    entry.timestamp = timing::get_time_ms();
    if (activate_)
        activate_(thread_id_from_path(entry.path), entry.id, active);
}

void hierarchy_view::activate_down(hierarchy_item_metadata& entry, bool active)
{
    set_active(entry, active);
    for (const auto& child : entry.children)
        activate_down(*child, active);
}

void hierarchy_view::activate_up(hierarchy_item_metadata& entry)
{
    set_active(entry, true);
    if (const auto parent = entry.parent.lock())
        activate_up(*parent);
}

void hierarchy_view::activate_all(view_data& data)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
            if (!entry->active)
                activate_down(*entry, true);
    set_flags(synchronise_rows | plot_cells);
}

void hierarchy_view::deactivate_all(view_data& data)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
            if (entry->level == item::level_tree && entry->active)
                activate_down(*entry, false);
    set_flags(synchronise_rows | plot_cells);
}

void hierarchy_view::toggle_selected(view_data& data, const std::vector<item_ptr>& selected)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (const auto& entry : selected)
    {
        if (entry->active)
            activate_down(*entry, false);
        else
            activate_up(*entry);
    }
    set_flags(synchronise_rows);
}

void hierarchy_view::activate_selected_recursively(view_data& data, const std::vector<item_ptr>& selected)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (const auto& entry : selected)
    {
        activate_down(*entry, true);
        activate_up(*entry);
    }
    set_flags(synchronise_rows | plot_cells);
}

void hierarchy_view::deactivate_others(view_data& data, const std::vector<item_ptr>& selected)
{
    if (selected.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    for (auto& [host, table] : data.items_)
        for (auto& [id, entry] : table)
            if (entry->level == item::level_tree && entry->active)
                activate_down(*entry, false);
    activate_up(*selected.front());
    set_flags(synchronise_rows | expand_new_rows | plot_cells);
}

std::vector<item_ptr> hierarchy_view::selected_items(view_data& data, const hierarchy_rows& rows)
{
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    std::vector<item_ptr> selected;
    for (uint32_t id : rows.get_selected_ids())
        for (auto& [host, table] : data.items_)
            if (const auto found = table.find(id); found != table.end())
            {
                selected.push_back(found->second);
                break;
            }
    return selected;
}

} // namespace krel::monitoring::view
