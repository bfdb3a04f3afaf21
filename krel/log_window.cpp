// The log window: the log manager's kept messages as coloured rows, with
// filters by module and level and a visibility switch per connected server.
#include "krel/font/cp1252.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/line.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/list_item.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/log_manager_impl.h"
#include "krel/network_log_manager.h"
#include "krel/socket/mesh_network.h"
#include "krel/timing/date_time.h"

#include <algorithm>

namespace krel
{

namespace
{

using namespace kglui;

// Offsets of the window's items from its id.
enum : int32_t
{
    options_bar = 1,
    module_choice = 2,
    errors_switch = 3,
    warnings_switch = 4,
    infos_switch = 5,
    debug_switch = 6,
    recent_errors_box = 7,
    show_errors_button = 8,
    message_list = 9,
    test_module_field = 10,
    test_error_button = 11,
    test_warning_button = 12,
    test_info_button = 13,
    test_debug_button = 14,
    show_on_error_switch = 15,
    show_on_warning_switch = 16,
    clear_button = 17,
    server_panel = 18,
    switch_column = 19,
    server_list = 21,
    list_holder = 22,
    row_holder = 23,
    display = 24,
    server_switch = 25,
    verbose_switch = 26,
};

constexpr int32_t horizontal = 1;
constexpr int32_t vertical = 0;
constexpr int32_t max_rows_factor = 6;

int32_t remembered_module_count = -1;
int32_t laid_out_width = 0;

widget* make_holder(const std::string& caption, int32_t id, int32_t layout)
{
    auto* w = new widget(caption, id, true, false, true, {0, 0});
    w->layout_mode_ = layout;
    return w;
}

template <typename T> T* find_in(container* parent, int32_t id, int32_t type)
{
    if (parent == nullptr)
        return nullptr;
    return dynamic_cast<T*>(parent->find_item(id, type));
}

void set_width(item* it, int32_t width)
{
    it->auto_size_ = false;
    it->item::set_size(width, default_item_height);
}

line* make_separator()
{
    auto* l = new line(16, 16, 1.0f, true, invalid_id);
    l->auto_size_ = false;
    l->item::set_size(16, 16);
    return l;
}

toggle* make_level_switch(const std::string& caption, int32_t id, bool on)
{
    auto* t = new toggle(caption, id, on);
    set_width(t, 80);
    return t;
}

toggle* make_show_switch(int32_t id, bool on, const char* tooltip)
{
    auto* t = new toggle("", id, on);
    t->set_skin_type(112);
    t->set_tooltip(tooltip);
    return t;
}

color row_color(int32_t level)
{
    switch (level)
    {
    case log_level_error:
        return {0.4f, 0.0f, 0.0f, 1.0f};
    case log_level_warning:
        return {0.4f, 0.4f, 0.0f, 1.0f};
    case log_level_debug:
        return {0.0f, 0.0f, 0.4f, 1.0f};
    default:
        return {0.4f, 0.4f, 0.4f, 1.0f};
    }
}

int32_t row_skin(int32_t level)
{
    return level == log_level_error ? 16 : level == log_level_warning ? 18 : 15;
}

int32_t inner_width(const container* list_widget)
{
    return list_widget->get_width() - 2 * list_widget->margin_ - default_item_height;
}

// What the window needs of the mesh, read before any lock of the log.
struct mesh_view
{
    std::string own_name;
    std::vector<std::string> hosts;
    std::vector<bool> not_connected;
    std::vector<bool> sends_to_us;
};

socket::mesh_network* mesh_of(network_log_manager* network)
{
    return network != nullptr ? &network->get_network() : nullptr;
}

mesh_view read_mesh(socket::mesh_network* mesh)
{
    mesh_view view;
    if (mesh == nullptr)
        return view;
    view.own_name = mesh->get_local_name();
    view.hosts = mesh->get_host_names();
    for (const std::string& host : view.hosts)
    {
        view.not_connected.push_back(mesh->is_host_not_connected(host));
        view.sends_to_us.push_back(mesh->has_destination(host, view.own_name));
    }
    return view;
}

void set_level_bit(std::atomic<uint32_t>& filter, int bit, bool on)
{
    const uint32_t mask = 1u << bit;
    uint32_t value = filter.load(std::memory_order_relaxed);
    filter.store(on ? (value | mask) : (value & ~mask), std::memory_order_relaxed);
}

} // namespace

widget* log_manager::find_log_window() const
{
    if (log_window_id_ == invalid_id || !kglui_interface::has_instance())
        return nullptr;
    return dynamic_cast<widget*>(kglui_interface::instance()->find_item_by_id(log_window_id_, item_type::widget));
}

void log_manager::build_log_window(widget* window)
{
    if (window == nullptr)
        return;
    log_window_id_ = window->id_;
    const int32_t b = log_window_id_;
    window->remove_all_items(false);
    window->layout_mode_ = horizontal;
    servers_changed_.store(false);
    build_servers_panel(window);

    auto* shown = make_holder("Logs Display Widget", b + display, vertical);
    auto* bar = make_holder("Log Options", b + options_bar, horizontal);
    auto* modules = new combo("Modules", b + module_choice);
    set_width(modules, 180);
    for (const std::string& name : get_modules())
        modules->add_entry({name, -1});
    modules->select_by_name(module_filter_);
    bar->add_item(modules);
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        remembered_module_count = int32_t(modules_.size());
    }
    bar->add_item(make_separator());
    const bit_field<> levels = get_level_filter();
    auto* error_group = make_holder("", invalid_id, horizontal);
    error_group->add_item(make_level_switch("Errors", b + errors_switch, levels.get_bit_value(log_level_error)));
    error_group->add_item(make_show_switch(b + show_on_error_switch, show_on_error_,
                                           "Automatically show Logs window when an error occurs."));
    bar->add_item(error_group);
    auto* warning_group = make_holder("", invalid_id, horizontal);
    warning_group->add_item(
        make_level_switch("Warnings", b + warnings_switch, levels.get_bit_value(log_level_warning)));
    warning_group->add_item(make_show_switch(b + show_on_warning_switch, show_on_warning_,
                                             "Automatically show Logs window when a warning occurs."));
    bar->add_item(warning_group);
    bar->add_item(make_level_switch("Infos", b + infos_switch, levels.get_bit_value(log_level_info)));
    bar->add_item(make_level_switch("Verbose", b + verbose_switch, levels.get_bit_value(log_level_verbose)));
    auto* recent = make_holder("Recent Errors", b + recent_errors_box, horizontal);
    recent->visible_ = false;
    recent->add_item(make_separator());
    auto* show_errors = new button("Show Errors", b + show_errors_button);
    show_errors->set_skin_type(15);
    set_width(show_errors, 80);
    const color dark_red{0.4f, 0.0f, 0.0f, 1.0f};
    show_errors->set_colors(dark_red, dark_red);
    recent->add_item(show_errors);
    bar->add_item(recent);
    bar->add_item(make_separator());
    auto* clear = new button("Clear Logs", b + clear_button);
    set_width(clear, 80);
    bar->add_item(clear);
    shown->add_item(bar);
    bar->layout();

