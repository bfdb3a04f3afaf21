#include "krel/gl/ui/kglui/toggle.h"

#include "krel/gl/gl_debug_group.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/gl/ui/kglui/xml_tokens.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{

constexpr int32_t value_event = 12;
constexpr int32_t text_edited_event = 7;
constexpr int32_t pop_up_closed_event = 23;
constexpr int32_t f2_key = 113;
constexpr int32_t vertex_capacity = 120;
constexpr const char* source_file = "krel/gl/ui/kglui/toggle_impl";

bool is_frame_drawn(int32_t type)
{
    switch (type)
    {
    case 7:
    case 15:
    case 16:
    case 18:
    case 46:
    case 57:
    case 78:
    case 108:
    case 122:
    case 123:
    case 171:
    case 181:
    case 182:
        return true;
    default:
        return false;
    }
}

gl::gl_vertex_c4f_v2f vertex(const color& c, double x, double y)
{
    return {float(c[0]), float(c[1]), float(c[2]), float(c[3]), float(x), float(y)};
}

// Four vertices: (left, top), (left, bottom), (right, top), (right, bottom).
void put_quad(std::vector<gl::gl_vertex_c4f_v2f>& out, double x0, double y0, double x1, double y1,
              const color& left, const color& right)
{
    out.push_back(vertex(left, x0, y0));
    out.push_back(vertex(left, x0, y1));
    out.push_back(vertex(right, x1, y0));
    out.push_back(vertex(right, x1, y1));
}

void put_quad(std::vector<gl::gl_vertex_c4f_v2f>& out, double x0, double y0, double x1, double y1,
              const color& c)
{
    put_quad(out, x0, y0, x1, y1, c, c);
}

color scaled_rgb(const color& c, double factor, double alpha)
{
    return {c[0] * factor, c[1] * factor, c[2] * factor, alpha};
}

color with_alpha(const color& c, double alpha)
{
    return {c[0], c[1], c[2], alpha};
}

const color white{1, 1, 1, 1};
const color black{0, 0, 0, 1};

} // namespace

toggle::toggle(const std::string& name, int32_t id, bool value) : item(name, id), value_(value)
{
    set_skin_type(15);
    auto_size_ = false;
}

toggle::toggle(const toggle& other) : item(other)
{
    value_ = other.value_;
    action_on_mouse_down_ = other.action_on_mouse_down_;
    editable_ = other.editable_;
    read_only_ = other.read_only_;
    texture_ = other.texture_;
    texture_scale_ = other.texture_scale_;
    side_icon_ = other.side_icon_;
    side_icon_skin_type_ = other.side_icon_skin_type_;
    side_icon_size_ = other.side_icon_size_;
    undo_flags_ = other.undo_flags_;
    shape_ = other.shape_;
    framed_ = other.framed_;
    show_skin_icon_ = other.show_skin_icon_;
    // An open editor belongs to the original only.
    if (other.label_editor_w_ != nullptr)
        read_only_ = false;
}

toggle::~toggle()
{
    if (label_editor_w_ != nullptr)
    {
        // The editor's handlers name this toggle: none may run once it is gone.
        label_editor_w_->callback_ = nullptr;
        if (item* field = label_editor_w_->get_child(0, item_type::label))
        {
            static_cast<label*>(field)->editing_ = false;
            field->callback_ = nullptr;
        }
        kglui_interface* root = kglui_interface::instance();
        if (root->pop_up_ == label_editor_w_)
            root->pop_up_ = nullptr;
    }
    delete label_editor_w_;
    label_editor_w_ = nullptr;
}

int32_t toggle::get_type() const
{
    return item_type::toggle;
}

void toggle::update_size()
{
    if (update_locked_)
        return;
    update_locked_ = true;
    if (auto_size_)
    {
        const int32_t h = size_.y();
        int32_t width = font_manager::instance()->get_text_width(label_, font_) + 8;
        if (texture_ && texture_->is_valid() && h < width - 8)
            width += h + 4;
        if (side_icon_)
            width += side_icon_size_.x() + 4;
        size_.x() = std::min(std::max(width, min_size_.x()), max_size_.x());
    }
    fit_text();
    if (parent_ != nullptr)
        parent_->update_size();
    update_locked_ = false;
}

