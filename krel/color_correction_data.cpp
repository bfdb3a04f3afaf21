#include "krel/color_correction_data.h"

#include "krel/xml_token_reader.h"

#include <array>
#include <istream>
#include <ostream>
#include <string_view>

namespace krel
{

namespace
{

constexpr const char* source_file = "krel/color_correction_interface_impl";

struct real_field
{
    std::string_view tag;
    double color_correction_data::*member;
};

// The real-number fields in the order they are written; the groups between
// them are written around this table.
constexpr std::array<real_field, 17> real_fields_before_flags = {{
    {"shadows_hue", &color_correction_data::shadows_hue},
    {"shadows_gain", &color_correction_data::shadows_gain},
    {"midtones_hue", &color_correction_data::midtones_hue},
    {"midtones_gain", &color_correction_data::midtones_gain},
    {"highlights_hue", &color_correction_data::highlights_hue},
    {"highlights_gain", &color_correction_data::highlights_gain},
    {"hue", &color_correction_data::hue},
    {"saturation", &color_correction_data::saturation},
    {"lightness", &color_correction_data::lightness},
    {"brightness", &color_correction_data::brightness},
    {"contrast", &color_correction_data::contrast},
    {"gamma_r", &color_correction_data::gamma_r},
    {"gamma_g", &color_correction_data::gamma_g},
    {"gamma_b", &color_correction_data::gamma_b},
    {"gain_r", &color_correction_data::gain_r},
    {"gain_g", &color_correction_data::gain_g},
    {"gain_b", &color_correction_data::gain_b},
}};

constexpr std::array<real_field, 4> level_fields = {{
    {"output_black_level", &color_correction_data::output_black_level},
    {"output_white_level", &color_correction_data::output_white_level},
    {"input_black_level", &color_correction_data::input_black_level},
    {"input_white_level", &color_correction_data::input_white_level},
}};

struct flag_field
{
    std::string_view tag;
    bool color_correction_data::*member;
};

constexpr std::array<flag_field, 3> flag_fields = {{
    {"invert_r", &color_correction_data::invert_r},
    {"invert_g", &color_correction_data::invert_g},
    {"invert_b", &color_correction_data::invert_b},
}};

template <typename T> void write_value(std::ostream& os, std::string_view tag, const T& value)
{
    os << "\n<" << tag << ">\n" << value << "\n</" << tag << '>';
}

std::string open_of(std::string_view tag)
{
    return "<" + std::string(tag) + ">";
}

std::string close_of(std::string_view tag)
{
    return "</" + std::string(tag) + ">";
}

} // namespace

void color_correction_data::reset()
{
    color_correction_data defaults;
    defaults.name = name;
    defaults.target = target;
    defaults.id = id;
    *this = defaults;
}

std::ostream& operator<<(std::ostream& os, const color_correction_data& record)
{
    // Numbers in the stream's default form, whatever the caller set before.
    const std::streamsize precision = os.precision(6);
    const std::ios::fmtflags flags = os.flags();
    os.unsetf(std::ios::floatfield);

    os << "<ccd>\n";
    write_value(os, "id", record.id);
    write_value(os, "name", single_line(record.name));
    write_value(os, "target", record.target);
    for (const real_field& field : real_fields_before_flags)
        write_value(os, field.tag, record.*field.member);
    for (const flag_field& field : flag_fields)
        write_value(os, field.tag, record.*field.member ? 1 : 0);
    for (const real_field& field : level_fields)
        write_value(os, field.tag, record.*field.member);
    os << "\n<curve>\n";
    show::write_curves_element(os, record.curve);
    os << "\n</curve>";
    os << "\n</ccd>";

    os.flags(flags);
    os.precision(precision);
    return os;
}

std::istream& operator>>(std::istream& is, color_correction_data& record)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<ccd>"))
        return is;
    int32_t id = -1;
    while (reader.inside("</ccd>"))
    {
        reader.next();
        const std::string& token = reader.token();
        if (token == "<id>")
        {
            reader.read_element(id, "</id>");
            continue;
        }
        if (token == "<name>")
        {
            reader.read_line_element(record.name, "</name>");
            continue;
        }
        if (token == "<target>")
        {
            reader.read_element(record.target, "</target>");
            continue;
        }
        if (token == "<curve>")
        {
            show::read_curves_element(is, record.curve, "<ccc>", "</ccc>", source_file);
            reader.expect("</curve>");
            continue;
        }
        bool handled = false;
        for (const real_field& field : real_fields_before_flags)
            if (!handled && token == open_of(field.tag))
            {
                reader.read_element(record.*field.member, close_of(field.tag));
                handled = true;
            }
        for (const real_field& field : level_fields)
            if (!handled && token == open_of(field.tag))
            {
                reader.read_element(record.*field.member, close_of(field.tag));
                handled = true;
            }
        for (const flag_field& field : flag_fields)
            if (!handled && token == open_of(field.tag))
            {
                bool value = false;
                if (reader.read_flag(value))
                    record.*field.member = value;
                reader.expect(close_of(field.tag));
                handled = true;
            }
    }
    reader.check("</ccd>");
    record.id = id;
    record.curve.normalize();
    return is;
}

} // namespace krel

namespace krel
{

bool color_correction_data::is_modified() const
{
    // `!=` is true for NaN, so a value that is no number counts as changed.
    for (const double value : {shadows_hue, shadows_gain, midtones_hue, midtones_gain, highlights_hue,
                               highlights_gain, hue, lightness, brightness, contrast, output_black_level,
                               input_black_level})
        if (value != 0.0)
            return true;
    for (const double value : {saturation, gamma_r, gamma_g, gamma_b, gain_r, gain_g, gain_b, output_white_level,
                               input_white_level})
        if (value != 1.0)
            return true;
    if (invert_r || invert_g || invert_b)
        return true;
    const show::color_curves::curve line = show::color_curves::identity_curve();
    for (const show::color_curves::curve& c : curve.curves)
        if (c != line)
            return true;
    return false;
}

} // namespace krel
