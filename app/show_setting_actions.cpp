#include "app/show_setting_actions.h"

#include "app/model_frame.h"
#include "app/orvane_model.h"
#include "krel/gl/nvapi_gsync_impl.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/show/container_state.h"
#include "krel/show/layer_container_impl.h"
#include "krel/show/layer_impl.h"
#include "krel/show/media_mode_names.h"
#include "krel/show/sequence_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_data.h"
#include "krel/show/show_interface.h"
#include "krel/show/sub_sequence_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_line_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace krel
{
namespace
{

constexpr int32_t play_event_id = 20001015;
constexpr int32_t pause_event_id = 20001016;
constexpr int32_t frame_rate_panel_id = 10003035;
constexpr int32_t sync_panel_id = 10003200;
constexpr int32_t colour_button_id = 401;
constexpr int32_t colour_picked_id = 402;

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}

// Every item of a refreshed panel shows the value it stands for again.
void refresh_panel(int32_t id)
{
    for (kglui::item* it : root()->get_items_by_id(id, kglui::item_type::any))
        it->update_display_text();
}

// The number of a clip kind from a button's string id; -1 when it is none.
int32_t clip_kind_of(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || *end != '\0' || value < 0 ||
        value >= long(show::show_data::media_mode_count))
        return -1;
    return int32_t(value);
}

kglui::color to_ui_colour(const show::clip_colour& c)
{
    return {c.r, c.g, c.b, c.a};
}

void show_kind_colours(show::show_data& settings)
{
    for (kglui::item* it : root()->get_items_by_id(colour_button_id, kglui::item_type::any))
    {
        const int32_t kind = clip_kind_of(it->get_string_id());
        if (kind >= 0)
            {
            const kglui::color c = to_ui_colour(settings.default_clips_color[size_t(kind)]);
            it->set_colors(c, c);
        }
    }
}

void set_toggle(int32_t id, bool on)
{
    for (kglui::item* it : root()->get_items_by_id(id, kglui::item_type::toggle))
        static_cast<kglui::toggle*>(it)->value_ = on;
}

// The frame rates of the "Frame rate" entries, by entry id.
int32_t frame_rate_of_entry(int32_t entry)
{
    static constexpr std::pair<int32_t, int32_t> entries[] = {
        {10113742, 23976}, {10003043, 24000}, {10003044, 25000}, {10003045, 29970},
        {10003046, 30000}, {10003094, 50000}, {10113743, 59940}, {10003095, 60000}};
    for (const auto& [id, rate] : entries)
        if (id == entry)
            return rate;
    return 0;
}

void play_pause(orvane_model& model, kglui::event& e)
{
    show::show_interface& show = model.get_project().show_interface();
    show::time_line& timeline = show.get_controller().time_line_;
    const bool playing = timeline.get_speed() != 0.0;
    const double speed = playing ? 0.0 : 1.0;
    e.id = playing ? pause_event_id : play_event_id;
    show.get_settings().get_clock().set_speed(speed);
    timeline.set_speed(speed);
    if (show::sequence* current = show.get_settings().get_sequence_interface().get_current_sequence())
        for (const auto& sub : current->get_sub_sequences())
            for (const auto& layer : sub->get_layers())
                layer->set_playback_speed(speed);
    if (e.ne)
        return;
    // Previewed programming stays on this server.
    if (timeline.is_preview_programming())
        e.id = kglui::invalid_id;
}

void set_default_duration(orvane_model& model, const kglui::event& e)
{
    show::show_data& settings = model.get_project().show_interface().get_settings();
    struct field
    {
        timing::time show::show_data::* value;
        const char* name;
    };
    static constexpr field fields[] = {{&show::show_data::sequence_show_time, "sequence"},
                                       {&show::show_data::composition_show_time, "composition"},
                                       {&show::show_data::clip_show_time, "clip"},
                                       {&show::show_data::region_show_time, "region"},
                                       {&show::show_data::marker_clip_time, "marker clip"}};
    const field& f = fields[e.id - 10003118];
    timing::time value = settings.*f.value;
    const timing::time one_minute(0, 1, 0, 0);
    if (kglui::parse_time_text(e.s, value) && value >= one_minute && value <= settings.max_show_time)
        settings.*f.value = value;
    else
        log_stream::warning("") << "Invalid default " << f.name << " time duration";
    refresh_panel(frame_rate_panel_id);
}