void toggle::fit_text()
{
    font_manager* fonts = font_manager::instance();
    display_label_ = label_;
    int32_t text_width = fonts->get_text_width(display_label_, font_);
    const int32_t w = size_.x();
    const int32_t h = size_.y();
    int32_t room = w;
    if (texture_ && texture_->is_valid() && h < w - 8)
        room -= h + 4;
    if (side_icon_)
        room -= side_icon_size_.x() + 4;
    room -= 8;
    const int32_t dots_width = fonts->get_text_width("...", font_);
    if (dots_width > room)
    {
        display_label_.clear();
        text_width = 0;
    }
    else if (text_width > room)
    {
        while (!display_label_.empty() && fonts->get_text_width(display_label_ + "...", font_) > room)
            display_label_.pop_back();
        display_label_ += "...";
        text_width = fonts->get_text_width(display_label_, font_);
    }
    text_size_ = {text_width, fonts->get_line_height(font_)};
}

void toggle::apply_event(const event& e)
{
    if (e.id != id_)
        return;
    if (e.et == value_event)
        value_ = e.b;
    else if (e.et == text_edited_event)
        set_label(e.s);
}

bool toggle::flip()
{
    value_ = !value_;
    return value_;
}

bool toggle::in_side_icon_zone(const vector2i& p) const
{
    const vector2i size = get_size();
    const int32_t w = size.x();
    const int32_t h = size.y();
    const int32_t icon_width = std::min(w - 8, side_icon_size_.x());
    const int32_t m = std::min(h - 4, side_icon_size_.y()) / 2;
    return p.x() > w - icon_width - 4 && p.x() < w - 4 && p.y() > h / 2 - m && p.y() < h / 2 + m;
}

void toggle::on_mouse_enter(const vector2i& position)
{
    hovered_ = true;
    if (side_icon_)
        side_icon_hover_ = in_side_icon_zone(position);
}

void toggle::on_mouse_leave()
{
    hovered_ = false;
    side_icon_hover_ = false;
}

bool toggle::on_mouse(const mouse_event& state)
{
    if (state.button != 0)
        return false;
    const vector2i& p = state.position_in_item;
    switch (state.type)
    {
    case 0:
    case 4:
        side_icon_pressed_ = false;
        side_icon_captured_ = false;
        pressed_ = false;
        if (side_icon_ && in_side_icon_zone(p))
        {
            side_icon_pressed_ = true;
            side_icon_captured_ = true;
            return true;
        }
        if (state.type == 4)
        {
            if (editable_)
                start_label_edit();
            return true;
        }
        pressed_ = true;
        if (action_on_mouse_down_)
        {
            flip();
            send_value_event();
        }
        return true;
    case 1:
        if (side_icon_captured_)
        {
            if (side_icon_pressed_)
            {
                event e;
                e.type = item_type::toggle;
                e.et = 0;
                e.id = id_;
                e.s_id = string_id_;
                e.b = value_;
                send_event(std::move(e));
            }
        }
        else if (!action_on_mouse_down_ && pressed_)
        {
            flip();
            send_value_event();
        }
        side_icon_pressed_ = false;
        side_icon_captured_ = false;
        pressed_ = false;
        return true;
    case 3:
    {
        if (side_icon_captured_)
        {
            side_icon_pressed_ = in_side_icon_zone(p);
        }
        else
        {
            const vector2i size = get_size();
            pressed_ = p.x() >= 0 && p.y() >= 0 && p.x() <= size.x() && p.y() <= size.y();
        }
        return true;
    }
    default:
        return false;
    }
}

bool toggle::on_key(int32_t key, const int32_t& action)
{
    if (item::on_key(key, action))
        return true;
    const system::key_modifiers_state held = system::get_modifier_keys();
    if (key == f2_key && action == 1 && !held.ctrl_down && !held.shift_down && !held.alt_down && editable_)
        start_label_edit();
    return false;
}

