// The "Advanced Options" window of the configuration: every option and a few
// process-wide debugging switches in foldable sections, applied at once.
#include "krel/config_singleton_impl.h"

#include "krel/directory_manager.h"
#include "krel/gl/gl_settings.h"
#include "krel/gl/nvapi_wrapper_impl.h"
#include "krel/gl/program.h"
#include "krel/gl/state_keeper.h"
#include "krel/gl/win32/gl_context_win32_impl.h"
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/system/system_info.h"
#include "krel/timing/date_time.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace krel
{

namespace
{

using namespace kglui;

constexpr const char* source_file = "krel/config_singleton_impl";
constexpr int32_t control_width = 170;
constexpr int32_t top_section_width = 180;
constexpr int32_t nested_section_width = 170;

// The sliders' ranges: an event's value is held to them, whoever sent it.
struct slider_range
{
    int32_t offset;
    double min_value, max_value;
};
constexpr slider_range slider_ranges[] = {
    {103, 0, 8},   {106, 0, 365}, {107, 0, 365}, {108, -1, 200000}, {109, 8, 512}, {110, 1, 100},
    {111, 0, 4},   {140, 0, 100}, {141, 0, 16},  {144, 0, 10},      {148, 0, 16},  {150, 0, 8},
};

const slider_range* range_of(int32_t offset)
{
    for (const slider_range& r : slider_ranges)
        if (r.offset == offset)
            return &r;
    return nullptr;
}

// The event's value held to the slider's range; empty for NaN.
std::optional<double> slider_value(int32_t offset, double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const slider_range* r = range_of(offset);
    return r != nullptr ? std::clamp(value, r->min_value, r->max_value) : value;
}

kglui_interface* root()
{
    return kglui_interface::instance();
}

widget* make_section(const std::string& name, bool nested)
{
    // Fixed is off for the fold button; a section is never closed.
    auto* section = new widget(name, invalid_id, true, true, false, {0, 0});
    section->closable_ = false;
    section->minimisable_ = true;
    section->set_min_width(nested ? nested_section_width : top_section_width);
    section->minimise();
    return section;
}

template <typename T> T* shape(T* control, const std::string& tooltip)
{
    control->auto_size_ = false;
    control->item::set_size(control_width, default_item_height);
    control->set_text_alignment(1, 0);
    control->set_tooltip(tooltip);
    return control;
}

// The sections that count for the open groups, in window order.
void collect_sections(container* parent, std::vector<container*>& found)
{
    for (item* child : parent->get_items())
    {
        auto* section = dynamic_cast<container*>(child);
        if (section == nullptr)
            continue;
        if (section->minimisable_ && !section->get_label().empty() && section->get_child_count() > 0)
            found.push_back(section);
        collect_sections(section, found);
    }
}

} // namespace

// The toolkit's window, as the configuration object asks for it.
class kglui_config_window final : public config_window
{
  public:
    explicit kglui_config_window(config_singleton& config) : config_(config) {}

    bool exists() const override { return config_.get_kglui_window() != nullptr; }
    std::vector<std::string> read_open_groups() const override { return config_.read_open_groups(); }
    void apply_open_groups(const std::vector<std::string>& names) override
    {
        config_.apply_open_groups(names);
    }
    void remove() override { config_.remove_kglui_window(); }

  private:
    config_singleton& config_;
};

kglui::widget* config_singleton::get_kglui_window() const
{
    if (kglui_base_id_ < 0 || !kglui_interface::has_instance())
        return nullptr;
    return dynamic_cast<widget*>(root()->find_item_by_id(kglui_base_id_ + 1, item_type::widget));
}

void config_singleton::remove_kglui_window()
{
    if (widget* window = get_kglui_window())
        root()->remove_top_container(window, true);
}

void config_singleton::register_item(std::unordered_set<int32_t>& used_ids, kglui::container* section,
                                     kglui::item* control)
{
    control->auto_size_ = false;
    control->item::set_size(section->get_width() - 10, control->get_height());
    section->add_item(control);
    report_assertion(used_ids.find(control->id_) == used_ids.end(),
                     "used_ids.find( item->id() ) == used_ids.end()", source_file, __LINE__);
    used_ids.insert(control->id_);
}

kglui::item* config_singleton::make_toggle_item(int32_t option_id) const
{
    const std::string label = get_toggle_label(option_id);
    return shape(new toggle(label, kglui_base_id_ + option_id, get_toggle(option_id)), label);
}

void config_singleton::create_kglui(int32_t base_id)
{
    if (!window_)
        window_ = std::make_unique<kglui_config_window>(*this);
    remove_kglui_window();
    kglui_base_id_ = base_id;
    const int32_t b = base_id;
    auto* window = new widget("Advanced Options", b + 1, false, true, false, {100, 100});
    window->visible_ = false;

    std::unordered_set<int32_t> used;
    const auto toggles_into = [&](container* section, std::initializer_list<int32_t> ids)
    {
        for (int32_t id : ids)
            register_item(used, section, make_toggle_item(id));
    };
    const auto named_toggle = [&](container* section, int32_t offset, const std::string& label, bool value,
                                  const std::string& tooltip = "")
    { register_item(used, section, shape(new toggle(label, b + offset, value), tooltip.empty() ? label : tooltip)); };
    const auto named_slider = [&](container* section, int32_t offset, const std::string& label, double value,
                                  const std::string& tooltip = "")
    {
        const slider_range* r = range_of(offset);
        auto* s = new slider(label, b + offset, value, r->min_value, r->max_value);
        s->precision_ = 2;
        s->update_value_text();
        register_item(used, section, shape(s, tooltip.empty() ? label : tooltip));
    };
    const auto named_button = [&](container* section, int32_t offset, const std::string& label,
                                  const std::string& tooltip = "")
    { register_item(used, section, shape(new button(label, b + offset), tooltip.empty() ? label : tooltip)); };

    auto* scene = make_section("3D Scene", false);
    toggles_into(scene, {40, 41, 42});
    window->add_item(scene);

    auto* zarn = make_section("Zarn", false);
    toggles_into(zarn, {39, 57, 60});
    window->add_item(zarn);

    auto* timeline = make_section("Timeline", false);
    toggles_into(timeline, {21, 23, 35});
    window->add_item(timeline);

    auto* media = make_section("Media", false);
    toggles_into(media, {28, 29, 30, 31, 32, 33, 43, 47, 49, 50, 56});
    named_slider(media, 148, "H264 Decoder Max Size (GB)", get_h264_max_size());
    auto* p2p = make_section("P2P options", true);
    named_slider(p2p, 109, "IO pool size (MB)", double(get_p2p_pool_size() >> 20),
                 "Size of the IO pool in MB. It is pointless to go above 50.");
    named_slider(p2p, 108, "Max wait (ms)", get_p2p_max_wait(),
                 "Time after which an operation is considered as having failed. Increasing this value will give "
                 "the system more time to complete.");
    named_slider(p2p, 110, "P2P/Conversion Perf (%)", get_p2p_convert_perf() * 100,
                 "Percentage of system ressources allowed for P2P import and media conversion. Lowering this "
                 "value will reduce import/conversion performances but allow more ressources for smoother "
                 "system playback.");
    media->add_item(p2p);
    window->add_item(media);

    auto* io = make_section("I/O", false);
    toggles_into(io, {38, 53});
    named_slider(io, 111, "Optitrack cam threads", get_opti_jpeg());
    window->add_item(io);

    auto* networking = make_section("Networking", false);
    named_toggle(networking, 7, "Disable UDP Show Control", get_d_show_control());
    named_toggle(networking, 8, "Disable UDP Send Message", get_d_send_message());
    named_toggle(networking, 5, "Zlib Compression", get_zlib());
    toggles_into(networking, {26, 37, 45, 55});
    window->add_item(networking);

    auto* system_section = make_section("System", false);
    toggles_into(system_section, {24, 25, 36, 48, 54});
    named_slider(system_section, 106, "Log File Expiry (days)", double(get_log_file_expiration()));
    named_toggle(system_section, 153, "Natural Sort Order", get_natural_sort_order(),
                 "Uses natural sort everywhere possible.");
    window->add_item(system_section);

    auto* developer = make_section("(Developer)", false);
    named_toggle(developer, 12, "Restart on thread crash", get_restart_on_thread_crash());
    toggles_into(developer, {22, 34, 44, 46, 51, 52, 58, 59});
    named_toggle(developer, 149, "Virtual Depth Sensors", get_virtual_depth_sensors_enabled());
    named_slider(developer, 150, "Virtual Depth Sensors Count", double(get_virtual_depth_sensors_count()));

    gl::gl_settings& gl = gl_settings_;
    auto* opengl = make_section(gl.get_title(), true);
    named_toggle(opengl, 113, "Use Core Paths", gl.use_core_paths,
                 "Activates modern OpenGL paths requiring Core profile.");
    {
        // The shader-language row is not a control of its own: its combo
        // carries the id.
        auto* row = new widget("", invalid_id, true, false, true, {0, 0});
        row->layout_mode_ = 1;
        row->add_item(new label("Def. Shader Lang", invalid_id));
        auto* languages = new combo("Default Shader Lang", b + 114);
        languages->auto_size_ = false;
        languages->item::set_size(45, default_item_height);
        languages->add_entry({"Cg", 1});
        languages->add_entry({"GLSL", 2});
        languages->select_by_id(1);
        row->add_item(languages);
        opengl->add_item(row);
    }
    named_toggle(opengl, 115, "Verbose", gl.verbose, "Activates a few extra error messages.");
    named_toggle(opengl, 116, "Use Debug Groups", gl.use_debug_groups, "Activates debug groups usage.");
    named_toggle(opengl, 117, "Debug Output", gl.debug_output);
    auto* sources = make_section("Source", true);
    const char* source_names[] = {"API", "Window System", "Shader Compiler", "Third Party", "Application", "Other"};
    for (int32_t k = 0; k < 6; ++k)
        named_toggle(sources, 118 + k, source_names[k], gl.has_source(1u << k));
    opengl->add_item(sources);
    auto* types = make_section("Type", true);
    const char* type_names[] = {"Error",       "Deprecated Behavior", "Undefined Behavior",
                                "Portability", "Performance",         "Marker",
                                "Push Group",  "Pop Group",           "Other"};
    for (int32_t k = 0; k < 9; ++k)
        named_toggle(types, 124 + k, type_names[k], gl.has_type(1u << k));
    opengl->add_item(types);
    auto* severities = make_section("Severity", true);
    const char* severity_names[] = {"High", "Medium", "Low", "Notification"};
    for (int32_t k = 0; k < 4; ++k)
        named_toggle(severities, 133 + k, severity_names[k], gl.has_severity(1u << k));
    opengl->add_item(severities);
    named_button(opengl, 137, "Trigger OpenGL error");
    named_button(opengl, 138, "Dump OpenGL state");
    named_toggle(opengl, 139, "Skip fonts", gl.skip_fonts, "Skips font rendering (to profile performance).");
    named_slider(opengl, 140, "SDF filter size", root()->text_parameter_);
    named_slider(opengl, 141, "GPU Cache Size (GB)", get_gpu_cache_max_size(),
                 "GPU texture and PBO max cache size (GB).");
    named_slider(opengl, 144, "GPU PBO num buffers", double(get_gpu_pbo_num_buffers()),
                 "GPU number of buffers used for PBO transfers.");
    named_toggle(opengl, 143, "GPU persistent PBO", get_gpu_persistent_mapped_pbo(),
                 "GPU persistent mapped PBO - should be enabled");
    named_toggle(opengl, 145, "Prompt on error", gl::get_prompt_on_error(),
                 "Stalls execution and prompt to attach a debugger when an OpenGL error occurs");
    named_toggle(opengl, 146, "Break on error", gl::get_break_on_error(),
                 "Calls DebugBreak() when an OpenGL error occurs");
    developer->add_item(opengl);
    gl.apply_message_filter();

    named_slider(developer, 103, "Mipmap Level", get_mipmap_level());
    named_slider(developer, 107, "VP Xform fifo (experimental)", get_vp_transformation_delay());
    named_toggle(developer, 152, "Debug Exceptions", get_debug_exceptions(),
                 "When an exception occurs, pops a window and wait for a debugger to connect.");
    named_toggle(developer, 155, "Allow Console Output", allow_console_output.load(),
                 "Allow outputing messages to the Console window.\nDisabling this might help avoid stutters in "
                 "high frame-rate scenarios.");
    named_toggle(developer, 156, "Stutter fix (V1)", get_stutter_fix_v1(),
                 "Enables the original (unsafe) stutter fix,\nUse as a last resort if it still happens despite "
                 "being officially fixed.\nWARNING: When active, G-Sync state no longer updated.");
    named_button(developer, 157, "NVAPI Full Refresh", "Refreshes all internal NVAPI states manually");
    window->add_item(developer);

    auto* deprecated = make_section("(Deprecated)", false);
    toggles_into(deprecated, {27});
    window->add_item(deprecated);

    // Options no section names go at the end of "System".
    int32_t added = 0;
    for (int32_t id = menu_cs_begin_static + 1; id < menu_cs_end_static; ++id)
    {
        if (used.count(b + id) != 0)
            continue;
        register_item(used, system_section, make_toggle_item(id));
        ++added;
    }
    if (added > 0)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "Added %d ConfigSingleton items.", added);
        // A note for whoever extends the table, not a fault: at INFO, so that
        // it does not open the log window at every start.
        log_manager::instance()->add_message(text, log_level_info, "", timing::date_time(timing::date_time::now),
                                             "");
    }

    root()->add_top_container(window);
    window->visible_ = false;
    // Sections unfolded by the project read before the window existed.
    std::vector<std::string> remembered;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        remembered = open_groups_;
    }
    apply_open_groups(remembered);
    window->layout();
}

