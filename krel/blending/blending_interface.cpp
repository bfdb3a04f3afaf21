#include "krel/blending/blending_interface.h"

#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>

namespace krel::blending
{

namespace
{

constexpr const char* source_file = "krel/blending/blending_interface";

namespace xml = sg::xml;

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

} // namespace

std::string blending_type_name(int32_t code)
{
    static const char* const names[] = {"original",          "q-zone",
                                        "q-zone v3",         "q-zone v3.1",
                                        "q-zone v3.2",       "q-zone v3.3 (GPU)",
                                        "q-zone v3.4 (GPU)", "Real-Time Blending",
                                        "Static Blending"};
    if (code < 0 || code > 8)
        return std::string();
    return names[code];
}

void read_blending_options(std::istream& is, blending_options& options)
{
    if (!xml::read_open_tag(is, "<blending_options>"))
        return;
    std::string token;
    while (is >> token && token != "</blending_options>")
    {
        if (token == "<preset_mix_time>")
            read_value(is, options.preset_mix_time, "</preset_mix_time>");
        else if (token == "<mask_width>")
            read_value(is, options.mask_width, "</mask_width>");
        else if (token == "<mask_height>")
            read_value(is, options.mask_height, "</mask_height>");
        else if (token == "<blending_blur>")
            read_value(is, options.blending_blur, "</blending_blur>");
        else if (token == "<blending_zone_size>")
            read_value(is, options.blending_zone_size, "</blending_zone_size>");
        else if (token == "<enable_blending>")
            read_value(is, options.enable_blending, "</enable_blending>");
        else if (token == "<blending_type>")
            read_value(is, options.blending_type, "</blending_type>");
        else if (token == "<show_blending_debug>")
            read_value(is, options.show_blending_debug, "</show_blending_debug>");
    }
    xml::check_token(token, "</blending_options>", source_file);
}

void write_blending_options(std::ostream& os, const blending_options& options)
{
    os << "<blending_options>\n<preset_mix_time> ";
    xml::write_double(os, options.preset_mix_time);
    os << " </preset_mix_time>\n<mask_width> " << options.mask_width << " </mask_width>\n<mask_height> "
       << options.mask_height << " </mask_height>\n <blending_blur> ";
    xml::write_double(os, options.blending_blur);
    os << " </blending_blur>\n <blending_zone_size> ";
    xml::write_double(os, options.blending_zone_size);
    os << " </blending_zone_size>\n <enable_blending> " << (options.enable_blending ? 1 : 0)
       << " </enable_blending>\n<blending_type> " << options.blending_type
       << " </blending_type>\n<show_blending_debug> " << (options.show_blending_debug ? 1 : 0)
       << " </show_blending_debug>\n</blending_options>\n";
}

void blending_interface::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<bi>"))
        return;
    // What the cache held was built for the scene before this one.
    gpu_cache.clear();
    std::string token;
    while (is >> token && token != "</bi>")
    {
        if (token == "<bo>")
        {
            read_blending_options(is, options_);
            xml::check_close(is, "</bo>", source_file);
        }
    }
    xml::check_token(token, "</bi>", source_file);
}

void blending_interface::write(std::ostream& os) const
{
    os << "<bi>\n<bo>\n";
    write_blending_options(os, options_);
    os << "</bo>\n\n</bi>\n";
}

} // namespace krel::blending
