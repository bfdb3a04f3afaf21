#include "krel/media/fx/time_code_fx_impl.h"

#include "krel/font/font_manager_impl.h"
#include "krel/gl/gfx.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/media/fx/fx_numbers.h"
#include "krel/show/time_code_data.h"
#include "krel/timing/time.h"
#include "krel/xml_token_reader.h"
#include "krel/xml_utils.h"

#include <GL/glew.h>
#include <cmath>
#include <istream>
#include <mutex>
#include <ostream>
#include <set>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "krel/media/fx/time_code_fx_impl";

constexpr const char* source_help =
    "Select the time source.\n"
    "Clip : use the clip internal time.\n"
    "Freerun : use the freerun counter.\n"
    "Timeline : use the timeline time.\n"
    "Auto : use either Timeline or Freerun based on the freerun state (clip or "
    "global).";

// A size in pixels from the scale: a scale beyond any screen is limited so
// that the product stays a 32-bit number.
int32_t scaled(double base, double scale)
{
    return integer_part(std::fmin(base * scale, 1'000'000.0));
}

} // namespace

time_code_fx::time_code_fx() : light_fx("Time Code", "time_code_fx", 0)
{
    fx_parameter source("Source", id_source, fx_parameter_kind::choice, double(source_), -5.0, 4.0,
                        double(source_), source_help);
    set_source_choices(source);
    parameters_.push_back(source);
    parameters_.emplace_back("Background opacity", id_background_alpha, fx_parameter_kind::number,
                             background_alpha_, 0.0, 1.0, background_alpha_, "Text background opacity");
    parameters_.emplace_back("Text R", id_text_r, fx_parameter_kind::number, color_r_, 0.0, 1.0, color_r_,
                             std::string());
    parameters_.emplace_back("Text G", id_text_g, fx_parameter_kind::number, color_g_, 0.0, 1.0, color_g_,
                             std::string());
    parameters_.emplace_back("Text B", id_text_b, fx_parameter_kind::number, color_b_, 0.0, 1.0, color_b_,
                             std::string());
    fx_parameter position("Position", id_position, fx_parameter_kind::choice, double(pos_preset_), -1.0, 4.0,
                          double(pos_preset_), "Text position");
    add_choice(position, {"Bottom", 0});
    add_choice(position, {"Middle", 1});
    add_choice(position, {"Top", 2});
    add_choice(position, {"Custom", -1});
    parameters_.push_back(position);
    parameters_.emplace_back("X Offset", id_x_offset, fx_parameter_kind::number, pos_x_, 0.0, 1.0, pos_x_,
                             std::string());
    parameters_.emplace_back("Y Offset", id_y_offset, fx_parameter_kind::number, pos_y_, 0.0, 1.0, pos_y_,
                             std::string());
    parameters_.emplace_back("Scale", id_scale, fx_parameter_kind::number, scale_, 0.0, 20.0, scale_,
                             std::string());
    // A new time code sits where its Position says ("Bottom"), not in the
    // top-left corner.
    apply_preset();
    publish_members();
}

time_code_fx::~time_code_fx()
{
    time_code_token_.reset();
    time_code_data_.reset();
}

void time_code_fx::set_source_choices(fx_parameter& record)
{
    record.choices.clear();
    add_choice(record, {"No Source", source_none});
    add_choice(record, {"Clip", source_clip});
    add_choice(record, {"Freerun", source_freerun});
    add_choice(record, {"Timeline", source_timeline});
    add_choice(record, {"Auto", source_auto});
}

void time_code_fx::set_time_code_data(std::shared_ptr<show::type::time_code_data> data)
{
    time_code_data_ = std::move(data);
    choices_dirty_.store(true);
    signal_token token;
    if (time_code_data_)
        token = time_code_data_->changed.connect([this] { choices_dirty_.store(true); });
    time_code_token_ = std::move(token);
}

void time_code_fx::apply_preset()
{
    if (pos_preset_ == -1)
        return;
    pos_x_ = 0.5;
    pos_y_ = pos_preset_ == 0 ? 0.8333 : pos_preset_ == 1 ? 0.5 : 0.1667;
}

void time_code_fx::refresh_custom_panel(kglui::container*)
{
    if (!choices_dirty_.exchange(false))
        return;
    fx_parameter record = get_parameter(id_source);
    set_source_choices(record);
    if (time_code_data_)
    {
        std::lock_guard<std::recursive_mutex> lock(time_code_data_->get_mutex());
        for (const auto& [id, parameters] : time_code_data_->get_parameters())
            if (parameters)
                add_choice(record, {parameters->name, id});
    }
    set_parameter(id_source, record);
}

void time_code_fx::apply_parameters()
{
    source_ = integer_part(get_parameter(id_source).value);
    background_alpha_ = get_parameter(id_background_alpha).value;
    color_r_ = get_parameter(id_text_r).value;
    color_g_ = get_parameter(id_text_g).value;
    color_b_ = get_parameter(id_text_b).value;
    pos_preset_ = integer_part(get_parameter(id_position).value);
    pos_x_ = get_parameter(id_x_offset).value;
    pos_y_ = get_parameter(id_y_offset).value;
    scale_ = get_parameter(id_scale).value;
    apply_preset();
}

void time_code_fx::publish_members()
{
    set_value(id_source, source_, false);
    set_value(id_background_alpha, background_alpha_, false);
    set_value(id_text_r, color_r_, false);
    set_value(id_text_g, color_g_, false);
    set_value(id_text_b, color_b_, false);
    set_value(id_position, pos_preset_, false);
    set_value(id_x_offset, pos_x_, false);
    set_value(id_y_offset, pos_y_, false);
    set_value(id_scale, scale_, false);
}

