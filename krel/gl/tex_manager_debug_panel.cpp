// The texture manager's debug panel: a toolkit panel, so it is built with the
// lower layers' windows, above the GL layer the manager lives in.
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"

#include <algorithm>
#include <map>
#include <string>

namespace krel::gl
{

namespace
{

constexpr int32_t debug_panel_item_id = -999999999;
constexpr int32_t debug_panel_width = 200;

} // namespace

void tex_manager::fill_debug_panel(kglui::container* panel)
{
    if (panel == nullptr)
        return;
    if (!panel->is_visible_in_tree() || panel->minimised_)
    {
        panel->remove_all_items(true);
        return;
    }
    panel->set_spacing(18);
    panel->set_margin(18);
    panel->set_size(panel->get_size().x(), 600);

    std::map<uint32_t, texture*> shown;
    {
        std::lock_guard<std::recursive_mutex> lock(get_pool_lock());
        for (texture* tex : registry_)
            if (tex->is_valid())
                shown[tex->get_id()] = tex;
    }
    int32_t index = 0;
    for (const auto& [name, tex] : shown)
    {
        auto* picture = dynamic_cast<kglui::icon*>(panel->get_child(index));
        if (picture == nullptr)
        {
            picture = new kglui::icon("", debug_panel_item_id);
            panel->insert_item(index, picture);
        }
        const int32_t width = tex->get_width();
        const int32_t height = tex->get_height();
        picture->set_texture(*tex, false);
        if (width > 0 && height > 0)
        {
            const int32_t shown_width = std::min(width, debug_panel_width);
            picture->set_size(shown_width, int32_t(double(height) / double(width) * double(shown_width)));
        }
        else
        {
            picture->set_size(debug_panel_width, debug_panel_width);
        }
        auto* caption = dynamic_cast<kglui::label*>(panel->get_child(index + 1));
        if (caption == nullptr)
        {
            caption = new kglui::label("", debug_panel_item_id);
            panel->insert_item(index + 1, caption);
        }
        caption->set_text("id: " + std::to_string(name) + " size: " + std::to_string(width) + "x" +
                          std::to_string(height));
        caption->set_size(debug_panel_width, 20);
        index += 2;
    }
    const int32_t extra = panel->get_child_count() - index;
    if (extra > 0)
        panel->remove_range(index, extra);
}

} // namespace krel::gl
