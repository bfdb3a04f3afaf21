#include "krel/sg/sg_animation_key_interface.h"

#include "krel/blending/mask_blending.h"
#include "krel/io/dmx/dmx_manager.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>

namespace krel::sg
{

using math::vector3d;

namespace
{

// The ease of the primitives' glide: 3u^2 - 2u^3 of the elapsed part of the
// duration, clamped; (value, done).
struct eased
{
    double s;
    bool done;
};

eased ease(double now, double start, double duration_s)
{
    const double span = duration_s * 1000.0;
    if (now >= start + span)
        return {1.0, true};
    const double u = span == 0.0 ? 1.0 : (now - start) / span;
    return {std::clamp(3.0 * u * u - 2.0 * u * u * u, 0.0, 1.0), false};
}

// The target itself once the component is done.
vector3d blend(const vector3d& a, const vector3d& b, const eased& e)
{
    return e.done ? b : a + (b - a) * e.s;
}

double blend(double a, double b, const eased& e)
{
    return e.done ? b : a + (b - a) * e.s;
}

bool is_device(const primitive& p)
{
    return p.is_a(projector_type) || p.is_a(camera_type) || p.is_a(moving_light_type);
}

constexpr const char* source_file = "sg_animation_key_interface_impl";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

// An LED processor fades like a device while its current key is an LED
// processor key.
led_processor* fading_led_processor(primitive& p)
{
    auto* led = dynamic_cast<led_processor*>(&p);
    if (!led || !p.is_a(led_processor_type))
        return nullptr;
    const primitive_animation_key* key = p.get_keys().get_current_key();
    return key && key->type() == system::key_type_led_processor ? led : nullptr;
}

// The output level a device fades: a projector's or LED processor's contrast.
double output_level(primitive& p)
{
    if (auto* pj = dynamic_cast<projector*>(&p))
        return pj->contrast_;
    if (auto* led = dynamic_cast<led_processor*>(&p))
        return led->contrast;
    return 1.0;
}

void set_output_level(primitive& p, double level)
{
    if (auto* pj = dynamic_cast<projector*>(&p))
        pj->contrast_ = level;
    else if (auto* led = dynamic_cast<led_processor*>(&p))
        led->contrast = level;
}

} // namespace

sg_animation_key_interface::sg_animation_key_interface()
{
    create_scene_preset(std::string());
    blending::blending_options& options = blending_interface_.get_options();
    options.offered_types = {blending::blending_type_static};
    options.blending_type = blending::blending_type_static;
}

void sg_animation_key_interface::create_scene_preset(const std::string& name)
{
    std::set<int32_t> used;
    for (const scene_state_key& key : state_keys_)
        used.insert(key.id_);
    int32_t id = 0;
    while (used.count(id) != 0)
        ++id;

    scene_state_key preset(name.empty() ? "Scene Preset " + std::to_string(id) : name, id);
    if (scene_state_key* current = get_current_state_key())
        preset.key_data_ = current->key_data_;
    else if (sg_)
        for (primitive* p : sg_->get_all_primitives())
            if (p)
                preset.add_key_data(sg_animation_key_data(p->id_, p->get_keys().get_current_id(), -1));
    state_keys_.push_back(std::move(preset));
    current_id_ = id;
}

void sg_animation_key_interface::add_scene_preset(const scene_state_key& preset)
{
    create_scene_preset(std::string());
    scene_state_key* current = get_current_state_key();
    current->name_ = preset.name_;
    current->key_data_ = preset.key_data_;
}

scene_state_key* sg_animation_key_interface::get_state_key(int index)
{
    if (index < 0 || index >= int(state_keys_.size()))
        return nullptr;
    return &state_keys_[size_t(index)];
}

void sg_animation_key_interface::write(std::ostream& os) const
{
    os << " <spi>\n ";
    os << " <cur> " << current_id_ << " </cur> \n";
    os << " <auto_save_locked> " << (auto_save_locked_ ? 1 : 0) << " </auto_save_locked> \n";
    os << "\n<blending_interface>\n";
    blending_interface_.write(os);
    os << "\n</blending_interface>\n";
    os << "\n<new_preset_name>\n" << new_preset_name_ << "\n</new_preset_name>\n";
    os << "\n<pfod>\n";
    xml::write_double(os, pfod_);
    os << "\n</pfod>\n";
    os << "\n<pfid>\n";
    xml::write_double(os, pfid_);
    os << "\n</pfid>\n";
    os << "\n<pbd>\n";
    xml::write_double(os, pbd_);
    os << "\n</pbd>\n";
    os << "\n<caci>\n" << caci_ << "\n</caci>\n";
    for (const scene_state_key& key : state_keys_)
    {
        os << "<spi_sp_iter>\n";
        key.write(os);
        os << "</spi_sp_iter>\n";
    }
    os << "</spi>";
}

void sg_animation_key_interface::read(std::istream& is)
{
    if (!xml::read_open_tag(is, "<spi>"))
        return;
    state_keys_.clear();
    std::string token;
    while (is >> token && token != "</spi>")
    {
        if (token == "<cur>")
            read_value(is, current_id_, "</cur>");
        else if (token == "<caci>")
            read_value(is, caci_, "</caci>");
        else if (token == "<auto_save_locked>")
            read_value(is, auto_save_locked_, "</auto_save_locked>");
        else if (token == "<pfod>")
            read_value(is, pfod_, "</pfod>");
        else if (token == "<pfid>")
            read_value(is, pfid_, "</pfid>");
        else if (token == "<pbd>")
            read_value(is, pbd_, "</pbd>");
        else if (token == "<blending_interface>")
        {
            blending_interface_.read(is);
            xml::check_close(is, "</blending_interface>", source_file);
        }
        else if (token == "<new_preset_name>")
        {
            // An empty element keeps the name.
            const std::string name = xml::read_text(is, "</new_preset_name>", source_file);
            if (!name.empty())
                new_preset_name_ = name;
        }
        else if (token == "<spi_sp_iter>")
        {
            scene_state_key key("Preset", -1);
            key.read(is);
            state_keys_.push_back(std::move(key));
            xml::check_close(is, "</spi_sp_iter>", source_file);
        }
    }
    xml::check_token(token, "</spi>", source_file);
    if (state_keys_.empty())
        create_scene_preset(std::string());
}

std::string sg_animation_key_interface::selection_text(const std::string& user_data) const
{
    std::ostringstream os;
    os << "<selection> ";
    if (sg_)
    {
        const bool by_animation = sg_->editor_state().selection_mode == 1;
        for (primitive* p : sg_->get_all_primitives())
            if (p && (by_animation ? p->sel_anim_ : p->sel_))
                os << p->id_ << " ";
    }
    os << "</selection>\n";
    if (!user_data.empty())
        os << "<user_data>\n" << user_data << "\n</user_data>\n";
    return os.str();
}

primitive* sg_animation_key_interface::get_current_primitive()
{
    if (!sg_)
        return nullptr;
    if (primitive* shown = sg_->editor_state().get_selected_calibration_display(*sg_))
        return shown;
    return sg_->get_primitive(sg_->editor_state().current_primitive_id);
}

void sg_animation_key_interface::start_key_transition(primitive* p, const sg_animation_key_data* record)
{
    if (!p)
        return;
    std::unique_ptr<sg_animation_key_data> own;
    if (!record)
    {
        if (primitive_animation_key* key = p->get_keys().get_current_key())
        {
            int32_t preset = -1;
            if (auto* pk = dynamic_cast<projector_animation_key*>(key))
                if (const fix_data* data = pk->get_current_key_data())
                    preset = data->id;
            own = std::make_unique<sg_animation_key_data>(p->id_, key->id, preset);
            record = own.get();
        }
    }
    else if (p->is_a(projector_type))
    {
        primitive_animation_key* key = p->get_keys().get_current_key();
        if (key && key->id == record->primitive_animation_key_id)
        {
            const auto* pk = dynamic_cast<projector_animation_key*>(key);
            const fix_data* data = pk ? pk->get_current_key_data() : nullptr;
            if ((data ? data->id : -1) == record->fix_preset_id)
                return;
        }
    }
    add_transition(p, record, pfod_, pbd_, pfid_);
}

void sg_animation_key_interface::add_transition(primitive* p, const sg_animation_key_data* record,
                                                double fade_out, double dark, double fade_in)
{
    if (!p)
        return;
    preset_transition* existing = nullptr;
    for (preset_transition& t : transitions_)
        if (t.primitive_id == p->id_)
            existing = &t;
    primitive_animation_key* key = p->get_keys().get_current_key();
    if (!key)
        return;
    const double now = double(timing::get_time_ms());

    const bool led = fading_led_processor(*p) != nullptr;
    if (is_device(*p) || led)
    {
        if (p->is_a(camera_type) && !p->is_a(projector_type))
            fade_out = dark = fade_in = 0.0;
        preset_transition fresh;
        preset_transition& t = existing ? *existing : fresh;
        t.primitive_id = p->id_;
        t.start_level = output_level(*p);
        if (!existing)
        {
            t.target_level = t.start_level;
            t.start_translation = t.target_translation = vector3d{};
            t.start_scale = t.target_scale = vector3d{};
            t.start_rotation = t.target_rotation = vector3d{};
            t.target_preset = record && !led ? record->fix_preset_id : -1;
        }
        t.start_time = now;
        t.fade_out_time = fade_out;
        t.hold_time = dark;
        t.fade_in_time = fade_in;
        t.target_key_id = key->id;
        t.applied = false;
        if (record)
        {
            t.target_key_id = record->primitive_animation_key_id;
            // An LED processor key has no fixture presets.
            if (!led)
                t.target_preset = record->fix_preset_id;
        }
        if (!existing)
            transitions_.push_back(t);
        return;
    }
    if (key->type() == 1)
        return;
    preset_transition fresh;
    preset_transition& t = existing ? *existing : fresh;
    t.primitive_id = p->id_;
    t.start_time = now;
    t.fade_out_time = key->opacity_dur;
    t.start_translation = p->get_translation_abs();
    t.start_scale = p->get_scale_abs();
    t.start_rotation = p->get_rotation_abs();
    t.start_axis_angle = p->get_axis_rotation_angle();
    t.start_level = p->get_opacity();
    t.target_translation = key->translate;
    t.target_scale = key->scale;
    t.target_rotation = key->rotate;
    t.target_axis_angle = key->axis_rotate_angle;
    t.target_level = key->opacity;
    if (!existing)
        transitions_.push_back(t);
}

scene_state_key* sg_animation_key_interface::get_current_state_key()
{
    for (scene_state_key& key : state_keys_)
        if (key.id_ == current_id_)
            return &key;
    return nullptr;
}

void sg_animation_key_interface::remove_key_data(int32_t sg_id)
{
    for (scene_state_key& key : state_keys_)
        key.remove_key_data(sg_id);
}

void sg_animation_key_interface::remove_stale_primitive_keys()
{
    for (scene_state_key& key : state_keys_)
    {
        std::vector<int32_t> stale;
        for (const sg_animation_key_data& d : key.key_data_)
            if (d.sg_id < 0 || !sg_ || !sg_->get_primitive(d.sg_id))
                stale.push_back(d.sg_id);
        for (const int32_t id : stale)
            key.remove_key_data(id);
    }
}

void sg_animation_key_interface::refresh_blending()
{
    scene_state_key* current = get_current_state_key();
    const int32_t type = blending_interface_.get_options().blending_type;
    if (!sg_ || (type != blending::blending_type_real_time && type != blending::blending_type_static))
        return;
    mask_blending::prepare_gpu_cache(blending_interface_, sg_, current);
    if (type != blending::blending_type_static)
        return;
    for (primitive* p : sg_->get_all_primitives())
        if (auto* pj = dynamic_cast<projector*>(p); pj && pj->is_a(projector_type))
            pj->static_snapshot_pending_ = true;
}

void sg_animation_key_interface::apply_preset(primitive& p, preset_transition& transition)
{
    transition.applied = true;
    p.get_keys().set_current_id(transition.target_key_id);
    auto* pj = dynamic_cast<projector*>(&p);
    auto* key = dynamic_cast<projector_animation_key*>(p.get_keys().find_key(transition.target_key_id));
    if (key)
    {
        key->cur_fd_ = -1;
        for (size_t i = 0; i < key->fixture_presets.size(); ++i)
            if (key->fixture_presets[i].id == transition.target_preset)
            {
                key->cur_fd_ = static_cast<int32_t>(i);
                break;
            }
        view_control* view = key->get_current_view_control();
        const fix_data* preset = key->cur_fd_ >= 0 ? &key->fixture_presets[size_t(key->cur_fd_)]
                                                   : (view ? &view->fix_data_ : nullptr);
        // A moving light's own pan and tilt are its pose; any other device
        // aims its linked DMX fixture.
        if (preset && !p.is_a(moving_light_type))
        {
            io::dmx::dmx_manager::instance()->set_fixture_pan(key->fix_id, preset->pan);
            io::dmx::dmx_manager::instance()->set_fixture_tilt(key->fix_id, preset->tilt_v2);
        }
        if (preset && view)
        {
            auto& calibration = view->get_calibration_interface();
            if (key->cur_fd_ >= 0)
            {
                calibration.set_pose_transform(preset->pe);
                calibration.p_err = preset->pee;
            }
            if (p.is_a(moving_light_type))
                calibration.update();
            view->update_pose_from_calibration(p.get_parent_world_matrix(false));
        }
    }
    if (pj)
        pj->static_snapshot_pending_ = true;
}

void sg_animation_key_interface::update_transitions()
{
    if (!sg_)
        return;
    const double now = double(timing::get_time_ms());
    if (last_update_ms_ < 0.0)
        last_update_ms_ = now;

    std::vector<int32_t> finished;
    for (preset_transition& t : transitions_)
    {
        primitive* p = t.primitive_id < 0 ? nullptr : sg_->get_root().get_primitive_by_id(t.primitive_id);
        if (!p)
        {
            finished.push_back(t.primitive_id);
            continue;
        }
        const bool led = p->is_a(led_processor_type) && dynamic_cast<led_processor*>(p);
        if (is_device(*p) || led)
        {
            if (!led && !dynamic_cast<projector*>(p))
                continue;
            const double h = (now - t.start_time) / 1000.0;
            const double out = t.fade_out_time, hold = t.hold_time, in = t.fade_in_time;
            if (h > out + hold + in)
            {
                set_output_level(*p, t.target_level);
                // An LED processor ends on its target key without an apply.
                if (led)
                    p->get_keys().set_current_id(t.target_key_id);
                else if (!t.applied)
                    apply_preset(*p, t);
                finished.push_back(t.primitive_id);
            }
            else if (h < out)
                set_output_level(*p, (1.0 - h / out) * t.start_level);
            else if (h <= out + hold)
            {
                // Dark: the new preset is applied in every frame of the hold.
                apply_preset(*p, t);
                set_output_level(*p, 0.0);
            }
            else
            {
                if (!t.applied)
                    apply_preset(*p, t);
                set_output_level(*p, (h - out - hold) / in * t.target_level);
            }
            continue;
        }
        const eased translation = ease(now, t.start_time, p->get_max_speed_t());
        p->set_translation_abs(blend(t.start_translation, t.target_translation, translation), false);
        const eased rotation = ease(now, t.start_time, p->get_max_speed_r());
        p->set_rotation_abs(blend(t.start_rotation, t.target_rotation, rotation), false);
        p->set_axis_rotation_angle(blend(t.start_axis_angle, t.target_axis_angle, rotation), false);
        const eased scale = ease(now, t.start_time, p->get_max_speed_s());
        p->set_scale_abs(blend(t.start_scale, t.target_scale, scale), false);
        const eased opacity = ease(now, t.start_time, t.fade_out_time);
        // The key is the target: gliding must not rewrite it.
        p->set_opacity(blend(t.start_level, t.target_level, opacity), false);
        if (translation.done && rotation.done && scale.done && opacity.done)
            finished.push_back(t.primitive_id);
    }

    if (!transitions_.empty())
        sg_->emit_primitives_moved();
    for (int32_t id : finished)
    {
        const auto it = std::find_if(transitions_.begin(), transitions_.end(),
                                     [id](const preset_transition& t) { return t.primitive_id == id; });
        if (it != transitions_.end())
            transitions_.erase(it);
    }
    last_update_ms_ = now;
}

} // namespace krel::sg
