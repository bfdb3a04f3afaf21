#include "krel/video/safety_bars_impl.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/framebuffer_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"

#include <GL/glew.h>
#include <charconv>
#include <istream>
#include <ostream>

namespace krel::video
{

namespace
{

// A whole token as a decimal integer.
bool parse_key(const std::string& token, int32_t& key)
{
    const char* end = token.data() + token.size();
    const auto [last, error] = std::from_chars(token.data(), end, key);
    return error == std::errc() && last == end;
}

} // namespace

safety_bars::safety_bars() : framebuffer_(std::make_unique<gl::framebuffer>(0, true))
{
    elements_[circle] = {{0.0, 0.0, 1.0, 1.0}, true, "Circle"};
    elements_[ellipse] = {{1.0, 0.0, 1.0, 1.0}, true, "Ellipse"};
    elements_[title_safe] = {{0.0, 0.0, 0.0, 1.0}, true, "Title Safe"};
    elements_[middle_cross] = {{1.0, 0.0, 0.0, 1.0}, true, "Middle Cross"};
    elements_[border] = {{0.0, 1.0, 1.0, 1.0}, true, "Border"};
    elements_[thirds] = {{0.0, 1.0, 0.0, 1.0}, true, "Thirds"};
    elements_[background] = {{1.0, 1.0, 1.0, 1.0}, false, "Background"};
}

safety_bars::~safety_bars() = default;

gl::texture_rectangle safety_bars::render(const gl::texture& target, std::string text)
{
    gl::texture_rectangle result(false);
    result = target;
    if (!enabled_ || !target.is_valid() || target.get_width() <= 0 || target.get_height() <= 0)
        return result;
    monitoring::profiler_scope scope("Safety Bars GE");

    const int32_t width = target.get_width();
    const int32_t height = target.get_height();
    const double w = width;
    const double h = height;
    gl::GFX* gfx = gl::GFX::instance();
    // Pixels from the top-left corner, y growing downwards.
    gfx->push_ortho(0.0, w, h, 0.0, -1.0, 1.0);
    framebuffer_->bind();
    framebuffer_->attach_texture(target, 0, 0);
    framebuffer_->push_viewport(0, 0, width, height);

    const double t = line_thickness_;
    const gl::GFX::vector2f centre(float(0.5 * w), float(0.5 * h));
    auto rect = [&](double x, double y, double rect_width, double rect_height)
    { gfx->draw_filled_rect(float(x), float(y), float(rect_width), float(rect_height)); };
    // Only the marks are drawn; other keys are kept for the file alone.
    auto shown = [&](int32_t key)
    {
        const safety_bar_element& element = elements_[key];
        if (element.enabled)
            gfx->set_color_rgba(element.color);
        return element.enabled;
    };
    if (shown(background))
        rect(0.0, 0.0, w, h);
    if (shown(circle))
        gfx->draw_ellipse_ring(float(0.5 * h), float(0.5 * h), float(t), 200, centre);
    if (shown(ellipse))
        gfx->draw_ellipse_ring(float(0.5 * w), float(0.5 * h), float(t), 200, centre);
    if (shown(title_safe))
    {
        for (const double f : {0.05, 0.1, 0.9, 0.95})
            rect(f * w - 0.5 * t, 0.0, t, h);
        for (const double f : {0.05, 0.1, 0.9, 0.95})
            rect(0.0, f * h - 0.5 * t, w, t);
    }
    if (shown(middle_cross))
    {
        rect(0.0, 0.5 * h - 0.5 * t, w, t);
        rect(0.5 * w - 0.5 * t, 0.0, t, h);
    }
    if (shown(thirds))
    {
        rect(w / 3.0 - 0.5 * t, 0.0, t, h);
        rect(2.0 * w / 3.0 - 0.5 * t, 0.0, t, h);
    }
    if (shown(border))
    {
        rect(0.0, 0.0, t, h);
        rect(0.0, h - t, w, t);
        rect(w - t, 0.0, t, h);
        rect(0.0, 0.0, w, t);
    }
    if (display_ident_)
    {
        // The inverse of the background colour, whether the fill is drawn or not.
        const auto& fill = elements_[background].color;
        gfx->set_color(float(1.0 - fill[0]), float(1.0 - fill[1]), float(1.0 - fill[2]), 1.0f);
        font_description font;
        font.name = "Flavin_Bold.otf";
        font.size = 72;
        font.scale = 1.0f;
        font.distance_field = false;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        font_manager::instance()->draw_text(text, float(0.5 * w), float(h / 3.0), font, 4);
        glDisable(GL_BLEND);
    }

    framebuffer_->pop_viewport();
    framebuffer_->unbind();
    gfx->pop_modelview();
    gfx->pop_projection();
    return result;
}

std::ostream& safety_bars::write(std::ostream& os) const
{
    os << "<safety_bars>\n"
       << "<enabled>\n"
       << (enabled_ ? 1 : 0) << "\n</enabled>\n"
       << "<elements>\n";
    for (const auto& [key, element] : elements_)
        os << key << " " << (element.enabled ? 1 : 0) << " " << element.color[0] << " " << element.color[1]
           << " " << element.color[2] << "\n";
    os << "\n</elements>\n"
       << "<display_ident>\n"
       << (display_ident_ ? 1 : 0) << "\n</display_ident>\n"
       << "<line_thickness>\n"
       << line_thickness_ << "\n</line_thickness>\n"
       << "</safety_bars>\n";
    return os;
}

void safety_bars::read(std::istream& is)
{
    if (!is)
        return;
    const std::streampos position = is.tellg();
    std::string token;
    if (!(is >> token) || token != "<safety_bars>")
    {
        is.clear();
        if (position != std::streampos(std::streamoff(-1)))
            is.seekg(position);
        return;
    }
    while (is >> token && token != "</safety_bars>")
    {
        if (token == "<enabled>")
        {
            bool value = false;
            if (is >> value)
                enabled_ = value;
            is >> token;
            KREL_ASSERT(token == "</enabled>");
        }
        else if (token == "<elements>")
            read_elements(is, token);
        else if (token == "<display_ident>")
        {
            bool value = false;
            if (is >> value)
                display_ident_ = value;
            is >> token;
            KREL_ASSERT(token == "</display_ident>");
        }
        else if (token == "<line_thickness>")
        {
            float value = 0.0f;
            if (is >> value)
                line_thickness_ = value;
            is >> token;
            KREL_ASSERT(token == "</line_thickness>");
        }
    }
    KREL_ASSERT(token == "</safety_bars>");
}

void safety_bars::read_elements(std::istream& is, std::string& token)
{
    // One line per element: key, enabled, red, green, blue. The list ends at
    // "</elements>" or where the stream ends or fails.
    while (true)
    {
        if (!(is >> token))
        {
            log_stream::warning() << "safety_bars::read : the element list ends before \"</elements>\"; the "
                                     "elements read so far are kept.";
            break;
        }
        if (token == "</elements>")
            break;
        int32_t key = 0;
        if (!parse_key(token, key))
        {
            log_stream::warning() << "safety_bars::read : the element key \"" << token
                                  << "\" is not a number; its line is skipped.";
            std::string rest;
            std::getline(is, rest);
            continue;
        }
        safety_bar_element& element = elements_[key];
        bool enabled = false;
        if (is >> enabled)
            element.enabled = enabled;
        for (size_t channel = 0; channel < 3 && is; ++channel)
        {
            double value = 0.0;
            if (is >> value)
                element.color[channel] = value;
        }
        if (!is)
        {
            log_stream::warning() << "safety_bars::read : the element " << key
                                  << " is cut off; the elements read so far are kept.";
            break;
        }
    }
    KREL_ASSERT(token == "</elements>");
}

void safety_bars::on_event(const kglui::event& e)
{
    const int32_t d = e.id - base_id_;
    if (d == 1)
        enabled_ = e.b;
    else if (d >= 2 && d <= 8)
    {
        // The colour buttons open the toolkit's shared colour picker on the
        // element's colour, answering with event base + 17; the picker comes
        // with the toolkit's editors.
    }
    else if (d >= 9 && d <= 15)
        elements_[d - 9].enabled = e.b;
    else if (d == 16)
        line_thickness_ = float(e.d);
    else if (d == 17)
    {
        // The picker's answer names the element by its key; only the marks
        // take colours.
        int32_t key = 0;
        if (parse_key(e.s_id, key) && key >= 0 && key < element_count)
            elements_[key].color = {e.ad, e.bd, e.cd, 1.0};
    }
    else if (d == 18)
        display_ident_ = e.b;
}

} // namespace krel::video