std::vector<std::string> config_singleton::read_open_groups() const
{
    std::vector<std::string> names;
    widget* window = get_kglui_window();
    if (window == nullptr)
        return names;
    std::vector<container*> sections;
    collect_sections(window, sections);
    for (container* section : sections)
        if (!section->minimised_)
            names.push_back(section->get_label());
    return names;
}

void config_singleton::apply_open_groups(const std::vector<std::string>& names)
{
    widget* window = get_kglui_window();
    if (window == nullptr)
        return;
    std::vector<container*> sections;
    collect_sections(window, sections);
    for (container* section : sections)
    {
        if (std::find(names.begin(), names.end(), section->get_label()) != names.end())
            section->restore();
        else
            section->minimise();
    }
}

bool config_singleton::kglui_callback(kglui::event& e)
{
    if (kglui_base_id_ < 0)
        return false;
    const int64_t offset = int64_t(e.id) - int64_t(kglui_base_id_);
    if (offset < 0 || offset > 499)
        return false;
    const bool on = e.b;
    // A slider's value held to its range; NaN changes nothing.
    const auto value = [&] { return slider_value(int32_t(offset), e.d); };

    if (offset >= 21 && offset <= 70)
    {
        if (offset == 46)
            return true;
        if (offset == 59)
            switch_skin(on);
        set_toggle(int32_t(offset), on);
        return true;
    }
    if (offset >= 118 && offset <= 123)
    {
        gl_settings_.set_source_bit(1u << (offset - 118), on);
        return true;
    }
    if (offset >= 124 && offset <= 132)
    {
        gl_settings_.set_type_bit(1u << (offset - 124), on);
        return true;
    }
    if (offset >= 133 && offset <= 136)
    {
        gl_settings_.set_severity_bit(1u << (offset - 133), on);
        return true;
    }

    switch (offset)
    {
    case 0:
    {
        widget* window = get_kglui_window();
        if (window == nullptr || e.ne)
            return true;
        if (window->visible_)
            window->hide();
        else
        {
            window->show();
            root()->set_foreground_container(window);
        }
        return true;
    }
    case 5:
    case 7:
    case 8:
    case 12:
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        bool& field = offset == 5 ? zlib_ : offset == 7 ? d_show_control_ : offset == 8 ? d_send_message_
                                                                                         : restart_on_thread_crash_;
        field = on;
        return true;
    }
    case 112:
    case 142:
    case 147:
    case 154:
        return true;
    case 103:
        if (const auto v = value())
            set_mipmap_level(*v);
        return true;
    case 106:
        if (const auto v = value())
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            log_file_expiration_ = uint64_t(*v);
        }
        return true;
    case 107:
        if (const auto v = value())
            set_vp_transformation_delay(int32_t(*v));
        return true;
    case 108:
        if (const auto v = value())
            p2p_max_wait_.store(int32_t(*v), std::memory_order_relaxed);
        return true;
    case 109:
        if (const auto v = value())
            p2p_pool_size_.store(uint64_t(*v) << 20, std::memory_order_relaxed);
        return true;
    case 110:
        if (const auto v = value())
            p2p_convert_perf_.store(*v / 100, std::memory_order_relaxed);
        return true;
    case 111:
        if (const auto v = value())
            set_opti_jpeg(int32_t(*v));
        return true;
    case 113:
        gl_settings_.use_core_paths = on;
        return true;
    case 115:
        gl_settings_.verbose = on;
        return true;
    case 116:
        gl_settings_.use_debug_groups = on;
        return true;
    case 139:
        gl_settings_.skip_fonts = on;
        return true;
    case 114:
        gl::set_default_shader_lang(e.i);
        return true;
    case 117:
        gl_settings_.set_debug_output(on);
        return true;
    case 137:
        trigger_gl_error(e);
        return true;
    case 138:
        gl::dump_state();
        return true;
    case 140:
        if (const auto v = value())
            root()->text_parameter_ = float(*v);
        return true;
    case 141:
        if (const auto v = value())
            set_gpu_cache_max_size(*v);
        return true;
    case 143:
        gpu_persistent_mapped_pbo_.exchange(on);
        return true;
    case 144:
        if (const auto v = value())
            gpu_pbo_num_buffers_.exchange(std::max<uint32_t>(2, uint32_t(*v)));
        return true;
    case 145:
        gl::set_prompt_on_error(on);
        return true;
    case 146:
        gl::set_break_on_error(on);
        return true;
    case 148:
        if (const auto v = value())
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            h264_max_size_ = *v;
        }
        return true;
    case 149:
        virtual_depth_sensors_enabled_.exchange(on);
        return true;
    case 150:
        if (const auto v = value())
            virtual_depth_sensors_count_.exchange(uint32_t(*v));
        return true;
    case 152:
        set_debug_exceptions(on);
        return true;
    case 153:
        set_natural_sort_order(on);
        return true;
    case 155:
        allow_console_output.store(on);
        return true;
    case 156:
        stutter_fix_v1_.store(on, std::memory_order_relaxed);
        return true;
    case 157:
        gl::nvapi_wrapper::instance()->full_refresh();
        return true;
    default:
        return false;
    }
}

