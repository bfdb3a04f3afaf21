#include "krel/media/fx/countdown_fx.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/log_stream.h"
#include "krel/media/fx/fx_numbers.h"
#include "krel/xml_token_reader.h"

#include <GL/glew.h>
#include <cmath>
#include <istream>
#include <ostream>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/countdown_fx";

std::string two_digits(int64_t value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// Milliseconds since the start of the Julian day count.
int64_t to_milliseconds(const timing::date_time& d)
{
    const int64_t day = int64_t(std::floor(timing::date_time(d.year_, d.month_, d.day_).get_day_number()));
    return day * 86'400'000 + ((int64_t(d.hour_) * 60 + d.minute_) * 60 + d.second_) * 1000 + d.milliseconds_;
}

// A scale that divides the output size: at least 0.1, and 1 when it is no
// finite number (the file does not hold the panel's range).
float usable_scale(float scale)
{
    if (!std::isfinite(scale))
        return 1.0f;
    return std::max(scale, 0.1f);
}

} // namespace

countdown_fx::countdown_fx() : light_fx("Countdown", "countdown_fx", 1), current_time_(timing::date_time::now)
{
    target_.date_separator_ = "-";
    fx_parameter date("Date", id_date, fx_parameter_kind::text, 0.0, 0.0, 1.0, 0.0, std::string());
    date.text_value = "0000-00-00";
    parameters_.push_back(date);
    fx_parameter time("Time", id_time, fx_parameter_kind::text, 0.0, 0.0, 1.0, 0.0, std::string());
    time.text_value = "00:00:00";
    parameters_.push_back(time);
    const auto number = [&](const char* name, int32_t id, double value, double min, double max)
    { parameters_.emplace_back(name, id, fx_parameter_kind::number, value, min, max, value, std::string()); };
    number("Text Pos X", id_text_pos_x, pos_x_, -50, 50);
    number("Text Pos Y", id_text_pos_y, pos_y_, -50, 50);
    number("Scale X", id_scale_x, scale_x_, 0.1, 10);
    number("Scale Y", id_scale_y, scale_y_, 0.1, 10);
    number("Time Font Size", id_time_font_size, time_font_size_, 5, 100);
    number("Title Font Size", id_title_font_size, title_font_size_, 5, 100);
    number("Text Red", id_text_red, color_text_r_, 0, 100);
    number("Text Green", id_text_green, color_text_g_, 0, 100);
    number("Text Blue", id_text_blue, color_text_b_, 0, 100);
    number("BG Red", id_bg_red, color_bg_r_, 0, 100);
    number("BG Green", id_bg_green, color_bg_g_, 0, 100);
    number("BG Blue", id_bg_blue, color_bg_b_, 0, 100);
    number("Days Offset X", id_days_offset, days_offset_, 0, 100);
    number("Time Offset X", id_time_offset, time_offset_, 0, 100);
    number("Title Leading", id_title_leading, title_leading_, 0, 100);
}

void countdown_fx::parse_date(const std::string& text, timing::date_time& date)
{
    size_t dash = text.find('-');
    if (dash == std::string::npos)
        return;
    const int64_t year = leading_integer(text.substr(0, dash));
    if (year < 2012 || year > 2499)
        return;
    date.year_ = int16_t(year);
    std::string rest = text.substr(dash + 1);
    dash = rest.find('-');
    if (dash == std::string::npos)
        return;
    const int64_t month = leading_integer(rest.substr(0, dash));
    if (month < 1 || month > 12)
        return;
    date.month_ = int16_t(month);
    rest = rest.substr(dash + 1);
    const int64_t day = leading_integer(rest.substr(0, rest.find(' ')));
    if (day >= 1 && day <= 31)
        date.day_ = int16_t(day);
}

void countdown_fx::parse_time(const std::string& text, timing::date_time& date)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return;
    // Negative parts are refused like too large ones.
    const int64_t hour = leading_integer(text.substr(0, colon));
    if (hour < 0 || hour >= 24)
        return;
    date.hour_ = int16_t(hour);
    std::string rest = text.substr(colon + 1);
    colon = rest.find(':');
    if (colon == std::string::npos)
        return;
    const int64_t minute = leading_integer(rest.substr(0, colon));
    if (minute < 0 || minute >= 60)
        return;
    date.minute_ = int16_t(minute);
    rest = rest.substr(colon + 1);
    const int64_t second = leading_integer(rest.substr(0, rest.find(' ')));
    if (second >= 0 && second < 60)
        date.second_ = int16_t(second);
}