void toggle::start_label_edit()
{
    if (read_only_ || !editable_)
        return;
    if (!report_assertion(label_editor_w_ == nullptr, "label_editor_w_ == 0", source_file, __LINE__))
        return;
    read_only_ = true;
    previous_label_ = label_;
    auto* editor = new label(label_, invalid_id);
    editor->editable_ = true;
    editor->cursor_ = ibeam_cursor;
    editor->set_edit_mode(true);
    editor->set_auto_size(true);
    editor->update_size();
    editor->set_auto_size(false);
    auto* pop_up = new pop_up_widget(this);
    pop_up->set_margin(0);
    auto handler = [this](event& e) { on_label_editor_event(e); };
    editor->callback_ = handler;
    pop_up->callback_ = handler;
    label_editor_w_ = pop_up;
    const vector2i at = get_absolute_position();
    const vector2i size = get_size();
    const vector2i editor_size = editor->get_size();
    const int32_t shift_x = size.x() / 2 - editor_size.x() / 2;
    pop_up->set_position(at.x() + std::max(shift_x, 0), at.y() + size.y() / 2 - editor_size.y() / 2);
    pop_up->add_item(editor);
    kglui_interface::instance()->set_active_pop_up(pop_up);
    kglui_interface::instance()->set_focus(editor);
}

void toggle::on_label_editor_event(event& e)
{
    if ((e.et != text_edited_event && e.et != pop_up_closed_event) || label_editor_w_ == nullptr)
        return;
    kglui_interface* root = kglui_interface::instance();
    if (root->pop_up_ == label_editor_w_)
        root->set_active_pop_up(nullptr);
    pop_up_widget* editor_window = label_editor_w_;
    label_editor_w_ = nullptr;
    if (item* field = editor_window->get_child(0, item_type::label))
    {
        static_cast<label*>(field)->editing_ = false;
        field->callback_ = nullptr;
    }
    editor_window->callback_ = nullptr;
    delete editor_window;
    if (root->get_focus() == nullptr)
        root->set_focus(this);
    read_only_ = false;
    if (e.et == text_edited_event)
    {
        set_label(e.s);
        update_size();
        send_rename_event();
    }
}

void toggle::send_value_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.s_id = string_id_;
    e.et = value_event;
    e.b = value_;
    if (undo_flags_.get_bit_value(0))
    {
        event undo;
        undo.type = e.type;
        undo.id = id_;
        undo.s_id = string_id_;
        undo.et = value_event;
        undo.b = !value_;
        event redo = undo;
        redo.b = value_;
        e.undo_event = std::make_unique<event>(std::move(undo));
        e.redo_event = std::make_unique<event>(std::move(redo));
    }
    send_event(std::move(e));
}

void toggle::send_rename_event()
{
    event e;
    e.type = get_type();
    e.id = id_;
    e.s_id = string_id_;
    e.et = text_edited_event;
    e.s = label_;
    e.sd = previous_label_;
    if (undo_flags_.get_bit_value(1))
    {
        event undo;
        undo.type = e.type;
        undo.id = id_;
        undo.s_id = string_id_;
        undo.et = text_edited_event;
        undo.s = previous_label_;
        event redo = undo;
        redo.s = label_;
        redo.sd = previous_label_;
        e.undo_event = std::make_unique<event>(std::move(undo));
        e.redo_event = std::make_unique<event>(std::move(redo));
    }
    send_event(std::move(e));
}

void toggle::set_skin_type(const int32_t& type)
{
    if (is_frame_drawn(type))
    {
        show_label_ = true;
    }
    else
    {
        show_label_ = false;
        int32_t width = 0;
        int32_t height = 0;
        if (kglui_interface::instance()->skin_.get_texture_size(type, 1, width, height) && width > 0 &&
            height > 0)
            item::set_size(width, height);
    }
    skin_type_ = type;
}

