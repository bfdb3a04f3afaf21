#include "app/orvane_kglui_menu.h"

#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/config_singleton_impl.h"
#include "krel/log_manager_impl.h"

namespace velkran
{
void orvane_kglui_menu::build()
{
    using namespace krel::kglui;
    kglui_interface* root = kglui_interface::instance();

    auto* bar = new menu("", menu_bar_id);
    auto* view = new contextual_menu("View", view_menu_id, nullptr);
    view->add(menu_button("Reset view", 130004001));
    view->add(menu_button("Gather all windows", 20));
    view->add(menu_button("Hide all windows", 130004002));
    view->add(menu_button("Hide window in focus", 130004005));
    view->add(menu_button("Screenshot all windows", 130004003));

    const char* const names[] = {"Programming", "Calibration", "Settings", "Operation"};
    auto* workspaces = new contextual_menu("Workspaces", workspaces_menu_id, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        workspaces->add(menu_button(names[i], 130005001 + i));
    auto* save = new contextual_menu("Save", save_menu_id, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        save->add(menu_button(names[i], 130005006 + i));
    save->set_label("Save");
    workspaces->insert_item(save);
    workspaces->add(menu_button("Reset workspaces", 130005010));
    workspaces->set_label("Workspaces");
    view->insert_item(workspaces);
    view->set_label("View");
    bar->add_sub_menu(view);
    root->set_menu(bar);

    if (root->get_status_bar() == nullptr)
        root->set_status_bar(new status_bar("status_bar", status_bar_id));

    // The log window, filled by the log manager.
    if (root->find_item_by_id(logs_id, item_type::widget) == nullptr)
    {
        auto* logs = new widget("Logs", logs_id, true, true, false, {768, 300});
        root->add_top_container(logs);
        krel::log_manager::instance()->build_log_window(logs);
    }
    // The advanced options build their own window.
    krel::config_singleton::instance()->create_kglui(advanced_options_base_id);
}

void orvane_kglui_menu::refresh(int32_t id)
{
    if (id == logs_id)
        krel::log_manager::instance()->update_kglui();
}

void orvane_kglui_menu::refresh_all()
{
    krel::log_manager::instance()->update_kglui();
    krel::config_singleton::instance()->update_kglui();
}
} // namespace velkran
