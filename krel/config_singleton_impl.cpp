#include "krel/config_singleton_impl.h"

#include "krel/krel_assert.h"
#include "krel/log_manager_impl.h"
#include "krel/signal.h"
#include "krel/string_utils.h"
#include "krel/system/restart.h"
#include "krel/threading/win32/thread_win32_impl.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <istream>
#include <map>
#include <ostream>

namespace krel
{

std::atomic<bool> allow_console_output{true};

namespace
{

constexpr const char* source_file = "krel/config_singleton_impl";

std::atomic<bool> debug_exceptions{false};

// The numbered options. Static data: it outlives the configuration object and
// keeps its values across a destruction.
config_toggle toggles[] = {
    {21, "Disable low-res controller rendering", false, true},
    {22, "VFX realtime debug (Dev feat.)", false, true},
    {23, "Force Root Rendering", false, true},
    {24, "Vertex Tracking Shader", false, true},
    {25, "RTC Discard Parent Points", false, true},
    {26, "Multicast UDP data", true, true},
    {27, "Use new file dialog", true, true},
    {28, "VCI Threaded Async", false, true},
    {29, "VCI dual-PBO", true, true},
    {30, "VCI Threaded PBO", false, true},
    {31, "Tex Cache Recycler", true, true},
    {32, "Render Target Recycler", false, true},
    {33, "Disable RT splitting", false, true},
    {34, "Soft Silhouettes", false, true},
    {35, "Force LDR timeline", false, true},
    {36, "Canvas splitting (WIP)", false, true},
    {37, "Artnet Channel Release", true, true},
    {38, "FM Tessik Non Sync", false, true},
    {39, "Zarn Full + Clean", false, true},
    {40, "Measurement mode", true, true},
    {41, "RT Calib Passive - Non-rigid Align", false, true},
    {42, "RT Calib Passive - Rigid Align", false, true},
    {43, "x64 conversion", false, false},
    {44, "Dev Mode Debug", false, false},
    {45, "TCP unclean shutdown", false, false},
    {46, "Use Profiler V2 (WIP)", false, true},
    {47, "Convert Rec 601", false, false},
    {48, "Table id in cells", false, true},
    {49, "CUVID Async decode", false, true},
    {50, "Use SW h264 conversion", true, true},
    {51, "GL Profilers", false, false},
    {52, "Show Profilers", false, false},
    {53, "Serialized PJLink control", false, true},
    {54, "Fast Quit", false, true},
    {55, "Use Legacy P2P", false, true},
    {56, "FBX enable animation", false, true},
    {57, "Zarn Filter Y", false, true},
    {58, "Graph force update", false, true},
    {59, "Use Custom Skin", false, false},
    {60, "Zarn skip blend update", false, true},
    {61, "New Display Ident", true, true},
    {62, "Conversion YA16 Fix", true, true},
    {63, "Adjust Reconstruction", true, true},
    {64, "Shadow Blender", false, false},
    {65, "Shadow Samples", false, false},
    {66, "Time-independent Fluid", true, true},
    {67, "FPS stats", false, true},
    {68, "Core Affinity", false, true},
    {69, "Ctrl - GL Sync disable", false, true},
    {70, "Optitrack Tracker Exclusion", true, true},
};
static_assert(std::size(toggles) == menu_cs_end_static - menu_cs_begin_static - 1);

bool valid_id(int32_t id)
{
    return report_assertion(id > menu_cs_begin_static && id < menu_cs_end_static,
                            "id > menu_cs_begin_static && id < menu_cs_end_static", source_file, __LINE__);
}

config_toggle& toggle_of(int32_t id)
{
    return toggles[id - menu_cs_begin_static - 1];
}

const std::vector<std::string>& toggle_open_tags()
{
    static const std::vector<std::string> tags = [] {
        std::vector<std::string> t;
        for (const auto& toggle : toggles)
            t.push_back("<" + config_singleton::get_toggle_tag(toggle.id) + ">");
        return t;
    }();
    return tags;
}

void sync_recycler(const config_singleton& config)
{
    config_singleton::option_changed().emit(config, 31);
}

int bit(bool value)
{
    return value ? 1 : 0;
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (i > 0)
            text += separator;
        text += pieces[i];
    }
    return text;
}

void check_closing(std::istream& is, const std::string& closing, const char* condition = nullptr)
{
    std::string token;
    is >> token;
    const std::string expected_text = "token == \"" + closing + "\"";
    report_assertion(token == closing, condition ? condition : expected_text.c_str(), source_file, __LINE__);
}

template <typename T>
bool read_value(std::istream& is, T& out)
{
    T value{};
    if (!(is >> value))
        return false;
    out = value;
    return true;
}

} // namespace