void toggle::set_texture(gl::texture& texture, double scale)
{
    texture_.reset(texture.clone());
    const double clamped = std::isnan(scale) ? 0.0 : std::clamp(scale, 0.0, 1.0);
    if (clamped != texture_scale_)
    {
        texture_scale_ = clamped;
        update_size();
    }
}

int32_t toggle::look() const
{
    switch (skin_type_)
    {
    case 15:
    case 16:
    case 18:
    case 108:
    case 123:
    case 171:
        return 0;
    case 46:
    case 57:
        return 1;
    case 78:
        return 2;
    default:
        break;
    }
    if (shape_ == 1)
        return 0;
    if (shape_ == 2 || skin_type_ == 181)
        return 3;
    if (shape_ == 3 || skin_type_ == 182)
        return 4;
    return 5;
}

void toggle::init_gl()
{
    if (vertices_)
        return;
    vertices_ = std::make_unique<gl::gl_vertex_array<gl::gl_vertex_c4f_v2f>>(true);
    vertices_->init(vertex_capacity, GL_STREAM_DRAW);
}

void toggle::update_geometry(const vector2i& position, double alpha)
{
    draw_ranges_.clear();
    geometry_.clear();
    if (update_own_geometry(position, alpha))
        return;
    const int32_t kind = look();
    if (kind == 5)
        return;
    kglui_interface* root = kglui_interface::instance();
    const color& ic = root->draw_color_;
    const color& g1 = root->accent_color_;
    const color& g2 = root->second_accent_color_;
    const double x = position.x();
    const double y = position.y();
    const vector2i size = get_size();
    const double w = size.x();
    const double h = size.y();
    const double off = framed_ ? 0.1 : 0.16;
    const bool lit = hovered_ || (pressed_ && focused_);
    const double highlight = (hovered_ ? 0.25 : 0.0) + (pressed_ && focused_ ? 0.25 : 0.0);
    const color free_or_set = value_ ? second_color_ : color_;
    const color own = with_alpha(free_or_set, free_or_set[3] * alpha);
    if (kind == 0)
    {
        color outer;
        if (skin_type_ == 16)
            outer = {0.9, 0, 0, alpha};
        else if (skin_type_ == 18)
            outer = {0.89, 0.65, 0, alpha};
        else if (skin_type_ == 108)
            outer = {0.32, 0.68, 0.45, alpha};
        else if (drag_over_)
            outer = with_alpha(ic, ic[3] * alpha);
        else if (skin_type_ == 123)
            outer = {0.55, 0.55, 0.55, alpha};
        else if (!value_)
            outer = {off, off, off, alpha};
        if (skin_type_ == 123)
            put_quad(geometry_, x + 1, y + h - 1, x + w - 1, y + h, outer);
        else if (value_ && skin_type_ != 16 && skin_type_ != 18 && skin_type_ != 108 && !drag_over_)
            put_quad(geometry_, x, y, x + w, y + h, with_alpha(g1, alpha), with_alpha(g2, alpha));
        else
            put_quad(geometry_, x, y, x + w, y + h, outer);
        const color inner =
            auto_colors_ ? (value_ ? scaled_rgb(ic, 0.4, alpha) : color{0.16, 0.16, 0.16, alpha}) : own;
        put_quad(geometry_, x + 1, y + 1, x + w - 1, y + h - 1, inner);
        if (lit)
        {
            const color shine{1, 1, 1, highlight * alpha};
            if (value_ || framed_)
                put_quad(geometry_, x + 1, y + 1, x + w - 1, y + h - 1, shine);
            else
                put_quad(geometry_, x, y, x + w, y + h, shine);
        }
    }
    else if (kind == 1)
    {
        const color body =
            auto_colors_ ? (value_ ? scaled_rgb(ic, 0.4, alpha) : color{0.2, 0.2, 0.2, alpha}) : own;
        put_quad(geometry_, x, y, x + w, y + h, body);
        if (lit || drag_over_)
            put_quad(geometry_, x, y, x + w, y + h, color{1, 1, 1, (drag_over_ ? 0.6 : highlight) * alpha});
    }
    else if (kind == 2)
    {
        put_quad(geometry_, x, y, x + w, y + h,
                 drag_over_ ? scaled_rgb(ic, 0.55, alpha) : color{0, 0, 0, alpha});
        const color inner =
            auto_colors_ ? (value_ ? with_alpha(ic, ic[3] * alpha) : color{1, 1, 1, alpha}) : own;
        put_quad(geometry_, x + 1, y + 1, x + w - 1, y + h - 1, inner);
        if (lit)
            put_quad(geometry_, x + 1, y + 1, x + w - 1, y + h - 1, color{1, 1, 1, highlight * alpha});
    }
    else
    {
        // Pill: three half discs with their rectangles, each recorded in the
        // draw-range list of its own index.
        const int32_t r = size.y() / 2;
        const double cx = x + r;
        const double cy = y + r;
        auto shape =
            [&](int32_t index, double radius, double rx, double ry, double rw, double rh, const color& c)
        {
            const int32_t first = int32_t(geometry_.size());
            for (int k = 0; k <= 30; ++k)
            {
                const double theta = (90.0 + k * 6.0) * M_PI / 180.0;
                geometry_.push_back(vertex(c, cx + radius * std::cos(theta), cy - radius * std::sin(theta)));
            }
            add_draw_range(index, {first, 31, GL_TRIANGLE_FAN});
            put_quad(geometry_, rx, ry, rx + rw, ry + rh, c);
            add_draw_range(index, {first + 31, 4, GL_TRIANGLE_STRIP});
        };
        shape(0, r, x + r, y, w - r, h, value_ ? with_alpha(g1, g1[3] * alpha) : color{off, off, off, alpha});
        const color inner =
            auto_colors_ ? (value_ ? scaled_rgb(ic, 0.4, 1.0) : color{0.16, 0.16, 0.16, 1.0}) : free_or_set;
        shape(1, r - 1, x + r, y + 1, w - r - 1, h - 2, inner);
        if (lit)
        {
            const color shine{1, 1, 1, highlight * alpha};
            if (!framed_ && !value_)
                shape(2, r, x + r, y, w - r, h, shine);
            else
                shape(2, r - 1, x + r, y + 1, w - r - 1, h - 2, shine);
        }
    }
    if (vertices_ && !geometry_.empty())
    {
        if (gl::gl_vertex_c4f_v2f* v = vertices_->map_buffer())
        {
            std::copy(geometry_.begin(), geometry_.end(), v);
            vertices_->unmap_buffer();
        }
    }
}