void countdown_fx::apply_parameters()
{
    parse_date(get_parameter(id_date).text_value, target_);
    parse_time(get_parameter(id_time).text_value, target_);
    scale_x_ = float(get_parameter(id_scale_x).value);
    scale_y_ = float(get_parameter(id_scale_y).value);
    pos_x_ = float(get_parameter(id_text_pos_x).value);
    pos_y_ = float(get_parameter(id_text_pos_y).value);
    time_font_size_ = integer_part(get_parameter(id_time_font_size).value);
    title_font_size_ = integer_part(get_parameter(id_title_font_size).value);
    color_text_r_ = integer_part(get_parameter(id_text_red).value);
    color_text_g_ = integer_part(get_parameter(id_text_green).value);
    color_text_b_ = integer_part(get_parameter(id_text_blue).value);
    color_bg_r_ = integer_part(get_parameter(id_bg_red).value);
    color_bg_g_ = integer_part(get_parameter(id_bg_green).value);
    color_bg_b_ = integer_part(get_parameter(id_bg_blue).value);
    days_offset_ = integer_part(get_parameter(id_days_offset).value);
    time_offset_ = integer_part(get_parameter(id_time_offset).value);
    title_leading_ = integer_part(get_parameter(id_title_leading).value);
}

void countdown_fx::publish_members()
{
    set_text(id_date, target_.get_date_string(), false);
    set_text(id_time, target_.get_time_string(), false);
    set_value(id_text_pos_x, pos_x_, false);
    set_value(id_text_pos_y, pos_y_, false);
    set_value(id_scale_x, scale_x_, false);
    set_value(id_scale_y, scale_y_, false);
    set_value(id_time_font_size, time_font_size_, false);
    set_value(id_title_font_size, title_font_size_, false);
    set_value(id_text_red, color_text_r_, false);
    set_value(id_text_green, color_text_g_, false);
    set_value(id_text_blue, color_text_b_, false);
    set_value(id_bg_red, color_bg_r_, false);
    set_value(id_bg_green, color_bg_g_, false);
    set_value(id_bg_blue, color_bg_b_, false);
    set_value(id_days_offset, days_offset_, false);
    set_value(id_time_offset, time_offset_, false);
    set_value(id_title_leading, title_leading_, false);
}

bool countdown_fx::is_finished() const
{
    return to_milliseconds(current_time_) >= to_milliseconds(target_);
}

countdown_fx::remaining_texts countdown_fx::get_remaining_texts() const
{
    const int64_t remaining_ms =
        to_milliseconds(target_) - (to_milliseconds(current_time_) - current_time_.milliseconds_);
    const int64_t remaining = std::max<int64_t>(remaining_ms, 0) / 1000;
    const int64_t days = remaining / 86'400;
    const int64_t hours = remaining / 3'600 % 24;
    const int64_t minutes = remaining / 60 % 60;
    const int64_t seconds = remaining % 60;
    return {two_digits(days), two_digits(hours), two_digits(minutes), two_digits(seconds)};
}