void set_frame_lock(orvane_model& model, const kglui::event& e)
{
    gl::nvapi_wrapper* wrapper = gl::nvapi_wrapper::instance();
    // Without the driver's boards there is nothing to lock.
    if (!wrapper->is_initialized())
    {
        log_stream::verbose() << "orvane_model : frame lock " << e.id << " without a frame-lock board ; ignored.";
        return;
    }
    gl::nvapi_gsync& gsync = wrapper->get_gsync();
    switch (e.id)
    {
    case 10113745:
        gsync.update(true);
        break;
    case 10113746:
    {
        const int32_t role = model.local_orvane_data().orvane_type;
        const bool master =
            (model.get_frame().sync_master() && (role == 0 || role == 1)) || model.get_frame_lock_force_master();
        gsync.set_sync(e.b, master);
        break;
    }
    case 10113747:
        gsync.set_external_source(e.b);
        break;
    case 10113749:
        gsync.set_auto_update(e.b);
        break;
    default:
        break;
    }
}

void run_small_family(orvane_model& model, kglui::event& e)
{
    show::show_data& settings = model.get_project().show_interface().get_settings();
    switch (e.id)
    {
    case 401:
    {
        const int32_t kind = clip_kind_of(e.s_id);
        const std::string name = kind >= 0 ? show::media_mode_name(kind) : std::string();
        const show::clip_colour current =
            kind >= 0 ? settings.default_clips_color[size_t(kind)] : show::clip_colour{};
        if (!e.ne)
            root()->show_color_picker(name + " Default Color", to_ui_colour(current), colour_picked_id, e.s_id, -1,
                                      "");
        return;
    }
    case 402:
    {
        // The kind comes with the event: one outside the table changes nothing.
        const int32_t kind = clip_kind_of(e.s_id);
        if (kind < 0)
        {
            log_stream::warning() << "orvane_model : no clip kind \"" << e.s_id << "\" for a default colour.";
            return;
        }
        show::clip_colour& c = settings.default_clips_color[size_t(kind)];
        c.r = e.ad;
        c.g = e.bd;
        c.b = e.cd;
        show_kind_colours(settings);
        return;
    }
    case 403:
        for (size_t kind = 0; kind < settings.default_clips_color.size(); ++kind)
            settings.default_clips_color[kind] = show::show_data::default_clip_colour(int32_t(kind));
        show_kind_colours(settings);
        return;
    case 404:
        for (show::sequence* s : settings.get_sequence_interface().get_sequences())
            for (const auto& sub : s->get_sub_sequences())
                for (const auto& layer : sub->get_layers())
                    for (const auto& clip : layer->get_containers())
                    {
                        const int32_t kind = clip->get_state().get_media_mode();
                        if (kind < 0 || size_t(kind) >= settings.default_clips_color.size())
                            continue;
                        const show::clip_colour& c = settings.default_clips_color[size_t(kind)];
                        clip->get_state().clip_color = {c.r, c.g, c.b, c.a};
                    }
        model.get_project().show_interface().request_module_refresh(-1);
        return;
    case 2004:
        model.set_borders_locked(!e.b);
        return;
    case 2103:
        monitoring::profiler_repository::instance()->red_threshold = e.d;
        return;
    case 2104:
        monitoring::profiler_repository::instance()->yellow_threshold = e.d;
        return;
    default:
        // The other ids of these ranges have no action.
        return;
    }
}

} // namespace