void config_singleton::switch_skin(bool custom)
{
    kglui_interface* ui = root();
    if (!skin_dirs_known_)
    {
        skin_dirs_known_ = true;
        custom_skin_dir_ = directory_manager::instance()->get_directory(2);
        custom_skin_scale_ = ui->skin_.ui_scale_;
        const char* configured = std::getenv("KREL_SKINS_DIR");
        default_skin_dir_ = configured != nullptr && configured[0] != '\0'
                                ? std::string(configured)
                                : system::get_executable_directory() + "/../skin/";
    }
    ui->skin_.ui_scale_ = custom ? custom_skin_scale_ : 1;
    ui->reload_skin(custom ? custom_skin_dir_ : default_skin_dir_);
}

void config_singleton::trigger_gl_error(const kglui::event& e)
{
    // Only this server's own input may end the process: a replayed or another
    // server's event carries a modifier state nobody here is holding.
    const bool local = !e.ne && !e.re;
    if (local && e.kms.ctrl_down && e.kms.alt_down && e.kms.shift_down && get_toggle(44))
    {
        log_manager* log = log_manager::instance();
        log->add_message("Triggering intentional crash (likely to test dump functionality).", log_level_error, "",
                         timing::date_time(timing::date_time::now), "");
        log->flush();
        std::abort();
    }
    if (!gl::gl_context::has_current_render_context() || glDebugMessageInsert == nullptr)
    {
        log_stream::warning() << "No OpenGL context to receive the intentional error.";
        return;
    }
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 0, GL_DEBUG_SEVERITY_HIGH, -1,
                         "Advanced options triggered an intentional error.");
}