bool time_code_fx::handle_event(kglui::event& event, std::vector<fx_parameter*>& changed)
{
    const int64_t relative = int64_t(event.id) - int64_t(base_id_);
    if (event.type == query_event_type)
        return light_fx::handle_event(event, changed);
    std::set<int64_t> reported{relative};
    const bool finite = std::isfinite(event.d);
    switch (relative)
    {
    case id_source:
        source_ = event.i;
        break;
    case id_background_alpha:
    case id_text_r:
    case id_text_g:
    case id_text_b:
    case id_scale:
        if (!finite)
            return false;
        (relative == id_background_alpha ? background_alpha_
         : relative == id_text_r         ? color_r_
         : relative == id_text_g         ? color_g_
         : relative == id_text_b         ? color_b_
                                         : scale_) = event.d;
        break;
    case id_position:
        pos_preset_ = event.i;
        apply_preset();
        reported.insert({id_x_offset, id_y_offset});
        break;
    case id_x_offset:
    case id_y_offset:
        if (!finite)
            return false;
        (relative == id_x_offset ? pos_x_ : pos_y_) = event.d;
        pos_preset_ = -1;
        reported.insert(id_position);
        break;
    default:
        return false;
    }
    publish_members();
    for (fx_parameter& parameter : parameters_)
        if (reported.count(parameter.id) != 0)
            changed.push_back(&parameter);
    return true;
}

std::string time_code_fx::get_time_code_text() const
{
    int64_t rate = timing::time::get_default_frame_rate();
    timing::time shown;
    switch (source_)
    {
    case source_auto:
        shown = times_.effective_time;
        break;
    case source_clip:
        shown = times_.clip_time;
        break;
    case source_freerun:
        shown = times_.layer_time;
        break;
    case source_timeline:
        shown = times_.timeline_time;
        break;
    default:
        if (source_ >= 0 && time_code_data_)
        {
            std::lock_guard<std::recursive_mutex> lock(time_code_data_->get_mutex());
            if (const show::type::time_code_parameters* parameters = time_code_data_->find_parameter(source_))
            {
                rate = parameters->fps;
                shown.set_frame_rate(rate);
                shown.set_timecode_number(parameters->timecode);
            }
        }
        break;
    }
    shown.set_frame_rate(rate);
    return shown.to_timecode_string(int32_t(rate));
}

void time_code_fx::process(int32_t width, int32_t height)
{
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t box_width = scaled(120.0, scale_);
    const int32_t font_size = scaled(20.0, scale_);
    font_description font;
    font.name = "flavin_bold.otf";
    font.size = font_size;
    font.scale = 1.0f;
    const int32_t x = integer_part(double(width) * pos_x_);
    const int32_t y = integer_part(double(height) * pos_y_);
    const std::string text = get_time_code_text();

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gfx->push_ortho(0.0, double(width), double(height), 0.0, -1.0, 1.0);
    gfx->set_color(0.0f, 0.0f, 0.0f, float(background_alpha_));
    gfx->draw_filled_rect(float(x - box_width / 2), float(y - font_size / 2), float(box_width),
                          float(font_size));
    gfx->set_color(float(color_r_), float(color_g_), float(color_b_), 1.0f);
    // A font of no size shows nothing.
    if (font_size > 0 && draw_text_)
        draw_text_(text, float(x), float(y), font, 4);
    gfx->pop_projection();
    gfx->pop_modelview();
    glDisable(GL_BLEND);
}

void time_code_fx::write(std::ostream& os) const
{
    os << xml_utils::get_open_tag(type_name_) << '\n';
    const auto element = [&](const char* name, const auto& value) {
        os << '<' << name << ">\n" << value << "\n</" << name << ">\n";
    };
    element("source", source_);
    element("background_alpha", background_alpha_);
    element("color_r", color_r_);
    element("color_g", color_g_);
    element("color_b", color_b_);
    element("pos_preset", pos_preset_);
    element("pos_x", pos_x_);
    element("pos_y", pos_y_);
    element("scale", scale_);
    os << xml_utils::get_close_tag(type_name_) << '\n';
}

void time_code_fx::read(std::istream& is)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open(xml_utils::get_open_tag(type_name_)))
        return;
    const std::string end_tag = xml_utils::get_close_tag(type_name_);
    struct double_item
    {
        const char* tag;
        double* member;
    };
    const double_item doubles[] = {{"background_alpha", &background_alpha_},
                                   {"color_r", &color_r_},
                                   {"color_g", &color_g_},
                                   {"color_b", &color_b_},
                                   {"pos_x", &pos_x_},
                                   {"pos_y", &pos_y_},
                                   {"scale", &scale_}};
    while (reader.inside(end_tag))
    {
        if (!reader.next())
            break;
        const std::string token = reader.token();
        const auto value_of = [&](const char* tag, double& value)
        {
            if (token != xml_utils::get_open_tag(tag))
                return false;
            reader.next();
            const bool read = parse_finite_number(reader.token(), value);
            reader.expect(xml_utils::get_close_tag(tag));
            return read;
        };
        double value = 0.0;
        if (value_of("source", value))
            source_ = integer_part(value);
        else if (value_of("pos_preset", value))
            pos_preset_ = integer_part(value);
        else
            for (const double_item& item : doubles)
                if (value_of(item.tag, value))
                {
                    *item.member = value;
                    break;
                }
    }
    reader.check(end_tag);
    publish_members();
}

} // namespace krel::media::fx