void connect_show_setting_actions(orvane_model& model)
{
    action_dispatcher& dispatcher = model.get_dispatcher();
    const auto settings = [&model]() -> show::show_data& { return model.get_project().show_interface().get_settings(); };
    const auto on = [&dispatcher](int32_t id, action_dispatcher::handler h) { dispatcher.set_action(id, std::move(h)); };

    on(10003064, [&model](kglui::event& e) { play_pause(model, e); });
    on(10003024,
       [&model](kglui::event& e)
       {
           // Who locked a server's input, and from where, belongs in its log.
           if (model.get_frame().get_lock_mode() != e.i)
               log_stream::info() << "Orvane_model - input lock mode " << e.i
                                  << (e.ne ? " (from another server)" : "");
           model.get_frame().set_lock_mode(e.i);
       });

    // Timeline settings.
    on(10003038,
       [&model](kglui::event& e)
       {
           // Only the listed entries name a rate: a rate of 0 or less would
           // divide every frame duration and time code later.
           const int32_t rate = frame_rate_of_entry(e.i);
           if (rate > 0)
               model.set_frame_rate(rate);
           else
               log_stream::warning() << "orvane_model : frame rate entry " << e.i << " refused, the show keeps "
                                     << model.get_project().show_interface().get_settings().get_clock().get_framerate();
           refresh_panel(frame_rate_panel_id);
       });
    for (int32_t id = 10003118; id <= 10003122; ++id)
        on(id, [&model](kglui::event& e) { set_default_duration(model, e); });
    on(10003424, [settings](kglui::event& e) { settings().cross_fade_threshold_sec = e.d; });
    on(10003425, [settings](kglui::event& e) { settings().show_regions_markers = e.b; });
    on(10003426, [settings](kglui::event& e) { settings().auto_create_regions_cues = e.b; });
    for (int32_t id = 10003405; id <= 10003407; ++id)
        on(id,
           [settings](kglui::event& e)
           {
               for (int32_t entry = 10003405; entry <= 10003407; ++entry)
                   set_toggle(entry, entry == e.id);
               settings().default_media_play_mode = e.id - 10003405;
           });
    on(10003408, [settings](kglui::event& e) { settings().default_media_volume = e.d; });
    on(10003409,
       [settings](kglui::event& e)
       {
           if (e.i == 0 || e.i == 1)
               settings().keep_media_resolution = e.i == 0;
       });
    on(10003419, [settings](kglui::event& e) { settings().are_clip_loop_cuts_enabled = e.b; });
    on(10003420, [settings](kglui::event& e) { settings().are_clip_icons_enabled = e.b; });

    // Time-code synchronisation.
    const auto clock = [&model]() -> show::time_engine& { return model.get_project().show_interface().get_settings().get_clock(); };
    on(10003201, [clock](kglui::event& e) { clock().set_max_frame_offset(e.d); });
    on(10003202, [clock](kglui::event& e) { clock().set_max_avg_frame_offset(e.d); });
    on(10003208,
       [clock](kglui::event& e)
       { clock().set_max_system_time_frame_offset(e.d >= 0.0 && e.d < 4294967296.0 ? uint32_t(e.d) : 0u); });
    on(10003203, [settings](kglui::event& e) { settings().time_code_sync_max_frame_offset = e.d; });
    on(10003209,
       [settings](kglui::event& e)
       {
           settings().time_code_sync_min_consecutive_frames =
               std::isfinite(e.d) ? int32_t(std::clamp(e.d, -2147483648.0, 2147483647.0)) : 0;
       });
    on(10003210, [settings](kglui::event& e) { settings().time_code_sync_min_audio_level = e.d / 100.0; });
    on(10003204, [settings](kglui::event& e) { settings().audio_sync_max_frame_offset = e.d; });
    on(10003205, [settings](kglui::event& e) { settings().freerun_sync_max_frame_offset = e.d; });
    on(10003206, [&model](kglui::event& e) { model.get_project().accurate_vsync = e.b; });
    on(10003207,
       [&model](kglui::event& e)
       {
           model.set_vsync_fps(std::strtod(e.s.c_str(), nullptr));
           refresh_panel(sync_panel_id);
       });

    // Other settings.
    on(345, [&model](kglui::event& e) { model.get_project().autosave_enable = e.b; });
    on(346, [&model](kglui::event& e) { model.get_project().autosave_frequency = float(e.d); });
    on(272, [&model](kglui::event& e) { model.set_master_contrast(e.d / 100.0); });
    on(41202,
       [](kglui::event& e)
       {
           for (kglui::item* it : root()->get_items_by_id(41203, kglui::item_type::label))
               it->set_label(e.b ? "Auto Import Status : OFF" : "Auto Import Status : ON");
       });
    dispatcher.set_range_owner("small_families", [&model](kglui::event& e) { run_small_family(model, e); });

    // Frame lock.
    for (int32_t id : {10113745, 10113746, 10113747, 10113749})
        on(id, [&model](kglui::event& e) { set_frame_lock(model, e); });
    on(10113756, [&model](kglui::event& e) { model.set_frame_lock_force_master(e.b); });
    // Taken without an effect on the system's behaviour.
    for (int32_t id : {10113748, 10113750, 10113751, 10113752, 10113753, 10113755, 10113757})
        on(id, [](kglui::event&) {});
}

} // namespace krel
