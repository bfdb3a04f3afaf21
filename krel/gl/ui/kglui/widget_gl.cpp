#include "krel/gl/ui/kglui/widget_gl.h"

#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/kglui_drawing.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "krel/system/desktop_control.h"

#include <GL/glew.h>
#include <istream>
#include <ostream>

namespace krel::kglui
{

namespace
{
constexpr const char* source_file = "krel/gl/ui/kglui/widget_gl";
}

widget_gl::widget_gl(const std::string& name, int32_t id, bool visible, bool has_bar, bool fixed,
                     const vector2i& position)
    : container(name, id, visible, has_bar, fixed, position),
      picture_(std::make_unique<gl::texture_rectangle>(false)),
      framebuffer_(std::make_unique<gl::framebuffer>(0, false))
{
    margin_ = 0;
    update_size();
    update_bar_size();
    const vector2i bar = get_bar_size();
    if (has_bar_)
        min_size_ = {bar.x(), bar.y() + icon_size_.y()};
    else
        min_size_ = {0, icon_size_.y()};
    set_size(320, 240);
}

widget_gl::~widget_gl()
{
    framebuffer_.reset();
    picture_.reset();
}

int32_t widget_gl::get_type() const
{
    return item_type::widget_gl;
}

void widget_gl::read(std::istream& is)
{
    const std::streampos start = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<widget_gl>")
    {
        is.clear();
        is.seekg(start);
        return;
    }
    while (is >> token && token != "</widget_gl>")
    {
        if (token != "<container_widget>")
            continue;
        container::read(is);
        is >> token;
        report_assertion(token == "</container_widget>", "token == \"</container_widget>\"", source_file,
                         __LINE__);
    }
    report_assertion(token == "</widget_gl>", "token == \"</widget_gl>\"", source_file, __LINE__);
}

std::ostream& widget_gl::write(std::ostream& os) const
{
    os << "<widget_gl>\n";
    os << "<container_widget> ";
    container::write(os);
    os << " </container_widget> ";
    os << "</widget_gl>\n";
    return os;
}

bool widget_gl::on_mouse(const mouse_event& state)
{
    if (container::on_mouse(state))
        return true;
    if (state.button != 0)
        return false;
    if (state.type == 0)
    {
        send_container_event(1);
        return true;
    }
    if (state.type == 4)
    {
        send_container_event(5);
        return true;
    }
    return false;
}

void widget_gl::on_mouse_leave()
{
    hovered_ = false;
    system::cursor_manager* cursors = system::cursor_manager::instance();
    if (cursor_ != arrow_cursor)
        cursors->set_cursor(arrow_cursor);
    cursors->set_cursor(arrow_cursor);
}

void widget_gl::layout()
{
    update_bar_size();
    const int32_t bar_h = get_bar_size().y();
    content_size_ = {size_.x() - 2 * margin_, size_.y() - 2 * margin_ - bar_h};
    bar_size_.x() = size_.x();
}

void widget_gl::draw_items(const vector2i& position, double alpha)
{
    if (!picture_ || !picture_->is_valid())
        return;
    kglui_interface* root = kglui_interface::instance();
    root->use_texture(picture_.get());
    root->set_draw_color(0, float(alpha), 1.0f, ignore_global_brightness_);
    draw_texture_quad(*picture_, float(position.x() + margin_),
                      float(position.y() + get_bar_size().y() + margin_), float(content_size_.x()),
                      float(content_size_.y()), false, false);
}

void widget_gl::begin_render(bool flip, unsigned internal_format)
{
    const int32_t width = std::max(1, content_size_.x());
    const int32_t height = std::max(1, content_size_.y());
    picture_->ensure_size(width, height, internal_format);
    framebuffer_->bind();
    framebuffer_->attach_texture(*picture_, 0, 0);
    framebuffer_->attach_current();
    framebuffer_->push_viewport(0, 0, width, height);
    if (flip)
        gl::GFX::instance()->push_ortho(0.0, double(width), double(height), 0.0, -1.0, 1.0);
    else
        gl::GFX::instance()->push_ortho(0.0, double(width), 0.0, double(height), -1.0, 1.0);
    gl::GFX::instance()->clear();
}

void widget_gl::end_render()
{
    gl::GFX::instance()->pop_projection();
    gl::GFX::instance()->pop_modelview();
    framebuffer_->pop_viewport();
    framebuffer_->unbind();
}

} // namespace krel::kglui