void set_debug_exceptions(bool on)
{
    debug_exceptions.store(on);
}

bool get_debug_exceptions()
{
    return debug_exceptions.load();
}

config_singleton::config_singleton()
{
    threading::set_thread_crash_handler(&config_singleton::on_thread_crash);
}

config_singleton::~config_singleton()
{
    if (window_)
        window_->remove();
}

signal<const config_singleton&, int32_t>& config_singleton::option_changed()
{
    static signal<const config_singleton&, int32_t> changed;
    return changed;
}

bool config_singleton::get_toggle(int32_t id) const
{
    if (!valid_id(id))
        return false;
    return toggle_of(id).value.load(std::memory_order_relaxed);
}

void config_singleton::set_toggle(int32_t id, bool value)
{
    if (!valid_id(id))
        return;
    toggle_of(id).value.store(value, std::memory_order_relaxed);
    if (id == 31)
        option_changed().emit(*this, 31);
}

std::string config_singleton::get_toggle_label(int32_t id)
{
    if (!valid_id(id))
        return {};
    return toggle_of(id).label;
}

std::string config_singleton::get_toggle_tag(int32_t id)
{
    if (!valid_id(id))
        return {};
    std::string tag = toggle_of(id).label;
    for (char& c : tag)
        if (c == ' ')
            c = '_';
    return tag;
}

#define KREL_LOCKED_GETTER(type, name)                                                                             \
    type config_singleton::get_##name() const                                                                      \
    {                                                                                                              \
        std::lock_guard<std::recursive_mutex> lock(mutex_);                                                        \
        return name##_;                                                                                            \
    }
KREL_LOCKED_GETTER(bool, zlib)
KREL_LOCKED_GETTER(bool, d_show_control)
KREL_LOCKED_GETTER(bool, d_send_message)
KREL_LOCKED_GETTER(bool, restart_on_thread_crash)
KREL_LOCKED_GETTER(double, update_ids_ref_point_precision)
KREL_LOCKED_GETTER(double, mipmap_level)
KREL_LOCKED_GETTER(int32_t, opti_jpeg)
KREL_LOCKED_GETTER(uint64_t, log_file_expiration)
KREL_LOCKED_GETTER(int32_t, vp_transformation_delay)
KREL_LOCKED_GETTER(double, h264_max_size)
#undef KREL_LOCKED_GETTER

double config_singleton::get_gpu_cache_max_size() const
{
    return gpu_cache_max_size_.load();
}

uint32_t config_singleton::get_gpu_pbo_num_buffers() const
{
    return gpu_pbo_num_buffers_.load();
}

bool config_singleton::get_gpu_persistent_mapped_pbo() const
{
    return gpu_persistent_mapped_pbo_.load();
}

uint64_t config_singleton::get_p2p_pool_size() const
{
    return p2p_pool_size_.load(std::memory_order_relaxed);
}

int32_t config_singleton::get_p2p_max_wait() const
{
    return p2p_max_wait_.load(std::memory_order_relaxed);
}

double config_singleton::get_p2p_convert_perf() const
{
    return p2p_convert_perf_.load(std::memory_order_relaxed);
}

bool config_singleton::get_virtual_depth_sensors_enabled() const
{
    return virtual_depth_sensors_enabled_.load();
}

uint32_t config_singleton::get_virtual_depth_sensors_count() const
{
    return virtual_depth_sensors_count_.load();
}

bool config_singleton::get_stutter_fix_v1() const
{
    return stutter_fix_v1_.load(std::memory_order_relaxed);
}

void config_singleton::set_mipmap_level(double level)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    mipmap_level_ = std::isfinite(level) ? std::clamp(level, 0.0, 8.0) : 0.0;
}

void config_singleton::set_opti_jpeg(int32_t threads)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    opti_jpeg_ = threads;
}

void config_singleton::set_vp_transformation_delay(int32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    vp_transformation_delay_ = length;
}

void config_singleton::set_gpu_cache_max_size(double gib)
{
    gpu_cache_max_size_.exchange(gib);
    apply_texture_limit();
}

void config_singleton::apply_texture_limit()
{
    option_changed().emit(*this, gpu_cache_max_size_option);
}

bool config_singleton::use_rec601(int32_t code) const
{
    return get_toggle(47) || code == 1 || code == 2;
}