    auto* rows = make_holder("Log Messages", b + message_list, vertical);
    rows->vertical_scroll_mode_ = 1;
    rows->min_size_ = {bar->get_width() + 140, bar->get_height()};
    rows->item::set_size(bar->get_width() + 140, bar->get_height() + 140);
    rows->set_vertical_scroll(1);
    shown->add_item(rows);
    window->add_item(shown);
    last_shown_id_ = -1;
    laid_out_width = 0;
    layout_message_rows();
    window->layout();
}

void log_manager::build_servers_panel(widget* window)
{
    if (window == nullptr)
        return;
    const int32_t b = log_window_id_;
    auto* panel = find_in<widget>(window, b + server_panel, 0);
    if (panel == nullptr)
    {
        panel = make_holder("Connected Servers", b + server_panel, vertical);
        panel->auto_size_ = false;
        panel->item::set_size(190 + 2 * panel->margin_, 300);
        window->add_item(panel);
    }
    auto* holder = find_in<widget>(panel, b + row_holder, 0);
    if (holder == nullptr)
    {
        holder = make_holder("Horizontal List Items Widget", b + row_holder, horizontal);
        panel->add_item(holder);
    }
    auto* list_box = find_in<widget>(holder, b + list_holder, 0);
    if (list_box == nullptr)
    {
        list_box = make_holder("List Widget", b + list_holder, vertical);
        holder->add_item(list_box);
    }
    auto* servers = find_in<list>(list_box, b + server_list, item_type::list);
    if (servers != nullptr)
        servers->remove_items(servers->get_list_items());
    else
    {
        servers = new list("Active Servers", b + server_list, true, false, true, {0, 0});
        servers->max_size_ = {189, 600};
        list_box->add_item(servers);
    }
    auto* switches = find_in<widget>(holder, b + switch_column, 0);
    if (switches != nullptr)
        switches->remove_all_items(false);
    else
    {
        switches = make_holder("Visibility Widget", b + switch_column, vertical);
        holder->add_item(switches);
    }

    // The mesh's names and states first, with no lock of ours held: the mesh
    // logs under its own lock.
    const mesh_view mesh = read_mesh(mesh_of(get_network_log()));
    const color white{1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < mesh.hosts.size(); ++i)
    {
        const std::string& name = mesh.hosts[i];
        const bool own = name == mesh.own_name;
        auto* row = new list_item(own ? "(local) " + name : name, int32_t(i));
        row->set_tooltip(name);
        row->set_string_id(name);
        row->set_text_alignment(1, 0);
        row->auto_size_ = false;
        row->item::set_size(175, 20);
        servers->add_item(row);
        // After adding: the list gives its rows its own skin.
        row->set_skin_type(mesh.not_connected[i] ? 18 : 123);

        auto* visibility = new toggle("Visibility", b + server_switch, own || mesh.sends_to_us[i]);
        visibility->set_tooltip("Hide/Show Logs from server");
        visibility->set_string_id(name + " " + mesh.own_name);
        visibility->set_colors(white, white);
        visibility->set_skin_type(40);
        visibility->enabled_ = !own;
        switches->add_item(visibility);
    }
    layout_message_rows();
}

