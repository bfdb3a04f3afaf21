#include "krel/sg/projector_animation_key.h"

#include "krel/sg/sg_xml.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "projector_animation_key";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, math::vector2d& value, const char* closing)
{
    math::read_vector2(is, value);
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, math::vector3d& value, const char* closing)
{
    math::read_vector3(is, value);
    xml::check_close(is, closing, source_file);
}

void write_line(std::ostream& os, const char* tag, double value)
{
    os << '<' << tag << "> ";
    xml::write_double(os, value);
    os << " </" << tag << ">\n";
}

void write_line(std::ostream& os, const char* tag, int32_t value)
{
    os << '<' << tag << "> " << value << " </" << tag << ">\n";
}

void write_line(std::ostream& os, const char* tag, bool value)
{
    os << '<' << tag << "> " << (value ? 1 : 0) << " </" << tag << ">\n";
}

template <typename V> void write_vector_line(std::ostream& os, const char* tag, const V& value)
{
    os << '<' << tag << "> ";
    xml::write_vector(os, value);
    os << " </" << tag << ">\n";
}

void remove_first_link(fix_data& data, int32_t id)
{
    auto& links = data.linked_ids;
    const auto it =
        std::find_if(links.begin(), links.end(), [id](const linked_item& item) { return item.id == id; });
    if (it != links.end())
        links.erase(it);
}

} // namespace

projector_animation_key::projector_animation_key(std::string key_name, int32_t key_id)
    : primitive_animation_key(std::move(key_name), key_id)
{
    twister.resize(6, 6, -1, -1, true);
    add_view_control();
}

std::unique_ptr<primitive_animation_key> projector_animation_key::clone() const
{
    auto copy = std::make_unique<projector_animation_key>(name, id);
    copy->assign(*this);
    return copy;
}

void projector_animation_key::assign(const primitive_animation_key& other)
{
    primitive_animation_key::assign(other);
    const auto* key = dynamic_cast<const projector_animation_key*>(&other);
    if (!key || key == this)
        return;
    cur_vc_ = key->cur_vc_;
    cur_fd_ = key->cur_fd_;
    fix_id = key->fix_id;
    fix_rt_calib = key->fix_rt_calib;
    fix_track_mode = key->fix_track_mode;
    fix_screen_id = key->fix_screen_id;
    fix_hal_id = key->fix_hal_id;
    fix_st_enable = key->fix_st_enable;
    fix_target_diameter = key->fix_target_diameter;
    fix_target_vertical_dampening = key->fix_target_vertical_dampening;
    fix_target_min_distance_tracking = key->fix_target_min_distance_tracking;
    fix_flip_fade_angle = key->fix_flip_fade_angle;
    fix_flip_quick_tilt = key->fix_flip_quick_tilt;
    fix_fade_input_dimmer = key->fix_fade_input_dimmer;
    fix_flip_fade_time = key->fix_flip_fade_time;
    fix_flip_ease_in = key->fix_flip_ease_in;
    fix_flip_ease_out = key->fix_flip_ease_out;
    fix_block_in = key->fix_block_in;
    fix_block_out = key->fix_block_out;
    blob_dist = key->blob_dist;
    blob_time = key->blob_time;
    blob_diam = key->blob_diam;
    track_fade = key->track_fade;
    tracker_lost_fade_in = key->tracker_lost_fade_in;
    tracker_lost_fade_out = key->tracker_lost_fade_out;
    fix_center = key->fix_center;
    fix_direction = key->fix_direction;
    fix_up_vector = key->fix_up_vector;
    fix_pt = key->fix_pt;
    fix_to = key->fix_to;
    fixture_presets = key->fixture_presets;
    views = key->views;
    previous_views = key->previous_views;
    view_crossfade = key->view_crossfade;
    twister = key->twister;
    twister.update_grid();
    twister.set_changed(true);
}

view_control* projector_animation_key::get_current_view_control()
{
    if (cur_vc_ < 0 || cur_vc_ >= view_control_count())
        return nullptr;
    return &views[size_t(cur_vc_)];
}

const view_control* projector_animation_key::get_current_view_control() const
{
    return const_cast<projector_animation_key*>(this)->get_current_view_control();
}

fix_data* projector_animation_key::get_current_key_data()
{
    if (fix_data* preset = get_fixture_preset(cur_fd_))
        return preset;
    if (view_control* view = get_current_view_control())
        return &view->fix_data_;
    return nullptr;
}

