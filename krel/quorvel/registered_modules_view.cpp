#include "krel/quorvel/registered_modules_view.h"

#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/quorvel/module_api_connector.h"
#include "krel/quorvel/module_server.h"

namespace krel::quorvel
{
namespace
{

constexpr int32_t vertical_layout = 0;
constexpr int32_t horizontal_layout = 1;

const char* status_text(bool registered)
{
    return registered ? "Registered" : "Not Registered";
}

kglui::container* find_container(int32_t id)
{
    for (kglui::item* found :
         kglui::kglui_interface::instance()->get_items_by_id(id, kglui::item_type::widget))
        return static_cast<kglui::container*>(found);
    return nullptr;
}

kglui::toggle* find_toggle(int32_t id)
{
    for (kglui::item* found :
         kglui::kglui_interface::instance()->get_items_by_id(id, kglui::item_type::toggle))
        return static_cast<kglui::toggle*>(found);
    return nullptr;
}

kglui::toggle* make_toggle(const std::string& text, int32_t id, bool on, int32_t width)
{
    auto* made = new kglui::toggle(text, id, on);
    made->set_width(width);
    return made;
}

} // namespace

void registered_modules_view::build(int32_t base_id)
{
    base_id_ = base_id;
    auto* panel = new kglui::widget("Quorvel", base_id_, true, true, false, {0, 0});
    panel->layout_mode_ = vertical_layout;
    panel->closable_ = true;
    auto* logs_toggle = make_toggle("Logs", base_id_ + logs_menu_offset, false, 100);
    panel->add_item(logs_toggle);
    panel->add_item(new kglui::widget("Modules", base_id_ + modules_offset, true, false, true, {0, 0}));
    auto* holder = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    holder->set_items_alignment(1, 0);
    auto* logs = new kglui::widget("Logs", base_id_ + logs_offset, true, true, true, {0, 0});
    logs->layout_mode_ = vertical_layout;
    logs->set_min_size(300, 200);
    logs->set_size(600, 200);
    logs->set_vertical_scroll(1.0);
    holder->add_item(logs);
    panel->add_item(holder);
    kglui::kglui_interface::instance()->add_top_container(panel);
    refresh();
}

void registered_modules_view::refresh()
{
    if (base_id_ < 0 || !kglui::kglui_interface::has_instance())
        return;
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    kglui::container* panel = find_container(base_id_);
    if (!root->get_global_show() || panel == nullptr || !panel->is_visible())
        return;
    if (kglui::toggle* logs_toggle = find_toggle(base_id_ + logs_menu_offset))
        logs_toggle->value_ = server_.is_logging();

    const std::vector<std::string> names = server_.get_connector_names();
    module_api_connector* kglui_connector = server_.find_connector("kglui");
    const bool disabled_all = kglui_connector == nullptr || !kglui_connector->is_enabled();
    if (kglui::container* modules = find_container(base_id_ + modules_offset))
    {
        if (modules->get_items().size() == names.size() + 1)
        {
            if (kglui::toggle* all = find_toggle(base_id_ + disable_all_offset))
                all->value_ = disabled_all;
            for (const std::string& name : names)
            {
                module_api_connector* connector = server_.find_connector(name);
                for (kglui::item* it :
                     root->get_items_by_id(base_id_ + enable_offset, kglui::item_type::toggle))
                    if (it->get_string_id() == name)
                        static_cast<kglui::toggle*>(it)->value_ =
                            connector != nullptr && connector->is_enabled();
                const bool registered = server_.is_module_registered(name);
                for (kglui::item* it :
                     root->get_items_by_id(base_id_ + status_offset, kglui::item_type::toggle))
                    if (it->get_string_id() == name)
                    {
                        it->set_label(status_text(registered));
                        static_cast<kglui::toggle*>(it)->value_ = registered;
                    }
            }
        }
        else
        {
            modules->remove_all_items(false);
            modules->add_item(make_toggle("Disable All", base_id_ + disable_all_offset, disabled_all, 200));
            for (const std::string& name : names)
            {
                module_api_connector* connector = server_.find_connector(name);
                const bool registered = server_.is_module_registered(name);
                auto* row = new kglui::widget(name, base_id_, true, true, true, {0, 0});
                auto* control = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
                control->layout_mode_ = horizontal_layout;
                auto* control_label = new kglui::label("Control : ", kglui::invalid_id);
                control_label->set_width(100);
                control->add_item(control_label);
                control->add_item(make_toggle("Enable", base_id_ + enable_offset,
                                              connector != nullptr && connector->is_enabled(), 100));
                auto* status = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
                status->layout_mode_ = horizontal_layout;
                auto* status_label = new kglui::label("Frontend Status : ", kglui::invalid_id);
                status_label->set_width(100);
                status->add_item(status_label);
                status->add_item(
                    make_toggle(status_text(registered), base_id_ + status_offset, registered, 100));
                row->add_item(control);
                row->add_item(status);
                row->set_string_id(name, true, true);
                modules->add_item(row);
            }
        }
    }
    if (kglui::container* logs = find_container(base_id_ + logs_offset))
    {
        logs->remove_all_items(false);
        logs->set_visible(server_.is_logging());
        for (const module_server::log_entry& entry : server_.get_log_entries())
        {
            auto* line = new kglui::label(entry.to_string(), kglui::invalid_id);
            line->set_width(logs->get_width() - 20);
            logs->add_item(line);
        }
    }
}

bool registered_modules_view::handle_event(const kglui::event& e)
{
    if (base_id_ < 0 || e.id < base_id_ || e.id >= base_id_ + id_range)
        return false;
    const int32_t offset = e.id - base_id_;
    if (offset == enable_offset)
    {
        const auto found = connectors_.find(e.s_id);
        if (found != connectors_.end() && found->second)
        {
            if (e.b)
                found->second->enable();
            else
                found->second->disable();
        }
        return true;
    }
    if (offset == logs_menu_offset)
    {
        server_.set_logging(e.b);
        return true;
    }
    if (offset == disable_all_offset)
    {
        if (module_api_connector* kglui = server_.find_connector("kglui"))
        {
            if (e.b)
                kglui->disable();
            else
                kglui->enable();
        }
        return true;
    }
    return false;
}

bool registered_modules_view::is_in_front() const
{
    if (base_id_ < 0 || !kglui::kglui_interface::has_instance())
        return false;
    kglui::container* panel = find_container(base_id_);
    return panel != nullptr && kglui::kglui_interface::instance()->get_top_container() == panel;
}

bool registered_modules_view::is_visible() const
{
    if (base_id_ < 0 || !kglui::kglui_interface::has_instance())
        return false;
    kglui::container* panel = find_container(base_id_);
    return panel != nullptr && panel->is_visible();
}

void registered_modules_view::set_visible(bool on)
{
    if (base_id_ < 0 || !kglui::kglui_interface::has_instance())
        return;
    if (kglui::container* panel = find_container(base_id_))
        panel->set_visible(on);
}

} // namespace krel::quorvel