void toggle::draw_vertices(uint32_t primitive, int32_t first, int32_t count)
{
    if (vertices_ && first + count <= int32_t(geometry_.size()))
        vertices_->draw_arrays(primitive, uint32_t(first), uint32_t(count));
}

void toggle::on_draw(const vector2i& position, double alpha)
{
    gl::debug_group_scope group("toggle::on_draw()");
    const int32_t mode_before = kglui_interface::instance()->drawing_mode_;
    init_gl();
    update_geometry(position, alpha);
    kglui_interface* root = kglui_interface::instance();
    const color& ic = root->draw_color_;
    const float a = float(alpha);
    const bool lit = hovered_ || (pressed_ && focused_);
    const color own = value_ ? second_color_ : color_;
    auto set = [&](const color& c, int32_t mode, float brightness, float range_alpha)
    { root->set_draw_color(c, mode, range_alpha, brightness, false); };
    if (!draw_own_body(position, alpha))
    {
        switch (look())
        {
        case 0:
        {
            if (skin_type_ == 16 || skin_type_ == 18 || skin_type_ == 108)
                set(color{geometry_[0].r, geometry_[0].g, geometry_[0].b, 1}, 4, 1.0f, a);
            else if (drag_over_)
                set(ic, 3, 1.0f, a);
            else if (skin_type_ == 123)
                set(ic, 3, 0.6f, a);
            else
                set(black, 4, 1.0f, a);
            draw_vertices(GL_TRIANGLE_STRIP, 0, 4);
            if (!(skin_type_ == 123 && !value_ && auto_colors_))
            {
                if (auto_colors_)
                    value_ ? set(ic, 3, 1.0f, a) : set(white, 4, 1.0f, a);
                else
                    set(own, 3, 1.0f, a);
                draw_vertices(GL_TRIANGLE_STRIP, 4, 4);
            }
            if (show_skin_icon_)
                draw_skin_icon(position, alpha);
            if (lit)
            {
                set(white, 4, 1.0f, 1.0f);
                draw_vertices(GL_TRIANGLE_STRIP, 8, 4);
            }
            break;
        }
        case 1:
            if (skin_type_ == 46)
            {
                if (auto_colors_)
                    value_ ? set(ic, 3, 0.2f, a) : set(white, 4, 0.05f, a);
                else
                    set(own, 3, 1.0f, a);
                draw_vertices(GL_TRIANGLE_STRIP, 0, 4);
                if (lit)
                {
                    set(white, 4, 1.0f, 1.0f);
                    draw_vertices(GL_TRIANGLE_STRIP, 4, 4);
                }
            }
            else
            {
                if (value_)
                {
                    auto_colors_ ? set(ic, 3, 0.4f, a) : set(own, 3, 1.0f, a);
                    draw_vertices(GL_TRIANGLE_STRIP, 0, 4);
                }
                if (lit || drag_over_)
                {
                    set(white, 4, 1.0f, 1.0f);
                    draw_vertices(GL_TRIANGLE_STRIP, 4, 4);
                }
            }
            break;
        case 2:
            drag_over_ ? set(ic, 3, 1.0f, a) : set(black, 4, 1.0f, a);
            draw_vertices(GL_TRIANGLE_STRIP, 0, 4);
            if (auto_colors_)
                value_ ? set(ic, 3, 0.4f, a) : set(white, 4, 0.2f, a);
            else
                set(own, 3, 1.0f, a);
            draw_vertices(GL_TRIANGLE_STRIP, 4, 4);
            if (lit)
            {
                set(white, 4, 1.0f, 1.0f);
                draw_vertices(GL_TRIANGLE_STRIP, 8, 4);
            }
            break;
        case 3:
        case 4:
        {
            const bool mirrored = look() == 4;
            if (mirrored)
            {
                glDisable(GL_DEPTH_TEST);
                glMatrixMode(GL_MODELVIEW);
                glPushMatrix();
                glTranslatef(float(get_size().x() + 2 * position.x()), 0.0f, 0.0f);
                glRotatef(180.0f, 0.0f, 1.0f, 0.0f);
            }
            auto draw_list = [&](size_t index)
            {
                if (index >= draw_ranges_.size())
                    return;
                for (const kglui::draw_range& range : draw_ranges_[index])
                    draw_vertices(range.primitive, range.first, range.count);
            };
            set(white, 4, 1.0f, a);
            draw_list(0);
            if (auto_colors_)
                value_ ? set(ic, 3, 1.0f, a) : set(white, 4, 1.0f, a);
            else
                set(own, 3, 1.0f, a);
            draw_list(1);
            if (show_skin_icon_)
                draw_skin_icon(position, alpha);
            if (lit)
            {
                set(white, 4, 1.0f, 1.0f);
                draw_list(2);
            }
            if (mirrored)
            {
                glMatrixMode(GL_MODELVIEW);
                glPopMatrix();
            }
            break;
        }
        default:
        {
            gl::texture* texture = nullptr;
            const int32_t state = value_ ? 3 : (hovered_ ? 2 : 1);
            if (root->skin_.get_texture(skin_type_, state, 0, texture) && texture != nullptr &&
                texture->is_valid())
            {
                float k = hovered_ ? 1.2f : 1.0f;
                if (pressed_ && focused_)
                    k += 0.2f;
                root->use_texture(texture);
                if (auto_colors_)
                {
                    if (value_)
                    {
                        set(ic, 1, k, a);
                        const color& g1 = root->accent_color_;
                        glColor4f(float(g1[0]), float(g1[1]), float(g1[2]), a * k);
                    }
                    else
                    {
                        set(ic, 0, k, a);
                    }
                }
                else
                {
                    set(own, 1, k, a);
                }
                draw_texture_quad(*texture, float(position.x()), float(position.y()), float(get_size().x()),
                                  float(get_size().y()), false, false);
                root->use_texture(nullptr);
            }
            break;
        }
        }
    }
    draw_text(position, alpha);
    draw_status_icon(position, alpha);
    draw_picture(position, alpha);
    draw_side_icon(position, alpha);
    // The pictures switch to a texture program and release it: the items
    // drawn after this one expect the drawing mode they had before it.
    root->set_drawing_mode(mode_before);
}

