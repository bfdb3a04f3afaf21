#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/log_stream.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"

#include <algorithm>

namespace krel::sg
{

namespace
{

constexpr int32_t window_item_type = 9;

kglui::item* find_window(int32_t id)
{
    if (id < 0 || !kglui::kglui_interface::has_instance())
        return nullptr;
    return kglui::kglui_interface::instance()->find_item_by_id(id, window_item_type);
}

} // namespace

void sg_ui::add_pending_primitives()
{
    std::vector<std::string> names;
    names.swap(pending_names_);
    for (const std::string& name : names)
    {
        if (name == "Automation")
        {
            const std::vector<primitive*>& all = sg_.get_all_primitives();
            if (std::any_of(all.begin(), all.end(),
                            [](const primitive* p) { return p->get_type() == primitive_type_automation; }))
            {
                log_stream::warning() << "You can only have one instance of an Automation object.";
                continue;
            }
        }
        else if (name == "Measurement")
            continue;
        primitive* made = sg_.import_blend_file(name, nullptr);
        if (!made)
            continue;
        selected_id_ = made->id_ >= 0 && sg_.get_root().get_primitive_by_id(made->id_) ? made->id_ : -1;
        property_panel_id_ = selected_id_;
    }
}

bool sg_ui::is_window_visible() const
{
    const kglui::item* window = find_window(window_id_);
    return window && window->is_visible();
}

bool sg_ui::is_window_on_top() const
{
    const kglui::item* window = find_window(window_id_);
    return window && window == kglui::kglui_interface::instance()->get_top_container();
}

void sg_ui::set_window_visible(bool visible)
{
    if (kglui::item* window = find_window(window_id_))
        window->set_visible(visible);
}

} // namespace krel::sg
