#include "krel/show/show_interface.h"

#include "krel/color_correction_interface_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/item.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/scene_graph_screens.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_dmx_control_types.h"
#include "krel/show/time_code_data.h"
#include "krel/string_utils.h"
#include "krel/timing/scoped_duration_log.h"
#include "krel/xml_utils.h"

#include <cmath>
#include <sstream>

namespace krel::show
{

namespace
{

// Kind code of floating widgets in the UI root.
constexpr int32_t floating_widget_kind = 9;
// A preview window whose kind shows the show's output.
constexpr int32_t show_preview_kind = 1;
// Offset of preview window i's UI id from the preview manager's base.
constexpr int32_t preview_window_offset = 37;

// Reads "<tag> value </tag>" children, one value per line, into the
// handlers by tag; unknown tokens are passed over.
template <typename T> void read_value(std::istream& is, const std::string& tag, T& value)
{
    is >> value;
    std::string closing;
    is >> closing;
    report_assertion(closing == "</" + tag + ">", ("token == \"</" + tag + ">\"").c_str(), "show_interface",
                     __LINE__);
}

} // namespace

show_interface::show_interface() : single_thread_observer("MEDIA_TASK_MANAGER")
{
    controller_.for_each_module(
        [this](show_controller_module& module)
        { module.set_update_callback([this](type::show_update_event& event) { on_update_event(event); }); });
    controller_.for_each_module([this](show_controller_module& module) { module.set_owner(&settings_); });
    const dmx_module_ids dmx_ids = register_show_dmx_control_types();
    settings_.dmx_module_ids = {dmx_ids.media, dmx_ids.timeline};
    time_line::ltc_hooks hooks;
    hooks.sources = &controller_.time_code_interface_;
    hooks.clock = &settings_.get_clock();
    hooks.settings = &settings_;
    // The chase seeks the show clock (request 2, forced).
    hooks.update_callback = [this](int32_t, const timing::time& t, bool force) { set_time(t, 0, force); };
    controller_.time_line_.set_ltc_hooks(std::move(hooks));
    color_correction_interface::instance()->register_update_callback([this](type::show_update_event& event)
                                                                     { on_update_event(event); });
}

show_interface::~show_interface()
{
    timing::scoped_duration_log duration("~show_interface()", 0);
    // The panel must not call into a show that is gone.
    if (color_correction_interface::has_instance())
        color_correction_interface::instance()->register_update_callback({});
    settings_.get_sequence_interface().set_scene(nullptr);
}

void show_interface::render(bool controller_rendering)
{
    using monitoring::profiler_scope;
    process_notifications();

    time_line& timeline = controller_.time_line_;
    time_engine& clock = settings_.get_clock();
    sequence_interface& sequences = settings_.get_sequence_interface();
    {
        profiler_scope scope("update_ltc", true);
        controller_.time_code_interface_.update();
        if (timeline.update_ltc())
            timeline.set_current_time(clock.get_current_time());
    }
    if (KREL_ASSERT(sg_ != 0) && virtual_camera_query_)
        settings_.virtual_camera_ids = virtual_camera_query_();
    {
        profiler_scope scope("receive_free_run_sync");
        receive_free_run_sync();
    }
    const bool render_flag = snapshot_requested_ ? false : controller_rendering;
    {
        profiler_scope scope("pre_check_pause_cue");
        pre_check_pause_cue();
    }
    const timing::time render_time = timeline.get_current_time();
    const bool preview_visible = render_flag && is_preview_visible();
    {
        profiler_scope scope("sequence_interface().render", true);
        sequences.render(render_time, render_flag, preview_visible);
    }
    if (sequences.get_refresh_requested())
        pending_updates_.set_bits(module_time_line, module_clip_creator);
    if (snapshot_requested_)
    {
        // Cleared whatever the outcome: one request, one attempt.
        snapshot_requested_ = false;
        save_current_layer_picture();
    }
    {
        profiler_scope scope("render_update_interfaces", true);
        timeline.update();
    }
    {
        profiler_scope scope("update_color_correction_selected_clips", true);
        update_color_correction_selection();
    }
    {
        profiler_scope scope("send_free_run_sync");
        send_free_run_sync();
    }
}

void show_interface::set_scene_graph(sg::scene_graph* sg)
{
    sequence_interface& sequences = settings_.get_sequence_interface();
    // The sequences let go of the old scene before its queries go.
    sequences.set_scene(nullptr);
    screens_.reset();
    sg_ = sg;
    if (sg != nullptr)
    {
        screens_ = std::make_unique<sg::scene_graph_screens>(*sg);
        sequences.set_scene(screens_.get());
    }
}

bool show_interface::is_preview_visible()
{
    preview_window_manager& previews = controller_.preview_window_manager_;
    const auto& records = previews.get_previews();
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (records[i].kind != show_preview_kind)
            continue;
        const kglui::item* window = kglui::kglui_interface::instance()->find_item_by_id(
            previews.get_id_base() + preview_window_offset + int32_t(i), floating_widget_kind);
        if (window != nullptr && window->is_visible_in_tree())
            return true;
    }
    return false;
}