void log_manager::layout_message_rows()
{
    widget* window = find_log_window();
    if (window == nullptr)
        return;
    const int32_t b = log_window_id_;
    auto* rows = find_in<widget>(window, b + message_list, 0);
    if (rows == nullptr)
        return;
    const int32_t width = inner_width(rows);
    if (width != laid_out_width)
    {
        laid_out_width = width;
        for (item* row : rows->get_items())
        {
            row->min_size_ = {width, row->min_size_.y()};
            row->max_size_ = {width, row->max_size_.y()};
            row->item::set_size(width, row->get_height());
        }
    }
    rows->layout();
    if (auto* panel = find_in<widget>(window, b + server_panel, 0))
        panel->item::set_size(panel->get_width(), rows->get_height() + 20);
}

void log_manager::show_recent_errors(bool shown)
{
    widget* window = find_log_window();
    auto* bar = find_in<widget>(window, log_window_id_ + options_bar, 0);
    auto* box = find_in<widget>(bar, log_window_id_ + recent_errors_box, 0);
    if (box == nullptr || box->visible_ == shown)
        return;
    box->set_visible(shown);
    bar->layout();
    auto* rows = find_in<widget>(window, log_window_id_ + message_list, 0);
    if (rows == nullptr)
        return;
    const vector2i before = rows->size_;
    rows->min_size_ = {bar->get_width(), rows->min_size_.y()};
    if (rows->size_.x() < rows->min_size_.x())
        rows->item::set_size(rows->min_size_.x(), rows->size_.y());
    if (rows->size_ != before)
        layout_message_rows();
}

void log_manager::update_status_message()
{
    // The status bar follows the newest message the window's filters let
    // through, whether the window is shown or not.
    const bit_field<> levels = get_level_filter();
    const log_message* newest = nullptr;
    std::string text;
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        for (int level = 0; level < log_level_all; ++level)
        {
            if (!levels.get_bit_value(uint8_t(level)))
                continue;
            for (auto m = messages_[size_t(level)].rbegin(); m != messages_[size_t(level)].rend(); ++m)
                if (m->module.compare(0, module_filter_.size(), module_filter_) == 0)
                {
                    if (newest == nullptr || m->id > newest->id)
                        newest = &*m;
                    break;
                }
        }
        if (newest == nullptr || int64_t(newest->id) <= last_status_id_)
            return;
        last_status_id_ = int64_t(newest->id);
        text = format_line(*newest);
    }
    // The toolkit draws Windows-1252 text; messages are UTF-8.
    kglui_interface::instance()->set_status_message(utf8_to_cp1252(text));
}