const fix_data* projector_animation_key::get_current_key_data() const
{
    return const_cast<projector_animation_key*>(this)->get_current_key_data();
}

fix_data* projector_animation_key::get_fixture_preset(int index)
{
    if (index < 0 || size_t(index) >= fixture_presets.size())
        return nullptr;
    return &fixture_presets[size_t(index)];
}

fix_data& projector_animation_key::add_fixture_preset()
{
    std::vector<int32_t> ids;
    for (const fix_data& preset : fixture_presets)
        ids.push_back(preset.id);
    std::sort(ids.begin(), ids.end());
    int32_t free_id = 1;
    for (const int32_t used : ids)
        if (used == free_id)
            ++free_id;
        else if (used > free_id)
            break;
    fix_data preset;
    if (const fix_data* current = get_current_key_data())
        preset = *current;
    preset.name = "Preset " + std::to_string(free_id);
    preset.id = free_id;
    fixture_presets.push_back(preset);
    cur_fd_ = static_cast<int32_t>(fixture_presets.size()) - 1;
    return fixture_presets.back();
}

view_control& projector_animation_key::add_view_control()
{
    views.emplace_back();
    cur_vc_ = view_control_count() - 1;
    return views.back();
}

void projector_animation_key::append_view_control(const view_control& view)
{
    views.push_back(view);
    cur_vc_ = view_control_count() - 1;
}

view_control* projector_animation_key::find_view_control(int32_t primitive_id)
{
    for (view_control& view : views)
        if (view.prim_ref_id_ == primitive_id)
            return &view;
    return nullptr;
}

void projector_animation_key::remove_view_controls_of(int32_t primitive_id)
{
    std::erase_if(views,
                  [primitive_id](const view_control& view) { return view.prim_ref_id_ == primitive_id; });
    if (cur_vc_ >= view_control_count())
        cur_vc_ = view_control_count() - 1;
    if (views.empty())
        add_view_control();
}

void projector_animation_key::set_fixture_id(int32_t id)
{
    fix_id = id;
    for (view_control& view : views)
        view.calib_interface_.linked_fixture_id = id;
}

std::vector<int32_t> projector_animation_key::get_linked_ids(bool include_blockers) const
{
    const auto collect = [include_blockers](const fix_data& data)
    {
        std::vector<int32_t> ids;
        for (const linked_item& item : data.linked_ids)
            if (include_blockers || !item.blocker)
                ids.push_back(item.id);
        return ids;
    };
    if (const fix_data* data = get_current_key_data())
        return collect(*data);
    std::vector<int32_t> ids;
    for (const view_control& view : views)
    {
        const std::vector<int32_t> own = collect(view.fix_data_);
        ids.insert(ids.begin(), own.begin(), own.end());
    }
    return ids;
}

void projector_animation_key::remove_primitive_references(int32_t primitive_id)
{
    remove_view_controls_of(primitive_id);
    for (view_control& view : views)
        remove_first_link(view.fix_data_, primitive_id);
    for (fix_data& preset : fixture_presets)
        remove_first_link(preset, primitive_id);
}

void projector_animation_key::write(std::ostream& os) const
{
    os << "<pak>\n";
    xml::write_text_element(os, "name", name);
    write_line(os, "id", id);
    write_line(os, "fix_track_mode", fix_track_mode);
    write_line(os, "fix_screen_id", fix_screen_id);
    write_line(os, "fix_hal_id", fix_hal_id);
    write_line(os, "fix_st_enable", fix_st_enable);
    write_line(os, "fix_target_diameter", fix_target_diameter);
    write_line(os, "fix_target_vertical_dampening", fix_target_vertical_dampening);
    write_line(os, "fix_target_min_distance_tracking", fix_target_min_distance_tracking);
    write_line(os, "fix_fade_input_dimmer", fix_fade_input_dimmer);
    write_line(os, "fix_flip_fade_angle", fix_flip_fade_angle);
    write_line(os, "fix_flip_quick_tilt", fix_flip_quick_tilt);
    write_line(os, "fix_flip_fade_time", fix_flip_fade_time);
    write_line(os, "fix_flip_ease_in", fix_flip_ease_in);
    write_line(os, "fix_flip_ease_out", fix_flip_ease_out);
    write_line(os, "fix_block_in", fix_block_in);
    write_line(os, "fix_block_out", fix_block_out);
    write_line(os, "blob_dist", blob_dist);
    write_line(os, "blob_time", blob_time);
    write_line(os, "blob_diam", blob_diam);
    write_line(os, "track_fade", track_fade);
    write_line(os, "tracker_lost_fade_in", tracker_lost_fade_in);
    write_line(os, "tracker_lost_fade_out", tracker_lost_fade_out);
    write_line(os, "fix_id", fix_id);
    write_vector_line(os, "fix_center", fix_center);
    write_vector_line(os, "fix_direction", fix_direction);
    write_vector_line(os, "fix_up_vector", fix_up_vector);
    write_vector_line(os, "fix_pt", fix_pt);
    write_vector_line(os, "fix_to", fix_to);
    write_line(os, "fix_vc", int32_t(0));
    write_line(os, "fix_rt_calib", fix_rt_calib);
    for (const view_control& view : views)
    {
        os << "<vc_iter>\n";
        write_view_control(os, view);
        os << "</vc_iter>\n";
    }
    for (const fix_data& preset : fixture_presets)
    {
        os << "<fd_iter>\n";
        write_fix_data(os, preset);
        os << "</fd_iter>\n";
    }
    write_line(os, "cur_vc", cur_vc_);
    write_line(os, "cur_fd", cur_fd_);
    os << " <twister> ";
    twister.write_xml(os);
    os << " </twister>\n</pak>\n";
}