void toggle::draw_skin_icon(const vector2i& position, double alpha)
{
    kglui_interface* root = kglui_interface::instance();
    gl::texture* texture = nullptr;
    if (!root->skin_.get_texture(skin_type_, value_ ? 3 : 1, 0, texture) || texture == nullptr ||
        !texture->is_valid())
        return;
    const vector2i size = get_size();
    int32_t width = 0;
    int32_t height = 0;
    root->skin_.get_texture_size(skin_type_, value_ ? 3 : 1, width, height);
    if (width > size.x() || height > size.y())
    {
        width = size.x();
        height = size.y();
    }
    if ((shape_ != 0 || framed_) && width > 2 && height > 2 && size.x() - width < 2 && size.y() - height < 2)
    {
        width -= 2;
        height -= 2;
    }
    root->use_texture(texture);
    root->set_draw_color(root->draw_color_, 0, float(alpha), 1.0f, false);
    draw_texture_quad(*texture, float(position.x() + (size.x() - width) / 2),
                      float(position.y() + (size.y() - height) / 2), float(width), float(height), false,
                      false);
    root->use_texture(nullptr);
}

void toggle::draw_text(const vector2i& position, double alpha)
{
    if (read_only_ || !show_label_ || display_label_.empty())
        return;
    kglui_interface* root = kglui_interface::instance();
    font_manager* fonts = font_manager::instance();
    const vector2i size = get_size();
    const int32_t w = size.x();
    const int32_t h = size.y();
    const bool picture = texture_ && texture_->is_valid();
    int32_t room = w;
    int32_t g = 4;
    if (picture && h < w)
    {
        room = w - h - 4;
        g = h + 8;
    }
    if (side_icon_)
        room -= side_icon_size_.x() + 4;
    int32_t band_start = 0;
    int32_t band_height = h;
    if (picture && w < h)
    {
        band_start = w;
        band_height = h - w;
    }
    const int32_t text_width = text_size_.x();
    const int32_t text_height = fonts->get_line_height(font_);
    int32_t offset_x = 0;
    if (text_h_alignment_ == 1)
        offset_x = g + 4;
    else if (text_h_alignment_ == 2)
        offset_x = g + room - text_width - 4;
    else
    {
        offset_x = std::max(g, w / 2 - text_width / 2);
        if (side_icon_)
        {
            const int32_t overlap = text_width + side_icon_size_.x() + offset_x - w + 4;
            if (overlap > 0)
                offset_x -= overlap;
        }
    }
    int32_t offset_y = 0;
    if (text_v_alignment_ == 1)
        offset_y = band_start + text_height + 2;
    else if (text_v_alignment_ == 2)
        offset_y = band_start + band_height - 2;
    else
        offset_y = band_start + band_height / 2 + text_height / 2;
    // The root draws a text up from its baseline; a fifth of the line lies below it.
    offset_y -= text_height / 5;
    const color kept = root->text_color;
    if (!global_text_color_)
        root->text_color = text_color_;
    root->draw_text(text_cache_, float(position.x() + offset_x), float(position.y() + offset_y),
                    display_label_, float(alpha), font_);
    root->text_color = kept;
}