void log_manager::update_kglui()
{
    update_status_message();
    widget* window = find_log_window();
    if (window == nullptr)
        return;
    const int32_t b = log_window_id_;
    socket::mesh_network* mesh = mesh_of(get_network_log());

    if (servers_changed_.exchange(false))
    {
        build_servers_panel(window);
        last_shown_id_ = -1;
        if (!window->is_visible_in_tree())
            return;
    }

    // New errors and warnings since the last look.
    const auto look_for = [this](int32_t level, int64_t& last_id)
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        bool found = false;
        const auto& kept = messages_[size_t(level)];
        for (auto m = kept.rbegin(); m != kept.rend() && int64_t(m->id) > last_id; ++m)
            found = true;
        int64_t newest = -1;
        for (const auto& queue : messages_)
            if (!queue.empty())
                newest = std::max(newest, int64_t(queue.back().id));
        if (newest >= 0)
            last_id = newest;
        return found;
    };
    if (look_for(log_level_error, last_error_id_))
    {
        show_recent_errors(true);
        if (show_on_error_)
        {
            if (!get_level_filter().get_bit_value(log_level_error))
            {
                set_level_bit(level_filter_, log_level_error, true);
                last_shown_id_ = -1;
            }
            set_log_window_visible(true, false);
        }
    }
    if (show_on_warning_ && look_for(log_level_warning, last_warning_id_))
    {
        if (!get_level_filter().get_bit_value(log_level_warning))
        {
            set_level_bit(level_filter_, log_level_warning, true);
            last_shown_id_ = -1;
        }
        set_log_window_visible(true, false);
    }
    if (!window->is_visible_in_tree())
        return;

    const bit_field<> levels = get_level_filter();
    if (auto* bar = find_in<widget>(window, b + options_bar, 0))
    {
        if (auto* modules = find_in<combo>(bar, b + module_choice, item_type::combo))
        {
            int32_t count = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
                count = int32_t(modules_.size());
            }
            if (count != remembered_module_count)
            {
                remembered_module_count = count;
                modules->clear();
                for (const std::string& name : get_modules())
                    modules->add_entry({name, -1});
                modules->select_by_name(module_filter_);
            }
            else if (modules->get_selected_name() != module_filter_)
                modules->select_by_name(module_filter_);
        }
        const std::pair<int32_t, int> switches[] = {{errors_switch, log_level_error},
                                                    {warnings_switch, log_level_warning},
                                                    {infos_switch, log_level_info},
                                                    {debug_switch, log_level_debug},
                                                    {verbose_switch, log_level_verbose}};
        for (const auto& [offset, bit] : switches)
            if (auto* t = find_in<toggle>(bar, b + offset, item_type::toggle))
                t->value_ = levels.get_bit_value(uint8_t(bit));
    }

    auto* rows = find_in<widget>(window, b + message_list, 0);
    if (rows == nullptr)
        return;
    if (last_shown_id_ < 0)
        rows->remove_all_items(false);
    std::vector<log_message> fetched;
    {
        std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
        fetched = get_messages_since(module_filter_, levels, uint64_t(last_shown_id_ + 1));
        for (const auto& queue : messages_)
            if (!queue.empty())
                last_shown_id_ = std::max(last_shown_id_, int64_t(queue.back().id));
    }
    if (fetched.empty())
        return;
    // Whose rows are shown: the mesh is asked with no lock of ours held.
    const std::string own_name = mesh != nullptr ? mesh->get_local_name() : std::string();
    std::map<std::string, bool> shown_servers;
    const int32_t width = inner_width(rows);
    for (const log_message& m : fetched)
    {
        // This server's own messages carry its host name (or the mesh's name).
        bool shown = m.server_name.empty() || m.server_name == own_name || m.server_name == host_name_;
        if (!shown && mesh != nullptr)
        {
            auto known = shown_servers.find(m.server_name);
            if (known == shown_servers.end())
                known = shown_servers.emplace(m.server_name, mesh->has_destination(m.server_name, own_name)).first;
            shown = known->second;
        }
        if (!shown)
            continue;
        const std::string text = utf8_to_cp1252(format_line(m));
        auto* row = new label(text, invalid_id);
        row->set_tooltip(text);
        row->set_text_alignment(1, 0);
        row->set_skin_type(row_skin(m.level));
        const color c = row_color(m.level);
        row->set_colors(c, c);
        row->auto_size_ = false;
        row->min_size_ = {width, 20};
        row->max_size_ = {width, max_item_size};
        row->item::set_size(width, std::max(20, row->get_height()));
        rows->add_item(row);
    }
    const size_t cap = size_t(max_rows_factor) * max_num_messages_per_log_level_;
    const std::vector<item*> all = rows->get_items();
    if (all.size() > cap)
    {
        std::vector<int32_t> oldest;
        for (size_t i = 0; i < all.size() - cap; ++i)
            oldest.push_back(int32_t(i));
        rows->remove_items_at(oldest, true);
    }
    rows->layout();
}