void config_singleton::update_kglui()
{
    widget* window = get_kglui_window();
    if (window == nullptr)
        return;
    const int32_t b = kglui_base_id_;
    const auto set_toggle_control = [&](int32_t offset, bool v) { window->set_toggle_value(b + offset, v, false); };
    const auto set_slider_control = [&](int32_t offset, double v) { window->set_slider_value(b + offset, v, false); };
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        set_toggle_control(5, zlib_);
        set_toggle_control(7, d_show_control_);
        set_toggle_control(8, d_send_message_);
        set_toggle_control(12, restart_on_thread_crash_);
        set_slider_control(103, mipmap_level_);
        set_slider_control(111, opti_jpeg_);
        set_slider_control(106, double(log_file_expiration_));
        set_slider_control(107, vp_transformation_delay_);
        set_slider_control(148, h264_max_size_);
    }
    set_slider_control(141, get_gpu_cache_max_size());
    set_slider_control(144, get_gpu_pbo_num_buffers());
    set_toggle_control(143, get_gpu_persistent_mapped_pbo());
    set_slider_control(109, double(get_p2p_pool_size() >> 20));
    set_slider_control(108, get_p2p_max_wait());
    set_slider_control(110, get_p2p_convert_perf() * 100);
    set_toggle_control(149, get_virtual_depth_sensors_enabled());
    set_slider_control(150, get_virtual_depth_sensors_count());
    set_toggle_control(152, get_debug_exceptions());
    set_toggle_control(153, get_natural_sort_order());
    set_toggle_control(155, allow_console_output.load());
    set_toggle_control(156, get_stutter_fix_v1());
    for (int32_t id = menu_cs_begin_static + 1; id < menu_cs_end_static; ++id)
        set_toggle_control(id, get_toggle(id));
}

} // namespace krel
