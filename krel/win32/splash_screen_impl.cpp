#include "krel/win32/splash_screen_impl.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/win32/gl_window_win32_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/picture.h"
#include "krel/timing/clock.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <thread>

namespace krel::win32
{
namespace
{
const char* const source_name = "krel/win32/splash_screen_impl";
std::atomic<int32_t> instance_count{0};

font_description field_font(const std::string& face, int32_t height, int32_t style)
{
    font_description font;
    // Bold faces have their own files.
    font.name = (style & 1) != 0 ? face + " Bold" : face;
    font.size = height;
    return font;
}
} // namespace

splash_screen::splash_screen()
{
    clock_ms_ = [] { return timing::get_time_ms(); };
    if (instance_count.fetch_add(1) != 0)
    {
        report_assertion(false, "false", source_name, __LINE__, "Cannot have 2 instances of splash_screen.");
        return;
    }
    primary_ = true;
}

splash_screen::~splash_screen()
{
    if (window_ && window_->get_context()->make_current())
        background_.reset();
    background_.reset();
    window_.reset();
    if (instance_count.fetch_sub(1) != 1)
        report_assertion(false, "false", source_name, __LINE__, "Cannot have 2 instances of splash_screen.");
}

bool splash_screen::set_background(const std::string& path)
{
    picture_rgba8 picture;
    if (!picture_io::load_png(path, picture, false) || picture.get_width() <= 0)
    {
        report_assertion(false, "image", source_name, __LINE__, "Failed to load the splash picture " + path);
        return false;
    }
    background_width_ = picture.get_width();
    background_height_ = picture.get_height();
    background_pixels_.assign(picture.get_data(), picture.get_data() + size_t(background_width_) *
                                                                           size_t(background_height_) * 4);
    background_.reset();
    return true;
}

void splash_screen::add_text_field(const std::string& name, const std::array<float, 4>& color,
                                   const std::string& face, int32_t font_height, int32_t x, int32_t y,
                                   int32_t width, int32_t height, int32_t horizontal_alignment,
                                   int32_t vertical_alignment, bool word_wrap, int32_t style)
{
    text_field field;
    field.name = name;
    field.face = face;
    field.font_height = font_height;
    field.color = color;
    field.x = x;
    field.y = y;
    field.width = width;
    field.height = height;
    field.horizontal = horizontal_alignment;
    field.vertical = vertical_alignment;
    field.word_wrap = word_wrap;
    field.style = style;
    text_fields_.push_back(field);
}

const splash_screen::text_field* splash_screen::find(const std::string& name) const
{
    for (const auto& field : text_fields_)
        if (field.name == name)
            return &field;
    return nullptr;
}

std::string splash_screen::get_text(const std::string& name) const
{
    const text_field* field = find(name);
    return field != nullptr ? field->text : std::string();
}

void splash_screen::set_text(const std::string& name, const std::string& text)
{
    for (auto& field : text_fields_)
    {
        if (field.name != name)
            continue;
        field.text = text;
        log_stream::info() << "Splash : " << text;
        redraw();
        SDL_PumpEvents();
        return;
    }
}

std::vector<std::string> splash_screen::layout_text(const std::string& name) const
{
    std::vector<std::string> lines;
    const text_field* field = find(name);
    if (field == nullptr || field->text.empty())
        return lines;
    font_manager* fonts = font_manager::instance();
    const font_description font = field_font(field->face, field->font_height, field->style);
    if (!field->word_wrap)
    {
        std::string out;
        int32_t out_width = 0;
        fonts->elide_text(field->text, field->width, font, out, out_width, "...");
        lines.push_back(out);
        return lines;
    }
    // Explicit line breaks first, then words as long as they fit.
    size_t start = 0;
    while (start <= field->text.size())
    {
        const size_t end = field->text.find('\n', start);
        const std::string paragraph =
            field->text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        size_t position = 0;
        while (position < paragraph.size())
        {
            size_t next = paragraph.find(' ', position);
            if (next == std::string::npos)
                next = paragraph.size();
            const std::string word = paragraph.substr(position, next - position);
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && fonts->get_text_width(candidate, font) > field->width)
            {
                lines.push_back(line);
                line = word;
            }
            else
                line = candidate;
            position = next + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void splash_screen::redraw()
{
    if (!window_ || !window_->get_context()->make_current())
        return;
    const int32_t width = std::max(background_width_, 1);
    const int32_t height = std::max(background_height_, 1);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    if (!background_pixels_.empty())
    {
        if (!background_)
        {
            background_ = std::make_unique<gl::texture_rectangle>(true);
            background_->put_data(background_width_, background_height_, background_pixels_.data(), GL_RGBA,
                                  GL_RGBA8, GL_UNSIGNED_BYTE, false);
        }
        glColor4f(1, 1, 1, 1);
        background_->draw(0, 0, float(width), float(height), false, false, false);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    font_manager* fonts = font_manager::instance();
    for (const auto& field : text_fields_)
    {
        if (field.text.empty())
            continue;
        const font_description font = field_font(field.face, field.font_height, field.style);
        const std::vector<std::string> lines = layout_text(field.name);
        const int32_t line_height = std::max(fonts->get_line_height(font), 1);
        const int32_t block = line_height * int32_t(lines.size());
        int32_t y = field.y;
        if (field.vertical == 0)
            y = field.y + field.height - block;
        else if (field.vertical == 1)
            y = field.y + (field.height - block) / 2;
        glColor4f(field.color[0], field.color[1], field.color[2], field.color[3]);
        for (const auto& line : lines)
        {
            const int32_t line_width = fonts->get_text_width(line, font);
            int32_t x = field.x;
            if (field.horizontal == 1)
                x = field.x + (field.width - line_width) / 2;
            else if (field.horizontal == 2)
                x = field.x + field.width - line_width;
            fonts->draw_text(line, float(x), float(y), font, 0);
            if ((field.style & 4) != 0)
                glRecti(x, y + line_height - 2, x + line_width, y + line_height - 1);
            if ((field.style & 8) != 0)
                glRecti(x, y + line_height / 2, x + line_width, y + line_height / 2 + 1);
            y += line_height;
        }
    }
    // The fade: no per-pixel alpha without a compositor, so it darkens.
    glColor4f(0, 0, 0, 1.0f - float(alpha_) / 255.0f);
    glRecti(0, 0, width, height);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    window_->get_context()->swap_buffers();
}

void splash_screen::fade_to(uint8_t target)
{
    const int64_t start = clock_ms_();
    const uint8_t from = alpha_;
    while (alpha_ != target)
    {
        const int64_t elapsed = std::max<int64_t>(clock_ms_() - start, 0);
        const int64_t step = elapsed * 255 / fade_duration_ms;
        alpha_ = target > from ? uint8_t(std::min<int64_t>(from + step, target))
                               : uint8_t(std::max<int64_t>(int64_t(from) - step, target));
        redraw();
        SDL_PumpEvents();
        std::this_thread::yield();
    }
}

void splash_screen::show()
{
    if (!primary_)
        return;
    if (!window_)
    {
        SDL_Rect display{0, 0, 1920, 1080};
        SDL_GetDisplayBounds(0, &display);
        const int32_t width = std::max(background_width_, 1);
        const int32_t height = std::max(background_height_, 1);
        window_ = std::make_unique<gl::gl_window>("", display.x + (display.w - width) / 2,
                                                  display.y + (display.h - height) / 2, width, height,
                                                  SDL_WINDOW_BORDERLESS, true);
        if (!window_->has_window())
        {
            report_assertion(false, "false", source_name, __LINE__, "Failed to create splash_screen window.");
            window_.reset();
            return;
        }
        window_->init_context(false, 0, true);
    }
    fade_to(255);
}

void splash_screen::hide()
{
    if (!window_)
        return;
    fade_to(0);
}
} // namespace krel::win32