std::vector<std::string> config_singleton::get_open_groups() const
{
    if (window_ && window_->exists())
        return window_->read_open_groups();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return open_groups_;
}

void config_singleton::set_open_groups(const std::vector<std::string>& names)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        open_groups_ = names;
    }
    if (window_)
        window_->apply_open_groups(names);
}

void config_singleton::on_thread_crash()
{
    if (!has_instance() || !instance()->get_restart_on_thread_crash())
        return;
    log_manager::instance()->add_message("Rebooting software to recover ... ", log_level_error, "thread",
                                         timing::date_time(timing::date_time::now), "");
    system::restart_through_helper("");
}

void config_singleton::write(std::ostream& os) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    os << "<config_singleton>\n";
    os << "<version> " << 1 << " </version> ";
    os << "<zlib> " << bit(zlib_) << " </zlib> ";
    os << "<d_show_control> " << bit(d_show_control_) << " </d_show_control> ";
    os << "<d_send_message> " << bit(d_send_message_) << " </d_send_message> ";
    os << "<restart_on_thread_crash> " << bit(restart_on_thread_crash_) << " </restart_on_thread_crash> ";
    os << "<update_ids_ref_point_precision> " << update_ids_ref_point_precision_
       << " </update_ids_ref_point_precision> ";
    os << "<opti_jpeg> " << opti_jpeg_ << "</opti_jpeg> ";
    os << "<p2p_max_wait> " << get_p2p_max_wait() << "</p2p_max_wait> ";
    os << "<p2p_pool_size> " << get_p2p_pool_size() << "</p2p_pool_size> ";
    os << "<p2p_convert_perf> " << get_p2p_convert_perf() << "</p2p_convert_perf> ";
    os << "<log_file_expiration> " << log_file_expiration_ << " </log_file_expiration> ";
    os << "<vp_transformation_delay> " << vp_transformation_delay_ << " </vp_transformation_delay> ";
    os << "<h264_max_size> " << h264_max_size_ << " </h264_max_size> ";
    os << "<gpu_cache_max_size> " << get_gpu_cache_max_size() << " </gpu_cache_max_size> ";
    os << "<gpu_pbo_num_buffers> " << get_gpu_pbo_num_buffers() << " </gpu_pbo_num_buffers> ";
    os << "<gpu_persistent_mapped_pbo> " << bit(get_gpu_persistent_mapped_pbo()) << " </gpu_persistent_mapped_pbo> ";
    os << "<virtual_depth_sensors_enabled> " << bit(get_virtual_depth_sensors_enabled())
       << " </virtual_depth_sensors_enabled> ";
    os << "<virtual_depth_sensors_count> " << get_virtual_depth_sensors_count() << " </virtual_depth_sensors_count> ";
    os << "<debug_exceptions> " << bit(get_debug_exceptions()) << " </debug_exceptions> ";
    os << "<prompt_on_error> " << bit(gl::get_prompt_on_error()) << " </prompt_on_error> ";
    os << "<break_on_error> " << bit(gl::get_break_on_error()) << " </break_on_error> ";
    os << "<natural_sort_order> " << bit(get_natural_sort_order()) << " </natural_sort_order> ";
    os << "<allow_console_output> " << bit(allow_console_output.load()) << " </allow_console_output> ";
    os << "<stutter_fix_v1> " << bit(get_stutter_fix_v1()) << " </stutter_fix_v1> ";
    for (const auto& toggle : toggles)
    {
        if (!toggle.persisted)
            continue;
        const std::string tag = get_toggle_tag(toggle.id);
        os << " <" << tag << "> " << bit(toggle.value.load()) << " </" << tag << "> ";
    }
    const auto groups = get_open_groups();
    if (!groups.empty())
        os << "<open_groups> " << join(groups, ";") << " </open_groups> ";
    os << "\n</config_singleton>\n";
}

