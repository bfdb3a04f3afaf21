#include "krel/sg/led/led_processor.h"
#include "krel/sg/sg_xml.h"
#include "krel/xml_utils.h"

#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "krel/sg/led/led_processor_impl";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_flag(std::istream& is, bool& value, const char* closing)
{
    int v = 0;
    if (is >> v)
        value = v > 0;
    xml::check_close(is, closing, source_file);
}

} // namespace

std::unique_ptr<primitive_animation_key> led_processor_animation_key::clone() const
{
    return std::make_unique<led_processor_animation_key>(*this);
}

void led_processor_animation_key::assign(const primitive_animation_key& other)
{
    if (const auto* led = dynamic_cast<const led_processor_animation_key*>(&other))
        *this = *led;
    else
        primitive_animation_key::assign(other);
}

led_screen* led_processor_animation_key::get_selected_screen()
{
    return find_screen(cur_pr);
}

led_screen& led_processor_animation_key::ensure_screen(int32_t prim)
{
    if (led_screen* s = find_screen(prim))
        return *s;
    screens.emplace_back(prim);
    return screens.back();
}

led_screen* led_processor_animation_key::find_screen(int32_t prim)
{
    for (led_screen& s : screens)
        if (s.prim == prim)
            return &s;
    return nullptr;
}

void led_processor_animation_key::remove_screen(int32_t prim)
{
    for (auto it = screens.begin(); it != screens.end(); ++it)
        if (it->prim == prim)
        {
            screens.erase(it);
            return;
        }
}

void led_processor_animation_key::erase_screen_at(int32_t index)
{
    if (index >= 0 && index < int32_t(screens.size()))
        screens.erase(screens.begin() + index);
}

void led_processor_animation_key::write(std::ostream& os) const
{
    xml_writer w(os);
    os << "<lpak>\n";
    w.write_text_tag("name", name).write_tag("id", id).write_tag("cur_pr", cur_pr);
    for (const led_screen& s : screens)
    {
        os << "<screen_iter>\n";
        s.write(os);
        os << "\n</screen_iter>\n";
    }
    os << "</lpak>\n";
}

void led_processor_animation_key::read(std::istream& is)
{
    screens.clear();
    xml_reader reader(is);
    reader.add_handler("lpak",
                       [&reader, this]
                       {
                           reader.add_value_handler("name", name)
                               .add_checked_int_handler("id", id)
                               .add_checked_int_handler("cur_pr", cur_pr)
                               .add_handler("screen_iter",
                                            [&reader, this]
                                            {
                                                led_screen s;
                                                xml_reader inner(reader.stream());
                                                led_screen::read(inner, s);
                                                screens.push_back(std::move(s));
                                            });
                       });
    reader.read_children();
}

led_processor::led_processor(const std::string& model_name) : primitive(model_name)
{
    if (keys_.get_key_type() != system::key_type_led_processor)
    {
        keys_.set_key_type(system::key_type_led_processor);
        // The key the base made is a plain one: an LED key replaces it.
        keys_.clear();
        keys_.set_current_id(keys_.add_key(std::string()));
    }
}

led_processor_animation_key* led_processor::get_current_led_key()
{
    primitive_animation_key* key = keys_.get_current_key();
    return key && key->type() == system::key_type_led_processor ? static_cast<led_processor_animation_key*>(key)
                                                                 : nullptr;
}

void led_processor::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<led_processor>"))
        return;
    std::string token;
    while (is >> token && token != "</led_processor>")
    {
        if (token == "<vc_object>")
        {
            primitive::load(is);
            xml::check_close(is, "</vc_object>", source_file);
        }
        else if (token == "<out_w>")
            read_value(is, out_w, "</out_w>");
        else if (token == "<out_h>")
            read_value(is, out_h, "</out_h>");
        else if (token == "<w_off>")
            read_value(is, w_off, "</w_off>");
        else if (token == "<h_off>")
            read_value(is, h_off, "</h_off>");
        else if (token == "<brightness>")
            read_value(is, brightness, "</brightness>");
        else if (token == "<contrast>")
            read_value(is, contrast, "</contrast>");
        else if (token == "<calib_view>")
            read_flag(is, calib_view, "</calib_view>");
        else if (token == "<output_dmx>")
            read_flag(is, output_dmx, "</output_dmx>");
    }
    xml::check_token(token, "</led_processor>", source_file);
}

std::ostream& led_processor::save(std::ostream& os, bool with_children) const
{
    os << "<led_processor>\n<vc_object>\n";
    primitive::save(os, with_children);
    os << "</vc_object>\n";
    os << "<out_w> " << out_w << " </out_w>\n";
    os << "<out_h> " << out_h << " </out_h>\n";
    os << "<w_off> " << w_off << " </w_off>\n";
    os << "<h_off> " << h_off << " </h_off>\n";
    os << "<calib_view>\n" << (calib_view ? 1 : 0) << "\n</calib_view>\n";
    os << "<brightness>\n" << brightness << "\n</brightness>\n";
    os << "<contrast>\n" << contrast << "\n</contrast>\n";
    os << "<output_dmx>\n" << (output_dmx ? 1 : 0) << "\n</output_dmx>\n";
    os << "\n</led_processor>\n";
    return os;
}

} // namespace krel::sg
