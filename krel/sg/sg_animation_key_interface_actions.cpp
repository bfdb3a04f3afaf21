#include "krel/sg/sg_animation_key_interface.h"

#include "krel/clipboard.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/io/dmx/dmx_manager.h"
#include "krel/krel_assert.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui_undo.h"
#include "krel/sg/virtual_camera.h"
#include "krel/xml_stream.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace krel::sg
{

namespace
{

constexpr const char* source_file = "sg_animation_key_interface_impl";
constexpr const char* calibration_record_type = "calibration preset";

// Item offsets from id_base_ of the interface's own settings and preset
// lists: these need no selection.
const std::set<int32_t>& interface_offsets()
{
    static const std::set<int32_t> offsets{3,  4,  145, 6,  5,  7,  10, 77, 11, 78, 12, 13, 44, 46,
                                           47, 48, 49,  50, 53, 56, 57, 36, 74, 75, 76, 52, 132};
    return offsets;
}

// Sliders send their values while dragged and flag the last one: only that
// one makes an undo step of the settings it changes.
bool is_intermediate_slider_value(const kglui::event& e)
{
    const bool slider = e.type == 4 || e.type == 5 || e.type == 6 || e.type == 7 || e.type == 15;
    return slider && !e.b;
}

bool is_device(const primitive& p)
{
    return p.is_a(projector_type) || p.is_a(camera_type) || p.is_a(moving_light_type);
}

// Kind 13 comes with its own subsystem; its code is kept so the test stays
// whole when it lands.
bool has_device_panels(const primitive& p)
{
    return is_device(p) || p.is_a(primitive_type_led_processor) || p.is_a(13);
}

projector_animation_key* current_projector_key(primitive& p)
{
    if (!is_device(p))
        return nullptr;
    return dynamic_cast<projector_animation_key*>(p.get_keys().get_current_key());
}

// A camera kind shows the view of its current key.
void apply_current_view(primitive& p)
{
    if (auto* camera = dynamic_cast<virtual_camera*>(&p))
        camera->sync_pose_from_view();
}

// The drag of a list row from `from` to `to`, one swap at a time; stops at
// the first swap that cannot be made.
template <typename Swap> void move_by_swaps(int from, int to, Swap swap)
{
    if (to < from)
        for (int k = from; k > to; --k)
        {
            if (!swap(k, true))
                return;
        }
    else
        for (int k = from; k < to; ++k)
            if (!swap(k, false))
                return;
}

void set_pan_tilt_from_fixture(fix_data& data, int32_t fixture_id)
{
    io::dmx::dmx_manager* dmx = io::dmx::dmx_manager::instance();
    data.pan = dmx->get_fixture_pan(fixture_id);
    data.tilt_v2 = dmx->get_fixture_tilt(fixture_id);
}

} // namespace

// ------------------------------------------------------------ preset operations

scene_state_key* sg_animation_key_interface::find_scene_preset(int32_t id)
{
    for (scene_state_key& key : state_keys_)
        if (key.id_ == id)
            return &key;
    return nullptr;
}

void sg_animation_key_interface::delete_scene_preset(int32_t id)
{
    const auto it = std::find_if(state_keys_.begin(), state_keys_.end(),
                                 [id](const scene_state_key& key) { return key.id_ == id; });
    if (it != state_keys_.end())
    {
        const bool was_current = it->id_ == current_id_;
        const size_t index = size_t(it - state_keys_.begin());
        state_keys_.erase(it);
        if (was_current)
        {
            if (state_keys_.empty())
                current_id_ = -1;
            else
                current_id_ = state_keys_[std::min(index, state_keys_.size() - 1)].id_;
        }
    }
    if (state_keys_.empty())
        create_scene_preset(std::string());
}

bool sg_animation_key_interface::move_scene_preset(int index, bool up)
{
    const int count = static_cast<int>(state_keys_.size());
    const int other = up ? index - 1 : index + 1;
    if (index < 0 || index >= count || other < 0 || other >= count)
        return false;
    std::swap(state_keys_[size_t(index)], state_keys_[size_t(other)]);
    return true;
}

void sg_animation_key_interface::sort_current_preset()
{
    scene_state_key* preset = get_current_state_key();
    if (!preset || !sg_)
        return;
    std::vector<sg_animation_key_data> sorted;
    for (primitive* p : sg_->get_all_primitives())
        if (p)
            if (const sg_animation_key_data* d = preset->find_key_data(p->id_))
                sorted.push_back(*d);
    preset->key_data_ = std::move(sorted);
}

void sg_animation_key_interface::update_current_preset()
{
    KREL_ASSERT(sg_ != nullptr, "sg_ != 0");
    if (!sg_ || auto_save_locked_)
        return;
    if (scene_state_key* preset = get_current_state_key())
        update_preset(*preset);
}

void sg_animation_key_interface::update_preset(scene_state_key& preset)
{
    if (!sg_)
        return;
    std::vector<int32_t> gone;
    for (sg_animation_key_data& d : preset.key_data_)
    {
        primitive* p = sg_->get_primitive(d.sg_id);
        if (!p)
        {
            gone.push_back(d.sg_id);
            continue;
        }
        d.primitive_animation_key_id = p->get_keys().get_current_id();
        if (is_device(*p))
            if (auto* key = dynamic_cast<projector_animation_key*>(p->get_keys().find_key(d.primitive_animation_key_id)))
            {
                const fix_data* data = key->get_current_key_data();
                d.fix_preset_id = data ? data->id : -1;
            }
    }
    for (const int32_t id : gone)
        preset.remove_key_data(id);
}

void sg_animation_key_interface::add_primitives_to_preset(scene_state_key* preset,
                                                          const std::vector<primitive*>& primitives)
{
    if (!preset)
        return;
    for (primitive* p : primitives)
        if (p)
            preset->add_key_data(sg_animation_key_data(p->id_, p->get_keys().get_current_id(), -1));
}

void sg_animation_key_interface::remove_primitives_from_preset(scene_state_key* preset,
                                                               const std::vector<primitive*>& primitives)
{
    if (!preset)
        return;
    for (primitive* p : primitives)
        if (p)
            preset->remove_key_data(p->id_);
}

std::vector<primitive*> sg_animation_key_interface::parse_selection(const std::string& text, std::string& user_data)
{
    std::vector<primitive*> selected;
    user_data.clear();
    std::istringstream is(text);
    std::string token;
    while (is >> token)
    {
        if (token == "<selection>")
        {
            while (is >> token && token != "</selection>")
            {
                const int32_t id = std::atoi(token.c_str());
                if (id >= 0 && sg_)
                    if (primitive* p = sg_->get_root().get_primitive_by_id(id); p && p != &sg_->get_root())
                        selected.push_back(p);
            }
            KREL_ASSERT(token == "</selection>", "token == \"</selection>\"");
        }
        else if (token == "<user_data>")
        {
            std::string part;
            while (is >> token && token != "</user_data>")
                part += (part.empty() ? "" : " ") + token;
            user_data = part;
        }
    }
    return selected;
}

void sg_animation_key_interface::apply_scene_preset(int32_t id)
{
    scene_state_key* preset = find_scene_preset(id);
    if (!sg_ || !preset)
        return;
    for (const sg_animation_key_data& d : preset->key_data_)
    {
        primitive* p = d.sg_id < 0 ? nullptr : sg_->get_primitive(d.sg_id);
        if (!p)
            continue;
        if (p->is_a(primitive_type_object) || p->is_a(primitive_type_null))
            p->get_keys().set_current_id(d.primitive_animation_key_id);
        if (p->is_a(projector_type))
        {
            primitive_animation_key* key = p->get_keys().get_current_key();
            auto* pk = dynamic_cast<projector_animation_key*>(key);
            const fix_data* data = pk ? pk->get_current_key_data() : nullptr;
            if (key && key->id == d.primitive_animation_key_id && (data ? data->id : -1) == d.fix_preset_id)
                continue;
        }
        add_transition(p, &d, pfod_, pbd_, pfid_);
    }
    current_id_ = id;
}

// ------------------------------------------------------------ views and models

void sg_animation_key_interface::map_view_to_model(primitive* p, int32_t model_id)
{
    if (!sg_ || !p || model_id < 0)
        return;
    projector_animation_key* key = current_projector_key(*p);
    if (!key)
        return;
    view_control* view = key->get_current_view_control();
    if (!(key->view_control_count() == 1 && view && view->get_prim_ref_id() == -1))
        view = &key->add_view_control();
    primitive* model = sg_->get_primitive(model_id);
    if (!model)
        return;
    view->set_reference_object(model, true);
    if (!p->is_a(13))
        view->add_linked_id(model_id);
    auto& calibration = view->get_calibration_interface();
    if (p->is_a(moving_light_type))
    {
        calibration.set_calibration_mode(1);
        calibration.linked_fixture_id = key->fix_id;
    }
    else
        calibration.set_calibration_mode(p->is_a(13) ? 2 : 0);
}

void sg_animation_key_interface::link_view_to_model(primitive* p, int32_t model_id)
{
    if (!sg_ || !p || model_id < 0)
        return;
    projector_animation_key* key = current_projector_key(*p);
    primitive* model = sg_->get_primitive(model_id);
    view_control* view = key ? key->get_current_view_control() : nullptr;
    if (!view || !model)
        return;
    view->set_reference_object(model, false);
    view->add_linked_id(model_id);
}

void sg_animation_key_interface::clear_calibration_points(primitive* p)
{
    if (!p || !p->is_a(moving_light_type))
        return;
    projector_animation_key* key = current_projector_key(*p);
    if (view_control* view = key ? key->get_current_view_control() : nullptr)
        view->get_calibration_interface().set_points({}, {}, false);
}

void sg_animation_key_interface::reset_blending_masks()
{
    // The mask records are the projectors' entries in the presets: each one
    // gets a new, empty mask that the next bake renders again.
    blending_interface_.gpu_cache.clear();
    for (scene_state_key& preset : state_keys_)
        for (sg_animation_key_data& d : preset.key_data_)
            d.mask_.reset_shared_data();
}

// ------------------------------------------------------------ calibration copy and paste

void sg_animation_key_interface::copy_calibration_preset(const kglui::event& e)
{
    if (e.id - id_base_ != 34)
        return;
    primitive* source = get_current_primitive();
    projector_animation_key* key = source ? current_projector_key(*source) : nullptr;
    if (!key)
        return;
    std::ostringstream pak;
    key->write(pak);
    xml_stream_ptr tree = xml_stream::create("root");
    xml_stream_ptr stream = xml_stream::create("pak_stream");
    stream->add_sub_stream(xml_stream::create_value("p_id", int(source->id_)));
    stream->add_sub_stream(xml_stream::create_value("pak_id", int(key->id)));
    stream->add_sub_stream(xml_stream::create_value("pak_type", int(key->type())));
    xml_stream_ptr data = xml_stream::create("data");
    data->add_sub_stream(xml_stream::create_node("pak", pak.str()));
    stream->add_sub_stream(data);
    tree->add_sub_stream(stream);
    clipboard_data record(calibration_record_type);
    record.set_data(tree);
    clipboard::instance()->set_data(record);
}

std::string sg_animation_key_interface::get_clipboard_calibration_text()
{
    const clipboard_data record = clipboard::instance()->get_data();
    if (record.get_type() != calibration_record_type || !record.get_data())
        return {};
    return record.get_data()->to_string();
}

void sg_animation_key_interface::show_paste_box(const kglui::event& e)
{
    const std::string text = get_clipboard_calibration_text();
    if (text.empty())
        return;
    paste_box_requested_ = true;
    const auto choice = [&](int32_t value)
    {
        kglui::event sent(e.type, id_base_ + 45, value);
        sent.s_id = e.s_id;
        sent.sd = text;
        return sent;
    };
    using entry = kglui::message_box::button_entry;
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    const kglui::mouse_event mouse = root->get_mouse_state();
    auto* box = new kglui::message_box("Paste Calibration Options", std::string(), kglui::invalid_id,
                                       mouse.position, true, entry("Replace Calibration", 1, choice(1), 13),
                                       entry("Merge Points", 2, choice(2), -1),
                                       entry("Cancel", 0, choice(0), 27), nullptr);
    root->show_modal(box, false);
}

void sg_animation_key_interface::paste_calibration_preset(const kglui::event& e)
{
    if (e.id - id_base_ != 45 || e.sd.empty())
        return;
    xml_stream_ptr tree = xml_stream::create_from_string(e.sd);
    if (!tree)
        return;
    KREL_ASSERT(tree->tag_ == "root", "tree->tag_ == \"root\"");
    int32_t p_id = -1, pak_id = -1, pak_type = -1;
    tree->get_value("p_id", p_id);
    tree->get_value("pak_id", pak_id);
    tree->get_value("pak_type", pak_type);
    std::string pak_text;
    if (xml_stream_ptr stream = tree->get_child("pak_stream"))
        if (xml_stream_ptr data = stream->get_child("data"))
            if (!data->children_.empty())
                pak_text = data->children_.front()->value_;

    primitive* target = get_current_primitive();
    projector_animation_key* key = target ? current_projector_key(*target) : nullptr;
    if (!key || key->type() != pak_type)
        return;
    if (e.i == 2)
    {
        projector_animation_key copied("State Key", -1);
        std::istringstream is(pak_text);
        copied.read(is);
        const view_control* from = copied.get_current_view_control();
        view_control* to = key->get_current_view_control();
        if (from && to)
        {
            if (to->get_prim_ref_id() == -1)
                to->set_prim_ref_id(from->get_prim_ref_id());
            const auto& source = from->get_calibration_interface();
            auto& calibration = to->get_calibration_interface();
            // The record's lists are taken only as far as all three go, and
            // only into a calibration whose own lists agree.
            const std::vector<math::vector3d> points = source.get_points_3d(true);
            const size_t count = std::min({points.size(), source.pixels.size(), source.is_active.size()});
            if (calibration.points_3d.size() == calibration.pixels.size() &&
                calibration.points_3d.size() == calibration.is_active.size())
            {
                for (size_t n = 0; n < count; ++n)
                {
                    calibration.points_3d.push_back(points[n]);
                    calibration.pixels.push_back(source.pixels[n]);
                    calibration.is_active.push_back(source.is_active[n]);
                }
                if (count > 0)
                    calibration.update();
            }
        }
    }
    else if (e.i == 1)
    {
        const int32_t own_id = key->id;
        std::istringstream is(pak_text);
        key->read(is);
        key->id = own_id;
        // The record's indices point into its own lists: they never reach
        // past what the key now holds.
        if (key->views.empty())
            key->add_view_control();
        key->cur_vc_ = std::clamp(key->cur_vc_, int32_t(0), int32_t(key->view_control_count() - 1));
        key->cur_fd_ = std::clamp(key->cur_fd_, int32_t(-1), int32_t(key->fixture_presets.size()) - 1);
    }
    if (view_control* view = key->get_current_view_control())
        view->update_pose_from_calibration(target->get_parent_world_matrix(false));
    apply_current_view(*target);
}

// ------------------------------------------------------------ events

bool sg_animation_key_interface::handle_event(const kglui::event& e)
{
    const int32_t offset = e.id - id_base_;
    const bool recording = undo_recorder_ && undo_recorder_->is_recording();

    if (interface_offsets().count(offset) != 0)
    {
        // Duplicating a preset adds keys to its primitives and recalling one
        // switches their keys: a snapshot of the presets alone would leave
        // those behind on undo, so these two take the whole scene.
        const bool touches_primitives = offset == 145 || (offset == 6 && e.et == 13);
        const char* kind = touches_primitives ? sg_ui_undo::scene_undo_name : sg_ui_undo::scene_preset_undo_name;
        std::string before;
        if (recording)
            before = touches_primitives ? undo_recorder_->write_scene_snapshot()
                                        : undo_recorder_->write_preset_snapshot();
        handle_interface_event(e);
        if (recording && !is_intermediate_slider_value(e))
            undo_manager::instance()->push_action(undo_recorder_->make_named_undo_action(kind, before));
        return true;
    }

    std::string user_data;
    const std::vector<primitive*> selected = parse_selection(e.s_id, user_data);
    const std::string primitives_before =
        recording ? undo_recorder_->write_primitive_snapshot(selected) : std::string();
    const auto push_primitive_step = [&]
    {
        if (recording)
            undo_manager::instance()->push_action(undo_recorder_->make_primitive_undo_action(primitives_before));
    };

    bool handled = false;
    for (size_t k = 0; k < selected.size(); ++k)
        handled = handle_primitive_event(e, *selected[k], k == 0, user_data);
    if (handled)
    {
        push_primitive_step();
        return true;
    }

    bool result = false;
    for (primitive* p : selected)
    {
        bool found = false;
        const bool changed = handle_blending_event(e, *p, found);
        if (found)
            result = changed;
    }
    if (result && !is_intermediate_slider_value(e))
        push_primitive_step();
    return result;
}

bool sg_animation_key_interface::handle_interface_event(const kglui::event& e)
{
    blending::blending_options& options = blending_interface_.get_options();
    switch (e.id - id_base_)
    {
    case 3:
        create_scene_preset(std::string());
        break;
    case 4:
        delete_scene_preset(current_id_);
        break;
    case 145:
        if (sg_)
            sg_->duplicate_scene_preset(current_id_);
        break;
    case 6:
        if (e.et == 0)
            delete_scene_preset(e.c_id);
        else if (e.et == 6)
        {
            if (e.i == 46 && e.ad == 0.0 && e.bd == 0.0 && e.cd == 0.0)
                delete_scene_preset(current_id_);
        }
        else if (e.et == 7)
        {
            if (scene_state_key* preset = find_scene_preset(e.c_id))
                preset->name_ = e.s;
        }
        else if (e.et == 13)
        {
            if (find_scene_preset(e.c_id))
            {
                apply_scene_preset(e.c_id);
                sort_current_preset();
            }
        }
        else if (e.et == 14)
        {
            const int from = e.i;
            const int to = int(e.ad + e.cd);
            const int count = static_cast<int>(state_keys_.size());
            if (from < 0 || from >= count)
                break;
            int now_at = -1;
            if (to < from)
            {
                for (int k = from; k > to && k > 0; --k)
                    move_scene_preset(k, true);
                now_at = to;
            }
            else
            {
                for (int k = from; k <= to - 2; ++k)
                    if (!move_scene_preset(k, false))
                        break;
                now_at = to - 1;
            }
            if (scene_state_key* preset = get_state_key(now_at))
                current_id_ = preset->id_;
        }
        break;
    case 5:
        update_current_preset();
        break;
    case 7:
        auto_save_locked_ = e.b;
        break;
    case 10:
        if (sg_)
            add_primitives_to_preset(get_current_state_key(), sg_->get_selected_primitives());
        break;
    case 77:
        if (sg_)
            add_primitives_to_preset(get_current_state_key(), sg_->get_animation_selected_primitives());
        break;
    case 11:
        if (sg_)
            remove_primitives_from_preset(get_current_state_key(), sg_->get_selected_primitives());
        break;
    case 78:
        if (sg_)
            remove_primitives_from_preset(get_current_state_key(), sg_->get_animation_selected_primitives());
        break;
    case 12:
        if (sg_)
            add_primitives_to_preset(get_current_state_key(), sg_->get_all_primitives());
        break;
    case 13:
        if (scene_state_key* preset = get_current_state_key())
            preset->clear_key_data();
        break;
    case 44:
        options.enable_blending = e.b;
        break;
    case 46:
        options.blending_type = e.i;
        break;
    case 47:
        refresh_blending();
        break;
    case 48:
        options.mask_width = int32_t(e.d);
        break;
    case 49:
        options.mask_height = int32_t(e.d);
        break;
    case 50:
        options.blending_blur = e.d;
        break;
    case 53:
        options.blending_zone_size = e.d;
        break;
    case 56:
        options.show_blending_debug = e.b;
        break;
    case 57:
        reset_blending_masks();
        break;
    case 36:
        model_selection_id_ = e.i;
        break;
    case 74:
        pfod_ = e.d;
        break;
    case 75:
        pfid_ = e.d;
        break;
    case 76:
        pbd_ = e.d;
        break;
    case 52:
        caci_ = int32_t(e.d);
        break;
    case 132:
        show_preset_name_dialog(true, e.s_id);
        break;
    default:
        return false;
    }
    return true;
}

bool sg_animation_key_interface::handle_primitive_event(const kglui::event& e, primitive& p, bool first,
                                                        const std::string& user_data)
{
    primitive_key_list& keys = p.get_keys();
    primitive_animation_key* key = keys.get_current_key();
    const int32_t offset = e.id - id_base_;
    switch (offset)
    {
    case 24:
        if (e.d >= 0.0)
            p.set_max_speed_t(e.d);
        return true;
    case 25:
        if (e.d >= 0.0)
            p.set_max_acc_t(e.d);
        return true;
    case 26:
        if (e.d >= 0.0)
            p.set_max_speed_r(e.d);
        return true;
    case 27:
        if (e.d >= 0.0)
            p.set_max_acc_r(e.d);
        return true;
    case 28:
        if (e.d >= 0.0)
            p.set_max_speed_s(e.d);
        return true;
    case 29:
        if (e.d >= 0.0)
            p.set_max_acc_s(e.d);
        return true;
    case 84:
    case 85:
    case 86:
        if (key)
            key->translate[offset - 84] = e.d;
        return true;
    case 87:
    case 88:
    case 89:
        if (key)
            key->rotate[offset - 87] = e.d;
        return true;
    case 90:
    case 91:
    case 92:
        if (key)
            key->scale[offset - 90] = e.d;
        return true;
    case 81:
        if (key)
            key->opacity = e.d;
        return true;
    case 82:
        if (key)
            key->opacity_dur = e.d;
        return true;
    case 30:
        keys.add_key(std::string());
        update_current_preset();
        return true;
    case 31:
        keys.set_auto_save_locked(e.b);
        return true;
    case 134:
        new_preset_name_ = e.s;
        return true;
    case 135:
        keys.add_key(new_preset_name_);
        update_current_preset();
        show_preset_name_dialog(false, std::string());
        return true;
    case 136:
        show_preset_name_dialog(false, std::string());
        return true;
    case 32:
    case 34:
        switch (e.et)
        {
        case 0:
            keys.remove_key(keys.find_key_index(e.c_id));
            if (keys.size() == 0)
                keys.add_key(std::string());
            apply_current_view(p);
            break;
        case 7:
            if (primitive_animation_key* named = keys.find_key(e.c_id))
                named->name = e.s;
            break;
        case 13:
        {
            const bool changed = keys.get_current_id() != e.c_id;
            keys.set_current_id(e.c_id);
            update_current_preset();
            if (changed)
                start_key_transition(&p, nullptr);
            apply_current_view(p);
            break;
        }
        case 14:
        {
            const int to = int(e.ad + e.cd);
            // Downwards the row lands above the one it was dropped on.
            move_by_swaps(e.i, to < e.i ? to : to - 1, [&](int k, bool up) { return keys.swap_keys(k, up); });
            break;
        }
        case 28:
            if (first && !e.ne)
                copy_calibration_preset(e);
            break;
        case 29:
            if (first && !e.ne)
                show_paste_box(e);
            break;
        default:
            break;
        }
        return true;
    case 45:
        if (first)
            paste_calibration_preset(e);
        return true;
    default:
        break;
    }

    // The rest edits devices.
    if (!has_device_panels(p))
        return false;
    projector_animation_key* pk = current_projector_key(p);
    switch (offset)
    {
    case 33:
        keys.add_key(std::string());
        update_current_preset();
        return true;
    case 40:
        if (!pk)
            return true;
        if (e.et == 0)
        {
            pk->remove_view_control(e.i);
            apply_current_view(p);
        }
        else if (e.et == 13)
        {
            pk->cur_vc_ = e.i;
            apply_current_view(p);
        }
        else if (e.et == 14)
            move_by_swaps(e.i, int(e.ad + e.cd), [&](int k, bool up) { return pk->swap_view_controls(k, up); });
        return true;
    case 38:
        if (e.et == 0 && pk)
            pk->remove_linked_id(e.c_id);
        else if (e.et == 10 && sg_)
            sg_->link_objects_to_animation_views(e.lvid);
        else if (e.et == 14 && pk)
        {
            std::vector<int32_t> order = pk->get_linked_ids(true);
            const int to = int(e.ad + e.cd);
            for (const int32_t id : e.lvid)
            {
                const auto old = std::find(order.begin(), order.end(), id);
                const ptrdiff_t old_index = old == order.end() ? -1 : old - order.begin();
                const ptrdiff_t at = std::clamp<ptrdiff_t>(to, 0, ptrdiff_t(order.size()));
                order.insert(order.begin() + at, id);
                if (old_index >= 0)
                    order.erase(order.begin() + (old_index >= at ? old_index + 1 : old_index));
            }
            pk->set_linked_order(order);
        }
        return true;
    case 72:
        if (e.et == 10 && sg_)
            sg_->link_objects_to_animation_views(e.lvid);
        return true;
    case 80:
        if (fix_data* data = pk ? pk->get_current_key_data() : nullptr)
        {
            const int32_t id = std::atoi(user_data.c_str());
            for (linked_item& item : data->linked_ids)
                if (item.id == id)
                {
                    item.blocker = e.b;
                    break;
                }
        }
        return true;
    case 35:
        if (pk && e.i >= 0 && sg_ && sg_->get_primitive(e.i))
            pk->link_reference_id(e.i);
        return true;
    case 39:
        map_view_to_model(&p, model_selection_id_);
        return true;
    case 66:
        link_view_to_model(&p, model_selection_id_);
        return true;
    case 69:
        if (!pk)
            return true;
        if (e.et == 13)
        {
            pk->cur_fd_ = e.i - 1;
            update_current_preset();
        }
        else if (e.et == 7)
        {
            if (fix_data* preset = pk->get_fixture_preset(e.c_id))
                preset->name = e.s;
        }
        else if (e.et == 0)
        {
            pk->remove_fixture_preset(e.c_id);
            update_current_preset();
        }
        else if (e.et == 14)
            move_by_swaps(e.i - 1, int(e.ad) - 1,
                          [&](int k, bool up) { return pk->swap_fixture_presets(k, up); });
        return true;
    case 68:
        if (pk)
        {
            fix_data& made = pk->add_fixture_preset();
            set_pan_tilt_from_fixture(made, pk->fix_id);
            pk->store_view_pose(&made);
            update_current_preset();
        }
        return true;
    case 70:
        if (fix_data* data = pk ? pk->get_current_key_data() : nullptr)
        {
            set_pan_tilt_from_fixture(*data, pk->fix_id);
            pk->store_view_pose(data);
        }
        return true;
    case 71:
        start_key_transition(&p, nullptr);
        return true;
    case 137:
        if (pk)
        {
            pk->reset_preset_pose();
            if (view_control* view = pk->get_current_view_control())
                view->update_pose_from_calibration(p.get_parent_world_matrix(false));
        }
        return true;
    case 131:
        clear_calibration_points(&p);
        return true;
    case 54:
        return true;
    default:
        return false;
    }
}

bool sg_animation_key_interface::handle_blending_event(const kglui::event& e, primitive& p, bool& found)
{
    found = false;
    if (!p.is_a(projector_type))
        return false;
    projector_animation_key* key = current_projector_key(p);
    if (!key)
        return false;
    blending::blending_parameters_data* bpd = nullptr;
    if (fix_data* data = key->get_current_key_data())
        bpd = &data->bpd;
    else if (scene_state_key* preset = get_current_state_key())
        bpd = preset->find_blending_parameters(p.id_);
    if (!bpd)
        return false;
    found = true;
    switch (e.id - id_base_)
    {
    case 59:
        bpd->alpha_contrast = std::max(0.0, e.d / 100.0);
        return true;
    case 60:
        bpd->alpha_gamma_new = e.d;
        return true;
    case 61:
        bpd->alpha_blend_1 = e.d;
        return true;
    case 64:
        bpd->black_level = e.d / 1000.0;
        return true;
    case 65:
        bpd->black_level_gamma = e.d;
        return true;
    case 93:
        *bpd = blending::blending_parameters_data();
        return true;
    default:
        return false;
    }
}

} // namespace krel::sg