void log_manager::on_event(event& e)
{
    if (log_window_id_ == invalid_id)
        return;
    const int32_t offset = e.id - log_window_id_;
    const auto rebuild = [this]
    {
        last_shown_id_ = -1;
        update_kglui();
    };
    switch (offset)
    {
    case server_switch:
    {
        socket::mesh_network* mesh = mesh_of(get_network_log());
        if (mesh == nullptr)
            return;
        // "<server> <own name>": the own name is known, so a server name with
        // blanks comes through whole.
        const std::string own = mesh->get_local_name();
        std::string server;
        std::string target;
        if (e.s_id.size() > own.size() && e.s_id.compare(e.s_id.size() - own.size(), own.size(), own) == 0 &&
            e.s_id[e.s_id.size() - own.size() - 1] == ' ')
        {
            server = e.s_id.substr(0, e.s_id.size() - own.size() - 1);
            target = own;
        }
        else
        {
            const size_t blank = e.s_id.find(' ');
            server = e.s_id.substr(0, blank);
            target = blank == std::string::npos ? std::string() : e.s_id.substr(blank + 1);
        }
        mesh->set_destination(server, target, e.b);
        rebuild();
        return;
    }
    case message_list:
        if (e.et == 9)
            layout_message_rows();
        return;
    case module_choice:
        module_filter_ = e.s;
        rebuild();
        return;
    case errors_switch:
    case warnings_switch:
    case infos_switch:
    case debug_switch:
    case verbose_switch:
    {
        const int bit = offset == errors_switch     ? log_level_error
                        : offset == warnings_switch ? log_level_warning
                        : offset == infos_switch    ? log_level_info
                        : offset == debug_switch    ? log_level_debug
                                                    : log_level_verbose;
        set_level_bit(level_filter_, bit, e.b);
        rebuild();
        return;
    }
    case show_on_error_switch:
        show_on_error_ = e.b;
        return;
    case show_on_warning_switch:
        show_on_warning_ = e.b;
        return;
    case show_errors_button:
    {
        module_filter_ = root_module_;
        uint32_t value = level_filter_.load(std::memory_order_relaxed);
        value |= 1u << log_level_error;
        value &= ~((1u << log_level_warning) | (1u << log_level_info) | (1u << log_level_verbose) |
                   (1u << log_level_debug));
        level_filter_.store(value, std::memory_order_relaxed);
        last_shown_id_ = -1;
        show_recent_errors(false);
        update_kglui();
        return;
    }
    case clear_button:
    {
        show_recent_errors(false);
        {
            std::lock_guard<std::recursive_mutex> lock(messages_mutex_);
            for (auto& queue : messages_)
                queue.clear();
            level_counts_.fill(0);
            last_shown_id_ = -1;
        }
        update_kglui();
        return;
    }
    case test_error_button:
    case test_warning_button:
    case test_info_button:
    case test_debug_button:
    {
        std::string module;
        if (widget* window = find_log_window())
            if (item* field = window->find_item(log_window_id_ + test_module_field, 0))
                module = field->get_label();
        static const std::pair<const char*, int32_t> tests[] = {
            {"This is a test ERROR message.", log_level_error},
            {"This is a test WARNING message.", log_level_warning},
            {"This is a test INFO message.", log_level_info},
            {"This is a test DEBUG message.", log_level_debug}};
        const auto& [text, level] = tests[offset - test_error_button];
        add_message(text, level, module, timing::date_time(timing::date_time::now), "");
        return;
    }
    default:
        return;
    }
}

void log_manager::set_filter(const std::string& module_prefix, bit_field<> level_filter)
{
    module_filter_ = module_prefix;
    set_level_filter(level_filter);
    last_shown_id_ = -1;
    update_kglui();
}

void log_manager::set_log_window_visible(bool visible, bool through_widget)
{
    widget* window = find_log_window();
    if (window == nullptr)
        return;
    if (through_widget)
    {
        if (visible)
            window->show();
        else
            window->hide();
    }
    else
        window->visible_ = visible;
}

bool log_manager::is_log_window_visible() const
{
    const widget* window = find_log_window();
    return window != nullptr && window->visible_;
}

bool log_manager::is_log_window_on_top() const
{
    widget* window = find_log_window();
    return window != nullptr && kglui_interface::instance()->get_top_container() == window;
}

} // namespace krel