void projector_animation_key::remove_view_control(int index)
{
    if (index >= 0 && index < view_control_count())
    {
        views.erase(views.begin() + index);
        cur_vc_ = std::min(cur_vc_, view_control_count() - 1);
    }
    if (views.empty())
        add_view_control();
}

bool projector_animation_key::swap_view_controls(int index, bool up)
{
    const int other = up ? index - 1 : index + 1;
    if (index < 0 || index >= view_control_count() || other < 0 || other >= view_control_count())
        return false;
    std::swap(views[size_t(index)], views[size_t(other)]);
    cur_vc_ += up ? -1 : 1;
    return true;
}

void projector_animation_key::remove_fixture_preset(int index)
{
    if (index >= 0 && size_t(index) < fixture_presets.size())
        fixture_presets.erase(fixture_presets.begin() + index);
    --cur_fd_;
}

bool projector_animation_key::swap_fixture_presets(int index, bool up)
{
    const int count = static_cast<int>(fixture_presets.size());
    const int other = up ? index - 1 : index + 1;
    if (index < 0 || index >= count || other < 0 || other >= count)
        return false;
    std::swap(fixture_presets[size_t(index)], fixture_presets[size_t(other)]);
    cur_fd_ += up ? -1 : 1;
    return true;
}

void projector_animation_key::remove_linked_id(int32_t id)
{
    if (fix_data* data = get_current_key_data())
        remove_first_link(*data, id);
}

void projector_animation_key::set_linked_order(const std::vector<int32_t>& ids)
{
    fix_data* data = get_current_key_data();
    if (!data)
        return;
    std::vector<linked_item> ordered;
    for (const int32_t id : ids)
    {
        const auto it = std::find_if(data->linked_ids.begin(), data->linked_ids.end(),
                                     [id](const linked_item& item) { return item.id == id; });
        if (it != data->linked_ids.end())
            ordered.push_back(*it);
    }
    data->linked_ids = std::move(ordered);
}

void projector_animation_key::store_view_pose(fix_data* data)
{
    if (!data)
        data = get_current_key_data();
    const view_control* view = get_current_view_control();
    if (!data || !view)
        return;
    data->pe = view->get_calibration_interface().pose_transform;
    data->pee = view->get_calibration_interface().p_err;
}

void projector_animation_key::reset_preset_pose()
{
    fix_data* data = get_current_key_data();
    view_control* view = get_current_view_control();
    if (!data || !view)
        return;
    data->pe.set_identity();
    view->get_calibration_interface().set_pose_transform(data->pe);
    view->get_calibration_interface().p_err = 0.0;
}

void projector_animation_key::link_reference_id(int32_t id)
{
    view_control* view = get_current_view_control();
    if (view && view->get_prim_ref_id() == id)
        view->add_linked_id(id);
}