void toggle::draw_status_icon(const vector2i& position, double alpha)
{
    if (skin_type_ != 16 && skin_type_ != 18 && skin_type_ != 108 && skin_type_ != 171)
        return;
    button status("", invalid_id);
    status.set_skin_type(skin_type_);
    const vector2i size = get_size();
    const vector2i own = status.get_size();
    int32_t at_x = position.x() + size.x() - own.x() - 5;
    if (side_icon_)
        at_x -= 5 + side_icon_size_.x();
    status.on_draw({at_x, position.y() + size.y() / 2 - own.y() / 2}, alpha);
}

void toggle::draw_picture(const vector2i& position, double alpha)
{
    if (!texture_ || !texture_->is_valid() || texture_->get_width() <= 0 || texture_->get_height() <= 0)
        return;
    kglui_interface* root = kglui_interface::instance();
    const vector2i size = get_size();
    const int32_t w = size.x();
    const int32_t h = size.y();
    int32_t pw = 0;
    int32_t ph = 0;
    int32_t at_x = 0;
    int32_t at_y = 0;
    if (h < w - 8)
    {
        ph = int32_t((h - 2) * texture_scale_);
        pw = int32_t(double(ph) * texture_->get_width() / texture_->get_height());
        const int32_t c = (h - ph) / 2;
        at_x = position.x() + c + 4;
        at_y = position.y() + c;
    }
    else
    {
        pw = int32_t((w - 2) * texture_scale_);
        ph = int32_t(double(pw) * texture_->get_height() / texture_->get_width());
        const int32_t c = (w - pw) / 2;
        at_x = position.x() + c;
        at_y = position.y() + c;
    }
    root->use_texture(texture_.get());
    root->set_draw_color(root->draw_color_, 0, float(alpha), 1.0f, true);
    draw_texture_quad(*texture_, float(at_x), float(at_y), float(pw), float(ph), false, false);
    root->use_texture(nullptr);
}

