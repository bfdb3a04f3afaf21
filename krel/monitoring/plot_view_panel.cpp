// The plot panel's widgets: the panel, its column menu, the axis labels and
// the plot items that draw the lines.
#include "krel/gl/ui/kglui/contextual_menu.h"
#include "krel/gl/ui/kglui/custom_item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/menu_button.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/monitoring/plot_view.h"
#include "krel/monitoring/profiler_recorder.h"

namespace krel::monitoring::view
{

namespace
{

enum offset : int32_t
{
    hierarchy_panel = 17,
    plot_panel = 36,
    plot_area = 37,
    top_axis_label = 38,
    axis_column = 39,
    column_menu = 43,
    column_menu_bar = 44,
    first_column_button = 44,
};

constexpr int32_t panel_size = 385;
constexpr int32_t panel_height = 375;
constexpr int32_t axis_label_width = 50;
constexpr int32_t skin_cell = 15;
// Plain colour: what the toolkit's flat shapes are drawn with.
constexpr int32_t plain_colour_mode = 3;

} // namespace

void plot_view::build_panel(kglui::container& parent, int32_t id_base)
{
    id_base_ = id_base;
    auto* panel = new kglui::widget("Plot", id_base + plot_panel, true, true, true, {0, 0});
    panel->set_size(panel_size, panel_height);
    panel->set_min_size(panel_size, panel_height);
    panel->set_max_size(panel_size, panel_height);
    panel->maximisable_ = false;
    panel->set_spacing(20);
    panel->layout_mode_ = 1;

    auto* axis = new kglui::widget("", id_base + axis_column, true, false, true, {0, 0});
    panel->add_item(axis);
    build_axis_labels(*axis);

    auto* area = new kglui::widget("", id_base + plot_area, true, false, true, {0, 0});
    area->set_margin(0);
    panel->add_item(area);
    auto* live = new kglui::custom_item("live plot", kglui::invalid_id);
    live->draw_callback_ = [this](const kglui::vector2i& p, float alpha, kglui::custom_item& plot)
    { draw_live(float(p.x()), float(p.y()), alpha, plot); };
    live->set_size(plot_size, plot_size);
    area->set_size(plot_size, plot_size);
    area->add_item(live);

    build_column_menu(*panel);
    parent.add_item(panel);
}

void plot_view::build_column_menu(kglui::container& plot_panel)
{
    auto bar = std::make_shared<kglui::menu>("", id_base_ + column_menu_bar);
    auto* columns =
        new kglui::contextual_menu(column_short_titles[size_t(column_)], id_base_ + column_menu, nullptr);
    for (int32_t i = 0; i < column_count; ++i)
        columns->add(kglui::menu_button(column_titles[size_t(i)], id_base_ + first_column_button + i));
    bar->add_sub_menu(columns);
    plot_panel.set_menu(bar);
}

void plot_view::read_max_from_label(kglui::container& panel)
{
    auto* top =
        static_cast<kglui::label*>(panel.find_item(id_base_ + top_axis_label, kglui::item_type::label));
    if (top != nullptr)
        set_max_from_text(top->get_label());
}

void plot_view::build_axis_labels(kglui::container& axis)
{
    axis.remove_all_items(false);
    kglui::label probe("", kglui::invalid_id);
    for (const axis_label& entry : axis_labels(probe.get_height()))
    {
        auto* text =
            new kglui::label(entry.text, entry.is_top ? id_base_ + top_axis_label : kglui::invalid_id);
        if (entry.is_top)
        {
            text->set_skin_type(skin_cell);
            text->set_text_mode(4, "");
            text->editable_ = true;
        }
        text->set_width(axis_label_width);
        text->set_position(0, entry.y);
        axis.add_item(text);
    }
    axis.set_size(axis_label_width, plot_size);
}

void plot_view::refresh(view_data& data, kglui::container& content)
{
    if (kglui::kglui_interface::instance()->is_hidden())
        return;
    auto* panel =
        static_cast<kglui::container*>(content.find_item(id_base_ + plot_panel, kglui::item_type::widget));
    if (panel == nullptr || !panel->is_visible())
        return;
    const int32_t flags = flags_.exchange(0);
    if (flags == 0)
        return;
    if (flags & match_hierarchy_height)
        if (kglui::item* hierarchy = content.find_item(id_base_ + hierarchy_panel, kglui::item_type::widget))
        {
            const int32_t height = hierarchy->get_height();
            panel->set_min_height(height);
            panel->set_max_height(height);
            panel->set_height(height);
        }
    if (flags & rebuild_area)
        if (auto* area = static_cast<kglui::container*>(
                panel->find_item(id_base_ + plot_area, kglui::item_type::widget)))
        {
            area->remove_all_items(false);
            size_t frames = 0;
            bool replay = false;
            {
                std::lock_guard<std::recursive_mutex> lock(data.mutex_);
                replay = data.is_replaying();
                if (replay && data.replay_frames_)
                    frames = data.replay_frames_->size();
            }
            auto* plot = new kglui::custom_item(replay ? "replay plot" : "live plot", kglui::invalid_id);
            if (replay)
                plot->draw_callback_ = [this](const kglui::vector2i& p, float alpha, kglui::custom_item& item)
                { draw_replay(float(p.x()), float(p.y()), alpha, item); };
            else
                plot->draw_callback_ = [this](const kglui::vector2i& p, float alpha, kglui::custom_item& item)
                { draw_live(float(p.x()), float(p.y()), alpha, item); };
            const int32_t width = replay ? replay_width(frames) : plot_size;
            plot->set_size(width, plot_size);
            area->set_max_size(width, plot_size);
            area->set_size(width, plot_size);
            area->add_item(plot);
        }
}

void plot_view::draw_live(float x, float y, float alpha, kglui::custom_item& plot)
{
    kglui::kglui_interface::instance()->set_draw_color({1.0, 1.0, 1.0, 1.0}, plain_colour_mode, 1.0f, 1.0f,
                                                       false);
    draw(x, y, plot.get_width(), plot.get_height(), alpha, false);
}

void plot_view::draw_replay(float x, float y, float alpha, kglui::custom_item& plot)
{
    kglui::kglui_interface::instance()->set_draw_color({1.0, 1.0, 1.0, 1.0}, plain_colour_mode, 1.0f, 1.0f,
                                                       false);
    draw(x, y, plot.get_width(), plot.get_height(), alpha, true);
}

} // namespace krel::monitoring::view