void projector_animation_key::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<pak>"))
        return;
    views.clear();
    fixture_presets.clear();
    std::string token;
    while (is >> token && token != "</pak>")
    {
        if (token == "<name>")
            name = xml::read_text(is, "</name>", source_file, "no name");
        else if (token == "<id>")
            read_value(is, id, "</id>");
        else if (token == "<fix_track_mode>")
            read_value(is, fix_track_mode, "</fix_track_mode>");
        else if (token == "<fix_screen_id>")
            read_value(is, fix_screen_id, "</fix_screen_id>");
        else if (token == "<fix_hal_id>")
            read_value(is, fix_hal_id, "</fix_hal_id>");
        else if (token == "<cur_vc>")
            read_value(is, cur_vc_, "</cur_vc>");
        else if (token == "<cur_fd>")
            read_value(is, cur_fd_, "</cur_fd>");
        else if (token == "<fix_st_enable>")
            read_value(is, fix_st_enable, "</fix_st_enable>");
        else if (token == "<fix_fade_input_dimmer>")
            read_value(is, fix_fade_input_dimmer, "</fix_fade_input_dimmer>");
        else if (token == "<fix_flip_quick_tilt>")
            read_value(is, fix_flip_quick_tilt, "</fix_flip_quick_tilt>");
        else if (token == "<fix_rt_calib>")
            read_value(is, fix_rt_calib, "</fix_rt_calib>");
        else if (token == "<fix_target_diameter>")
            read_value(is, fix_target_diameter, "</fix_target_diameter>");
        else if (token == "<fix_target_vertical_dampening>")
            read_value(is, fix_target_vertical_dampening, "</fix_target_vertical_dampening>");
        else if (token == "<fix_target_min_distance_tracking>")
            read_value(is, fix_target_min_distance_tracking, "</fix_target_min_distance_tracking>");
        else if (token == "<fix_flip_fade_angle>")
            read_value(is, fix_flip_fade_angle, "</fix_flip_fade_angle>");
        else if (token == "<fix_flip_fade_time>")
            read_value(is, fix_flip_fade_time, "</fix_flip_fade_time>");
        else if (token == "<fix_flip_ease_in>")
            read_value(is, fix_flip_ease_in, "</fix_flip_ease_in>");
        else if (token == "<fix_flip_ease_out>")
            read_value(is, fix_flip_ease_out, "</fix_flip_ease_out>");
        else if (token == "<fix_block_in>")
            read_value(is, fix_block_in, "</fix_block_in>");
        else if (token == "<fix_block_out>")
            read_value(is, fix_block_out, "</fix_block_out>");
        else if (token == "<blob_dist>")
            read_value(is, blob_dist, "</blob_dist>");
        else if (token == "<blob_time>")
            read_value(is, blob_time, "</blob_time>");
        else if (token == "<blob_diam>")
            read_value(is, blob_diam, "</blob_diam>");
        else if (token == "<track_fade>")
            read_value(is, track_fade, "</track_fade>");
        else if (token == "<tracker_lost_fade_in>")
            read_value(is, tracker_lost_fade_in, "</tracker_lost_fade_in>");
        else if (token == "<tracker_lost_fade_out>")
            read_value(is, tracker_lost_fade_out, "</tracker_lost_fade_out>");
        else if (token == "<tracker_lost_fade>")
        {
            double value = 0.0;
            read_value(is, value, "</tracker_lost_fade>");
            tracker_lost_fade_in = tracker_lost_fade_out = value;
        }
        else if (token == "<fix_id>")
        {
            int32_t value = -1;
            read_value(is, value, "</fix_id>");
            set_fixture_id(value);
        }
        else if (token == "<fix_center>")
            read_vector(is, fix_center, "</fix_center>");
        else if (token == "<fix_direction>")
            read_vector(is, fix_direction, "</fix_direction>");
        else if (token == "<fix_up_vector>")
            read_vector(is, fix_up_vector, "</fix_up_vector>");
        else if (token == "<fix_to>")
            read_vector(is, fix_to, "</fix_to>");
        else if (token == "<fix_pt>")
            read_vector(is, fix_pt, "</fix_pt>");
        else if (token == "<fix_vc>")
        {
            int32_t ignored = 0;
            read_value(is, ignored, "</fix_vc>");
        }
        else if (token == "<vc_iter>")
        {
            view_control view;
            read_view_control(is, view);
            append_view_control(view);
            xml::check_close(is, "</vc_iter>", source_file);
        }
        else if (token == "<fd_iter>" || token == "<fd_iter_v2>")
        {
            const bool second = token == "<fd_iter_v2>";
            read_fix_data(is, add_fixture_preset());
            xml::check_close(is, second ? "</fd_iter_v2>" : "</fd_iter>", source_file);
        }
        else if (token == "<twister>")
        {
            twister.read_xml(is);
            xml::check_close(is, "</twister>", source_file);
        }
    }
    xml::check_token(token, "</pak>", source_file);
}

} // namespace krel::sg