void countdown_fx::process(int32_t width, int32_t height)
{
    if (input_textures_.empty() || !input_textures_[0].is_valid())
        return;
    if (is_finished())
    {
        input_textures_[0].draw(0.0f, 0.0f, 1.0f, 1.0f, true, false, false);
        return;
    }
    const remaining_texts texts = get_remaining_texts();
    font_manager* fonts = font_manager::instance();
    font_description font;
    font.name = fonts->default_font_name_;
    font.size = fonts->default_font_size_;
    font.scale = 1.0f;
    const int32_t w_d = fonts->get_text_width(texts.days, font);
    const int32_t w_h = fonts->get_text_width(texts.hours, font);
    const int32_t w_m = fonts->get_text_width(texts.minutes, font);
    const int32_t w_s = fonts->get_text_width(texts.seconds, font);
    const int32_t w_c = fonts->get_text_width(":", font);
    const int32_t u_d = fonts->get_text_width("jours", font);
    const int32_t u_h = fonts->get_text_width("heures", font);
    const int32_t u_m = fonts->get_text_width("minutes", font);
    const int32_t u_s = fonts->get_text_width("secondes", font);
    const int32_t line = fonts->get_line_height(font);

    const int32_t card_width = int32_t(std::trunc(double(width) / double(usable_scale(scale_x_))));
    const int32_t card_height = int32_t(std::trunc(double(height) / double(usable_scale(scale_y_))));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(card_width), double(card_height), 0.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gfx->set_color(float(color_bg_r_) / 100.0f, float(color_bg_g_) / 100.0f, float(color_bg_b_) / 100.0f,
                   1.0f);
    gfx->draw_filled_rect(0.0f, 0.0f, float(card_width), float(card_height));
    gfx->set_color(float(color_text_r_) / 100.0f, float(color_text_g_) / 100.0f,
                   float(color_text_b_) / 100.0f, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);

    const int64_t total =
        int64_t(days_offset_) + 4 * int64_t(time_offset_) + 2 * int64_t(w_c) + w_d + w_h + w_m + w_s;
    const int64_t x0 =
        int64_t(std::trunc(double(pos_x_) / 100.0 * width + double(width / 2) - double(total / 2)));
    const int64_t y_num =
        int64_t(std::trunc(double(height / 2) - double(pos_y_) / 100.0 * height + double(line / 2)));
    const int64_t y_title = y_num - title_leading_ - line - line;
    const auto draw = [&](const std::string& text, int64_t x, int64_t y)
    {
        if (draw_text_)
            draw_text_(text, float(x), float(y), font, 6);
    };
    draw(texts.days, x0, y_num);
    draw("jours", x0 + (w_d - u_d) / 2, y_title);
    const int64_t x1 = x0 + w_d + days_offset_;
    draw(texts.hours, x1, y_num);
    draw("heures", x1 + (w_h - u_h) / 2, y_title);
    draw(":", x1 + w_h + time_offset_, y_num);
    const int64_t x2 = x1 + w_h + 2 * int64_t(time_offset_) + w_c;
    draw(texts.minutes, x2, y_num);
    draw("minutes", x2 + (w_m - u_m) / 2, y_title);
    draw(":", x2 + w_m + time_offset_, y_num);
    const int64_t x3 = x2 + w_m + 2 * int64_t(time_offset_) + w_c;
    draw(texts.seconds, x3, y_num);
    draw("secondes", x3 + (w_s - u_s) / 2, y_title);

    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void countdown_fx::write(std::ostream& os) const
{
    os << '<' << type_name_ << ">\n";
    os << "<date>\n" << target_.get_date_string() << "\n</date>\n";
    os << "<time>\n" << target_.get_time_string() << "\n</time>\n";
    const auto item = [&](const char* tag, const auto& value)
    { os << '<' << tag << "> " << value << " </" << tag << "> "; };
    item("pos_x", pos_x_);
    item("pos_y", pos_y_);
    item("scale_x", scale_x_);
    item("scale_y", scale_y_);
    item("time_font_size", time_font_size_);
    item("title_font_size", title_font_size_);
    item("color_text_r", color_text_r_);
    item("color_text_g", color_text_g_);
    item("color_text_b", color_text_b_);
    item("color_bg_r", color_bg_r_);
    item("color_bg_g", color_bg_g_);
    item("color_bg_b", color_bg_b_);
    item("days_offset", days_offset_);
    item("time_offset", time_offset_);
    item("title_leading", title_leading_);
    os << "\n</" << type_name_ << ">\n";
}

void countdown_fx::read(std::istream& is)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<" + type_name_ + ">"))
        return;
    const std::string end_tag = "</" + type_name_ + ">";
    struct float_item
    {
        const char* tag;
        float* member;
    };
    const float_item floats[] = {
        {"pos_x", &pos_x_}, {"pos_y", &pos_y_}, {"scale_x", &scale_x_}, {"scale_y", &scale_y_}};
    struct int_item
    {
        const char* tag;
        int32_t* member;
    };
    const int_item ints[] = {{"time_font_size", &time_font_size_}, {"title_font_size", &title_font_size_},
                             {"color_text_r", &color_text_r_},     {"color_text_g", &color_text_g_},
                             {"color_text_b", &color_text_b_},     {"color_bg_r", &color_bg_r_},
                             {"color_bg_g", &color_bg_g_},         {"color_bg_b", &color_bg_b_},
                             {"days_offset", &days_offset_},       {"time_offset", &time_offset_},
                             {"title_leading", &title_leading_}};
    while (reader.inside(end_tag))
    {
        if (!reader.next())
            break;
        const std::string token = reader.token();
        if (token == "<date>" || token == "<time>")
        {
            reader.next();
            if (token == "<date>")
                parse_date(reader.token(), target_);
            else
                parse_time(reader.token(), target_);
            reader.expect(token == "<date>" ? "</date>" : "</time>");
            continue;
        }
        bool known = false;
        for (const float_item& item : floats)
            if (token == std::string("<") + item.tag + ">")
            {
                reader.next();
                double value = 0.0;
                if (parse_finite_number(reader.token(), value))
                    *item.member = float(value);
                reader.expect(std::string("</") + item.tag + ">");
                known = true;
            }
        for (const int_item& item : ints)
            if (!known && token == std::string("<") + item.tag + ">")
            {
                reader.next();
                double value = 0.0;
                if (parse_finite_number(reader.token(), value))
                    *item.member = integer_part(value);
                reader.expect(std::string("</") + item.tag + ">");
                known = true;
            }
    }
    reader.check(end_tag);
    publish_members();
}

} // namespace krel::media::fx