void config_singleton::read(std::istream& is)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<config_singleton>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return;
    }

    // Each fixed key reads its value; false when no value could be read.
    float version = 0.0f;
    using reader = std::function<bool()>;
    const auto store = [&is](auto& member) { return [&is, &member] { return read_value(is, member); }; };
    const auto store_atomic = [&is]<typename T>(std::atomic<T>& member) {
        return [&is, &member] {
            T value{};
            if (!read_value(is, value))
                return false;
            member.exchange(value);
            return true;
        };
    };
    const auto apply_flag = [&is](void (*apply)(bool)) {
        return [&is, apply] {
            bool value = false;
            if (!read_value(is, value))
                return false;
            apply(value);
            return true;
        };
    };
    const auto drop_flag = [&is] {
        bool value = false;
        return read_value(is, value);
    };
    const std::map<std::string, reader> keys = {
        {"version", store(version)},
        {"zlib", store(zlib_)},
        {"d_show_control", store(d_show_control_)},
        {"d_send_message", store(d_send_message_)},
        {"restart_on_thread_crash", store(restart_on_thread_crash_)},
        {"update_ids_ref_point_precision", store(update_ids_ref_point_precision_)},
        {"opti_jpeg", store(opti_jpeg_)},
        {"p2p_max_wait", store_atomic(p2p_max_wait_)},
        {"p2p_pool_size", store_atomic(p2p_pool_size_)},
        {"p2p_convert_perf", store_atomic(p2p_convert_perf_)},
        {"log_file_expiration", store(log_file_expiration_)},
        {"vp_transformation_delay", store(vp_transformation_delay_)},
        {"h264_max_size", store(h264_max_size_)},
        {"gpu_cache_max_size", store_atomic(gpu_cache_max_size_)},
        {"gpu_pbo_num_buffers",
         [&] {
             uint32_t value = 0;
             if (!read_value(is, value))
                 return false;
             gpu_pbo_num_buffers_.exchange(value < 2 ? 2 : value);
             return true;
         }},
        {"gpu_persistent_mapped_pbo", store_atomic(gpu_persistent_mapped_pbo_)},
        {"virtual_depth_sensors_enabled", store_atomic(virtual_depth_sensors_enabled_)},
        {"virtual_depth_sensors_count", store_atomic(virtual_depth_sensors_count_)},
        {"debug_exceptions", apply_flag(&set_debug_exceptions)},
        {"prompt_on_error", apply_flag(&gl::set_prompt_on_error)},
        {"break_on_error", apply_flag(&gl::set_break_on_error)},
        {"natural_sort_order", apply_flag(&set_natural_sort_order)},
        {"allow_console_output", apply_flag([](bool on) { allow_console_output.store(on); })},
        {"stutter_fix_v1", store_atomic(stutter_fix_v1_)},
        {"gpu_triple_buffered_pbo",
         [&] {
             bool triple = false;
             if (!read_value(is, triple))
                 return false;
             gpu_pbo_num_buffers_.exchange(triple ? 3 : 2);
             return true;
         }},
        {"d_drift", drop_flag},
        {"yocto_enabled", drop_flag},
    };

    while (is >> token && token != "</config_singleton>")
    {
        const std::string name = token.size() > 2 && token.front() == '<' && token.back() == '>'
                                     ? token.substr(1, token.size() - 2)
                                     : std::string();
        const auto key = keys.find(name);
        if (key != keys.end())
        {
            if (!key->second())
                break; // an unreadable value: the stream has failed
            check_closing(is, "</" + name + ">");
            continue;
        }
        if (name == "open_groups")
        {
            std::string text;
            if (is.peek() != '<')
            {
                std::getline(is, text, '<');
                if (!is.eof() && !is.fail())
                    is.unget(); // the "<" of the closing tag
            }
            set_open_groups(string_utils::split(string_utils::trim(text), ';'));
            check_closing(is, "</open_groups>");
            continue;
        }
        const auto& tags = toggle_open_tags();
        for (size_t i = 0; i < tags.size(); ++i)
        {
            if (tags[i] != token)
                continue;
            bool value = false;
            if (read_value(is, value))
            {
                toggles[i].value.store(value);
                check_closing(is, "</" + name + ">", "token == tag_end");
            }
            break;
        }
        sync_recycler(*this);
        if (is.fail())
            break;
    }
    report_assertion(token == "</config_singleton>", "token == \"</config_singleton>\"", source_file, __LINE__);
    if (version < 1.0f)
        toggle_of(26).value.store(true);
    // The stored budget holds from the start, not only once it is changed
    // again at run time.
    apply_texture_limit();
}

void write_data_config_singleton(std::ostream& os)
{
    if (!config_singleton::has_instance())
        return;
    os << "<data_config_singleton>\n";
    config_singleton::instance()->write(os);
    os << "</data_config_singleton>\n";
}

bool read_data_config_singleton(std::istream& is)
{
    const std::streampos position = is.fail() ? std::streampos(std::streamoff(-1)) : is.tellg();
    std::string token;
    is >> token;
    if (token != "<data_config_singleton>")
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            is.clear();
            is.seekg(position);
        }
        return false;
    }
    config_singleton::instance()->read(is);
    check_closing(is, "</data_config_singleton>");
    return true;
}

} // namespace krel
