#include "krel/blending/blending_parameters_data.h"

#include "krel/krel_assert.h"
#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>
#include <string>

namespace krel::blending
{

namespace
{

constexpr const char* source_file = "krel/blending/blending_parameters_data";

namespace xml = sg::xml;

void read_double(std::istream& is, double& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

// A legacy gamma x stands for the reciprocal of the current form; 0 and
// negative values mean nothing.
void read_legacy_gamma(std::istream& is, double& value)
{
    double x = 0.0;
    if (is >> x && x > 0.0)
        value = 1.0 / x;
}

} // namespace

void blending_parameters_data::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<blending_parameters_data>"))
        return;
    std::string token;
    while (is >> token && token != "</blending_parameters_data>")
    {
        if (token == "<brightness>")
            read_double(is, brightness, "</brightness>");
        else if (token == "<contrast>")
            read_double(is, contrast, "</contrast>");
        else if (token == "<proj_gamma_new>")
            read_double(is, proj_gamma_new, "</proj_gamma_new>");
        else if (token == "<alpha_brightness>")
            read_double(is, alpha_brightness, "</alpha_brightness>");
        else if (token == "<alpha_contrast>")
            read_double(is, alpha_contrast, "</alpha_contrast>");
        else if (token == "<alpha_gamma_new>")
            read_double(is, alpha_gamma_new, "</alpha_gamma_new>");
        else if (token == "<alpha_blend_1>")
            read_double(is, alpha_blend_1, "</alpha_blend_1>");
        else if (token == "<black_level>")
            read_double(is, black_level, "</black_level>");
        else if (token == "<black_level_gamma>")
            read_double(is, black_level_gamma, "</black_level_gamma>");
        else if (token == "<alpha_offset_x>")
            read_double(is, alpha_offset_x, "</alpha_offset_x>");
        else if (token == "<alpha_offset_y>")
            read_double(is, alpha_offset_y, "</alpha_offset_y>");
        else if (token == "<proj_gamma>")
        {
            read_legacy_gamma(is, proj_gamma_new);
            xml::check_close(is, "</proj_gamma>", source_file);
        }
        else if (token == "<alpha_gamma>" || token == "<gamma>")
        {
            read_legacy_gamma(is, alpha_gamma_new);
            const std::string closing = xml::read_token(is);
            report_assertion(closing == "</alpha_gamma>" || closing == "</gamma>",
                             "token == \"</alpha_gamma>\" || token == \"</gamma>\"", source_file, __LINE__);
        }
    }
    xml::check_token(token, "</blending_parameters_data>", source_file);
}

void blending_parameters_data::write(std::ostream& os) const
{
    const auto value = [&os](double v) { xml::write_double(os, v); };
    os << "<blending_parameters_data>\n<brightness> ";
    value(brightness);
    os << " </brightness> <contrast> ";
    value(contrast);
    os << " </contrast> <proj_gamma_new> ";
    value(proj_gamma_new);
    os << "</proj_gamma_new>\n<alpha_brightness> ";
    value(alpha_brightness);
    os << " </alpha_brightness> <alpha_contrast> ";
    value(alpha_contrast);
    os << " </alpha_contrast> <alpha_gamma_new> ";
    value(alpha_gamma_new);
    os << " </alpha_gamma_new> <alpha_blend_1> ";
    value(alpha_blend_1);
    os << " </alpha_blend_1>  <black_level> ";
    value(black_level);
    os << " </black_level>  <alpha_offset_x> ";
    value(alpha_offset_x);
    os << " </alpha_offset_x>  <alpha_offset_y> ";
    value(alpha_offset_y);
    os << " </alpha_offset_y>  <black_level_gamma> ";
    value(black_level_gamma);
    os << " </black_level_gamma> </blending_parameters_data>\n";
}

} // namespace krel::blending
