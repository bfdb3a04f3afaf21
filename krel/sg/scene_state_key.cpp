#include "krel/sg/scene_state_key.h"

#include <algorithm>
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

} // namespace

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

} // namespace krel::sg
