#include "krel/sg/scene_state_key.h"

#include "krel/sg/sg_xml.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

template <typename T> void write_line_value(std::ostream& os, const char* tag, const T& value)
{
    os << "<" << tag << ">\n" << value << "\n</" << tag << ">\n";
}

void write_zarn(std::ostream& os, const zarn_input_settings& s)
{
    os << "<zarn_input_settings>\n";
    write_line_value(os, "gain", s.gain);
    write_line_value(os, "ir_power", s.ir_power);
    write_line_value(os, "threshold", s.threshold);
    write_line_value(os, "frame_rate", s.frame_rate);
    write_line_value(os, "exposure", s.exposure);
    write_line_value(os, "video_mode", s.video_mode);
    write_line_value(os, "ir_filter", s.ir_filter ? 1 : 0);
    write_line_value(os, "track_halvorns", s.track_halvorns ? 1 : 0);
    os << "</zarn_input_settings>\n";
}

constexpr const char* source_file = "sg_animation_key_tools";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_zarn(xml_reader& reader, zarn_input_settings& s)
{
    reader.read_element("zarn_input_settings",
                        [&]
                        {
                            reader.add_double_handler("gain", s.gain);
                            reader.add_double_handler("ir_power", s.ir_power);
                            reader.add_double_handler("threshold", s.threshold);
                            reader.add_checked_int_handler("frame_rate", s.frame_rate);
                            reader.add_checked_int_handler("exposure", s.exposure);
                            reader.add_checked_int_handler("video_mode", s.video_mode);
                            reader.add_bool_handler("ir_filter", s.ir_filter);
                            reader.add_bool_handler("track_halvorns", s.track_halvorns);
                        });
}

} // namespace

void read_input_settings(std::istream& is, input_settings& settings)
{
    xml_reader reader(is);
    reader.read_element("input_settings",
                        [&]
                        {
                            reader.add_handler("camera", [&] { read_zarn(reader, settings.camera); });
                            reader.add_handler("projector", [&] { read_zarn(reader, settings.projector); });
                            reader.add_handler("reconstruction",
                                               [&] { read_zarn(reader, settings.reconstruction); });
                        });
}

input_settings::input_settings()
{
    projector.threshold = 0.0;
    projector.frame_rate = 60;
    projector.exposure = 4000;
    projector.video_mode = 1;
    projector.ir_filter = false;
    projector.track_halvorns = false;
    reconstruction.ir_power = 15.0;
}

void write_input_settings_body(std::ostream& os, const input_settings& settings)
{
    const std::pair<const char*, const zarn_input_settings*> roles[] = {
        {"camera", &settings.camera},
        {"projector", &settings.projector},
        {"reconstruction", &settings.reconstruction}};
    for (const auto& [tag, role] : roles)
    {
        os << "<" << tag << ">\n";
        write_zarn(os, *role);
        os << "\n</" << tag << ">\n";
    }
}

sg_animation_key_data::sg_animation_key_data(int32_t sg_id_value, int32_t key_id, int32_t preset_id)
    : sg_id(sg_id_value), primitive_animation_key_id(key_id), fix_preset_id(preset_id)
{
}

void sg_animation_key_data::write(std::ostream& os) const
{
    os << "<sakd>\n";
    os << "<sg_id>\n" << sg_id << "\n</sg_id>\n";
    os << "<primitive_animation_key_id>\n"
       << primitive_animation_key_id << "\n</primitive_animation_key_id>\n";
    os << "<fix_preset_id>\n" << fix_preset_id << "\n</fix_preset_id>\n";
    os << "<bpd>\n";
    bpd.write(os);
    os << "\n</bpd>\n";
    os << "<is>\n"
       << "<input_settings>"
       << "\n";
    write_input_settings_body(os, is_);
    os << "</input_settings>"
       << "\n"
       << "\n</is>\n";
    os << "</sakd>\n";
}

void sg_animation_key_data::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<sakd>"))
        return;
    std::string token;
    while (is >> token && token != "</sakd>")
    {
        if (token == "<sg_id>")
            read_value(is, sg_id, "</sg_id>");
        else if (token == "<primitive_animation_key_id>")
            read_value(is, primitive_animation_key_id, "</primitive_animation_key_id>");
        else if (token == "<fix_preset_id>")
            read_value(is, fix_preset_id, "</fix_preset_id>");
        else if (token == "<bpd>")
        {
            bpd.read(is);
            xml::check_close(is, "</bpd>", source_file);
        }
        else if (token == "<is>")
        {
            read_input_settings(is, is_);
            xml::check_close(is, "</is>", source_file);
        }
    }
    xml::check_token(token, "</sakd>", source_file);
}

scene_state_key::scene_state_key(std::string name, int32_t id) : name_(std::move(name)), id_(id) {}

void scene_state_key::add_key_data(const sg_animation_key_data& data)
{
    if (!find_key_data(data.sg_id))
        key_data_.push_back(data);
}

sg_animation_key_data* scene_state_key::find_key_data(int32_t sg_id)
{
    for (sg_animation_key_data& d : key_data_)
        if (d.sg_id == sg_id)
            return &d;
    return nullptr;
}

blending::blending_parameters_data* scene_state_key::find_blending_parameters(int32_t sg_id)
{
    sg_animation_key_data* d = find_key_data(sg_id);
    return d ? &d->bpd : nullptr;
}

void scene_state_key::remove_key_data(int32_t sg_id)
{
    const auto it = std::find_if(key_data_.begin(), key_data_.end(),
                                 [sg_id](const sg_animation_key_data& d) { return d.sg_id == sg_id; });
    if (it != key_data_.end())
        key_data_.erase(it);
}

void scene_state_key::write(std::ostream& os) const
{
    os << "<ssk>\n<ssk_name>\n" << name_ << "\n</ssk_name>\n";
    os << "<ssk_id>\n" << id_ << "\n</ssk_id>\n";
    for (const sg_animation_key_data& d : key_data_)
    {
        os << "<sak_data_iter>\n";
        d.write(os);
        os << "\n</sak_data_iter>\n";
    }
    os << "</ssk>\n";
}

void scene_state_key::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<ssk>"))
        return;
    std::vector<sg_animation_key_data> old;
    old.swap(key_data_);
    std::string token;
    while (is >> token && token != "</ssk>")
    {
        if (token == "<ssk_name>")
            name_ = xml::read_text(is, "</ssk_name>", source_file, "no name");
        else if (token == "<ssk_id>")
            read_value(is, id_, "</ssk_id>");
        else if (token == "<sak_data_iter>")
        {
            sg_animation_key_data d(-1, -1, -1);
            d.read(is);
            key_data_.push_back(std::move(d));
            xml::check_close(is, "</sak_data_iter>", source_file);
        }
    }
    xml::check_token(token, "</ssk>", source_file);
    for (sg_animation_key_data& d : key_data_)
        for (const sg_animation_key_data& o : old)
            if (o.sg_id == d.sg_id && o.primitive_animation_key_id == d.primitive_animation_key_id)
            {
                d.mask_ = o.mask_;
                break;
            }
}

} // namespace krel::sg