void show_interface::update_color_correction_selection()
{
    color_correction_interface* cc = color_correction_interface::instance();
    if (cc->get_mode() != color_correction_interface::mode_clip_selection)
        return;
    const sequence* current = settings_.get_sequence_interface().get_current_sequence(true);
    if (current == nullptr)
        return;
    const auto selected = current->get_selected_containers();
    if (layer* l = current->get_current_layer())
        cc->set_source_texture(l->get_output_texture());
    if (selected.empty())
        return;
    std::vector<int32_t> ids;
    color_correction_interface::record_ptr first;
    for (const auto& clip : selected)
    {
        const auto& record = clip->get_state().color_correction;
        if (!record)
            continue;
        ids.push_back(record->id);
        if (!first)
            first = record;
    }
    const std::string title =
        ids.size() >= 2 ? "Multiple Clips Selected" : selected.front()->get_display_name();
    cc->set_selection(color_correction_data::target_clip, first, std::move(ids), title);
}

bool show_interface::update_time()
{
    return push_time(settings_.get_clock().get_current_time());
}

bool show_interface::push_time(const timing::time& t)
{
    controller_.time_line_.set_current_time(t);
    auto& windows = controller_.keyframe_editor_.get_windows();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].open)
            controller_.keyframe_editor_.set_window_time(i, t);
    controller_.layer_interface_.set_current_time(t);
    if (t.get_milliseconds() < previous_show_time_.get_milliseconds())
        previous_show_time_ = t - 1000.0;
    clip_creator& creator = controller_.clip_creator_;
    if (t == creator.get_time())
        return false;
    creator.set_time(t);
    creator.set_dirty(true);
    return true;
}

void show_interface::set_time(const timing::time& t, int64_t clock_ms, bool force)
{
    const int32_t mode = controller_.time_line_.get_playhead_follow_mode();
    if (!force && mode == time_line::preview_programming)
        return;
    time_engine& clock = settings_.get_clock();
    if (mode != time_line::preview_programming)
    {
        std::lock_guard lock(clock.get_mutex());
        if (!clock.is_master() && clock.clock_ms() - clock.get_last_master_ms() <= master_silence_ms)
            return;
    }
    if (t.get_milliseconds() < previous_show_time_.get_milliseconds())
        previous_show_time_ = t - 1000.0;
    clock.set_time(t, clock_ms);
    push_time(clock.get_current_time());
}

bool show_interface::set_framerate(int32_t framerate)
{
    if (!settings_.set_framerate(framerate))
        return false;
    controller_.time_line_.update_regions();
    controller_.time_line_.update_timeline_layers();
    return true;
}

