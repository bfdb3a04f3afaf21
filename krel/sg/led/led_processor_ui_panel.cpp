// The LED editor's panel: what the scene editor and the media system reach
// of it so far (the body with the media-text label and the selector, the
// refresh step, the event entry and the DMX table's cells).
#include "krel/font/font_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/table_cell.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/sg/led/led_processor_ui.h"

namespace krel::sg
{

namespace
{

constexpr int32_t body_offset = 401;
constexpr int32_t media_text_offset = 402;
constexpr int32_t selector_offset = 403;
constexpr int32_t panel_range = 499;
constexpr int32_t address_label_offset = 68;
constexpr int32_t channel_label_offset = 69;
constexpr int32_t edited_icon_offset = 89;
constexpr int32_t edited_skin_type = 257;
constexpr int32_t cell_width = 40;
constexpr int32_t cell_font_size = 10;
constexpr int32_t edited_icon_size = 12;
constexpr int32_t vertical_layout = 0;
constexpr int32_t centred = 1;

kglui::label* make_cell_label(int32_t id, int32_t width)
{
    auto* made = new kglui::label("", id);
    font_description font;
    font.name = font_manager::instance()->default_font_name_;
    font.size = cell_font_size;
    made->set_font(font);
    made->set_width(width);
    return made;
}

} // namespace

kglui::widget* led_processor_ui::build_panel(int32_t id_base)
{
    id_base_ = id_base;
    auto* body = new kglui::widget("LED Processors", id_base + body_offset, true, false, true, {0, 0});
    body->layout_mode_ = vertical_layout;
    body->add_item(new kglui::label("", id_base + media_text_offset));
    body->add_item(new kglui::combo("Screens", id_base + selector_offset));
    refresh_ = 0xff;
    return body;
}

void led_processor_ui::update_panel()
{
    // Each section reads its bit and clears it; the sections join with the
    // panel's full content.
    refresh_ = 0;
}

bool led_processor_ui::on_event(const kglui::event& e)
{
    if (id_base_ == kglui::invalid_id)
        return false;
    const int64_t offset = int64_t(e.id) - id_base_;
    return offset >= 0 && offset <= panel_range;
}

kglui::table_cell_base* led_processor_ui::make_led_table_cell(int32_t /*row*/, int32_t /*column*/) const
{
    auto* cell = new kglui::table_cell_custom();
    cell->id_ = kglui::invalid_id;
    if (kglui::kglui_interface::has_instance())
        cell->base_color_ = kglui::kglui_interface::instance()->draw_color_;
    cell->update_colors();

    auto* column = new kglui::widget("", kglui::invalid_id, true, false, true, {0, 0});
    column->layout_mode_ = vertical_layout;
    column->h_alignment_ = centred;
    column->v_alignment_ = centred;
    column->margin_ = 0;
    column->spacing_ = 0;

    const int32_t label_width = cell_width - 2 * cell->margin_;
    column->add_item(make_cell_label(id_base_ + address_label_offset, label_width));

    auto* edited = new kglui::icon("", id_base_ + edited_icon_offset);
    gl::texture* picture = nullptr;
    if (kglui::kglui_interface::has_instance() &&
        kglui::kglui_interface::instance()->skin_.get_texture(edited_skin_type, 1, 0, picture) && picture)
        edited->set_texture(*picture, false);
    edited->set_size(edited_icon_size, edited_icon_size);
    // Shown once the entry's address was edited by hand.
    edited->visible_ = false;
    column->add_item(edited);

    column->add_item(make_cell_label(id_base_ + channel_label_offset, label_width));
    cell->add_item(column);
    return cell;
}

} // namespace krel::sg