void toggle::draw_side_icon(const vector2i& position, double alpha)
{
    if (!side_icon_ || !(value_ || hovered_))
        return;
    kglui_interface* root = kglui_interface::instance();
    gl::texture* texture = nullptr;
    const int32_t state = side_icon_hover_ ? 3 : 1;
    if (!root->skin_.get_texture(side_icon_skin_type_, state, 0, texture) || texture == nullptr ||
        !texture->is_valid())
        return;
    const vector2i size = get_size();
    const int32_t iw = std::min(size.x() - 4, side_icon_size_.x());
    const int32_t ih = std::min(size.y() - 4, side_icon_size_.y());
    root->use_texture(texture);
    root->set_draw_color(root->draw_color_, side_icon_pressed_ ? 1 : 0, float(alpha), 1.0f, true);
    draw_texture_quad(*texture, float(position.x() + size.x() - iw - 4),
                      float(position.y() + size.y() / 2 - ih / 2), float(iw), float(ih), false, false);
    root->use_texture(nullptr);
}

std::ostream& toggle::write(std::ostream& os) const
{
    os << "<toggle>\n";
    os << "<toggle_item> ";
    item::write(os);
    os << " </toggle_item> ";
    os << "<value> " << (value_ ? 1 : 0) << " </value> ";
    os << "<action_on_mouse_down> " << (action_on_mouse_down_ ? 1 : 0) << " </action_on_mouse_down> ";
    os << "<editable> " << (editable_ ? 1 : 0) << " </editable> ";
    os << "</toggle>\n";
    return os;
}

void toggle::read(std::istream& is)
{
    if (!open_block(is, "<toggle>"))
        return;
    std::string token;
    while (is >> token && token != "</toggle>")
    {
        if (token == "<toggle_item>")
        {
            item::read(is);
            expect_closing_tag(is, "</toggle_item>", source_file);
        }
        else if (token == "<value>")
        {
            is >> value_;
            expect_closing_tag(is, "</value>", source_file);
        }
        else if (token == "<action_on_mouse_down>")
        {
            is >> action_on_mouse_down_;
            expect_closing_tag(is, "</action_on_mouse_down>", source_file);
        }
        else if (token == "<editable>")
        {
            is >> editable_;
            expect_closing_tag(is, "</editable>", source_file);
        }
    }
    report_assertion(token == "</toggle>", "token == \"</toggle>\"", source_file, __LINE__);
}

} // namespace krel::kglui