void show_interface::apply_show_state(const std::string& text)
{
    int32_t seq_id = -1;
    bool free_run = false;
    bool cross_fade = false;
    double cross_fade_time = 0.0;
    double speed = 0.0;
    std::istringstream is(text);
    std::string token;
    while (is >> token)
    {
        if (token == "<seq_id>")
            read_value(is, "seq_id", seq_id);
        else if (token == "<free_run>")
            read_value(is, "free_run", free_run);
        else if (token == "<ucf>")
            read_value(is, "ucf", cross_fade);
        else if (token == "<ucft>")
            read_value(is, "ucft", cross_fade_time);
        else if (token == "<speed>")
            read_value(is, "speed", speed);
        if (is.fail())
            break;
    }
    sequence_interface& sequences = settings_.get_sequence_interface();
    sequences.set_current_sequence(seq_id);
    settings_.global_free_run = free_run;
    sequences.set_cross_fade_enabled(cross_fade);
    sequences.set_cross_fade_time(cross_fade_time);
    settings_.get_clock().set_speed(speed);
    controller_.time_line_.set_speed(speed);
    controller_.layer_interface_.set_playback_speed(speed);
    controller_.time_line_.set_dirty(true);
    controller_.time_line_.request_update();
}

std::string show_interface::write_show_state()
{
    sequence_interface& sequences = settings_.get_sequence_interface();
    return xml_utils::make_element<int>("seq_id", sequences.get_current_sequence_id()) +
           xml_utils::make_element<bool>("free_run", settings_.global_free_run) +
           xml_utils::make_element<bool>("ucf", sequences.is_cross_fade_enabled()) +
           xml_utils::make_element<double>("ucft", sequences.get_cross_fade_time()) +
           xml_utils::make_element<double>("speed", settings_.get_clock().get_speed());
}

void show_interface::create_widgets(int32_t base)
{
    ui_id_base_ = base;
    controller_.time_code_interface_.create_panel(base);
    widgets_created_ = true;
}

bool show_interface::on_kglui_event(const kglui::event& e)
{
    const int32_t offset = e.id - ui_id_base_;
    // The modules first, in their order; of them the time-code panel is built.
    const bool handled = widgets_created_ && offset >= time_code_interface::first_panel_offset &&
                         offset <= time_code_interface::last_panel_offset;
    if (handled)
        controller_.time_code_interface_.kglui_callback(e);
    time_line& timeline = controller_.time_line_;
    switch (offset)
    {
    case event_time_strobe:
        // A speed that is no number would stall every clip's clock for good.
        if (std::isfinite(e.d))
            settings_.get_clock().set_speed(e.d);
        break;
    case event_play:
        settings_.get_clock().set_speed(1.0);
        break;
    case event_pause:
        settings_.get_clock().set_speed(0.0);
        break;
    case event_timeline_layout_a:
    case event_timeline_layout_b:
        settings_.timeline_layout[offset == event_timeline_layout_a ? 0 : 1] = int32_t(e.d);
        timeline.set_dirty(true);
        timeline.request_update();
        break;
    case event_snapshot:
        if (!e.ne)
            snapshot_requested_ = true;
        break;
    case event_apply_show_state:
        if (timeline.get_playhead_follow_mode() != time_line::preview_programming)
            apply_show_state(e.sd);
        break;
    default:
        break;
    }
    return handled;
}

void show_interface::reset_sequences()
{
    sequence_interface& sequences = settings_.get_sequence_interface();
    sequences.clear_sequences();
    sequences.create_sequence(true);
    if (settings_.get_time_code_data())
        settings_.get_time_code_data()->clear();
    pending_updates_.set_value(~uint32_t(0));
}

void show_interface::request_module_refresh(int32_t type_id)
{
    pending_updates_.set_bit(uint8_t(type_id));
}

bool show_interface::apply_pending_updates()
{
    if (pending_updates_.get_bit_value(module_time_line))
    {
        controller_.time_line_.set_dirty(true);
        controller_.time_line_.request_update();
    }
    const bool clip_creator_bit = pending_updates_.get_bit_value(module_clip_creator);
    pending_updates_.set_value(0);
    if (clip_creator_bit)
        controller_.clip_creator_.set_dirty(true);
    return clip_creator_bit;
}

bool show_interface::is_media_used(const std::string& name) const
{
    std::lock_guard lock(used_media_mutex_);
    return used_media_names_.count(string_utils::to_lower(name)) != 0;
}

} // namespace krel::show
