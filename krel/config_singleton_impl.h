#pragma once

#include "krel/gl/gl_settings.h"
#include "krel/singleton.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace krel
{

namespace kglui
{
class container;
class event;
class item;
class widget;
} // namespace kglui
template <typename... Args> class signal;
class config_singleton;

// Valid numbered options lie strictly between these two ids (21 to 70).
inline constexpr int32_t menu_cs_begin_static = 20;
inline constexpr int32_t menu_cs_end_static = 71;

// One numbered on/off option. The label is the caption of its toggle and,
// with blanks replaced by underscores, the tag under which it is stored.
struct config_toggle
{
    int32_t id;
    const char* label;
    std::atomic<bool> value;
    bool persisted;
};

// Process-wide switches that live outside the configuration object but are
// stored in its block. When debug_exceptions is on, an exception reaching the
// application's handler waits for a debugger. allow_console_output lets the
// log writer and the model update print to standard output.
void set_debug_exceptions(bool on);
bool get_debug_exceptions();
extern std::atomic<bool> allow_console_output;

// The "Advanced Options" window as the configuration object sees it. The
// toolkit's window (built by create_kglui, above the configuration) is the
// one; the configuration keeps it from the first build on.
class config_window
{
  public:
    virtual ~config_window() = default;
    // False until the window is built, or once the toolkit was torn down.
    virtual bool exists() const = 0;
    virtual std::vector<std::string> read_open_groups() const = 0;
    virtual void apply_open_groups(const std::vector<std::string>& names) = 0;
    virtual void remove() = 0;
};

// The process-wide store of tuning and debugging options: fifty numbered
// on/off options (ids 21 to 70) and a fixed set of named values. They are
// stored per project, as the <config_singleton> block of the project document.
class config_singleton : public singleton<config_singleton>
{
public:
    config_singleton();
    ~config_singleton();

    // An id outside 21..70 is reported; get_toggle then returns false and
    // set_toggle changes nothing. Option 31 also switches the texture
    // manager's recycler (through option_changed).
    bool get_toggle(int32_t id) const;
    void set_toggle(int32_t id, bool value);

    // The id option_changed gives a change of gpu_cache_max_size.
    static constexpr int32_t gpu_cache_max_size_option = -1;
    // Emitted, on the thread that made the change, after option 31 was set,
    // after the block was read (option 31) and after gpu_cache_max_size was
    // set (gpu_cache_max_size_option): the texture manager, which lies above
    // the configuration, follows them (gl::tex_manager::follow_configuration,
    // connected at start-up).
    static signal<const config_singleton&, int32_t>& option_changed();
    // The option's tag name: its label with every blank made an underscore.
    static std::string get_toggle_tag(int32_t id);
    // The option's caption; empty for an id outside 21..70.
    static std::string get_toggle_label(int32_t id);

    bool get_zlib() const;
    bool get_d_show_control() const;
    bool get_d_send_message() const;
    bool get_restart_on_thread_crash() const;
    double get_update_ids_ref_point_precision() const;
    double get_mipmap_level() const;
    int32_t get_opti_jpeg() const;
    uint64_t get_log_file_expiration() const;
    int32_t get_vp_transformation_delay() const;
    double get_h264_max_size() const;
    double get_gpu_cache_max_size() const;
    uint32_t get_gpu_pbo_num_buffers() const;
    bool get_gpu_persistent_mapped_pbo() const;
    uint64_t get_p2p_pool_size() const;
    int32_t get_p2p_max_wait() const;
    double get_p2p_convert_perf() const;
    bool get_virtual_depth_sensors_enabled() const;
    uint32_t get_virtual_depth_sensors_count() const;
    bool get_stutter_fix_v1() const;
    gl::gl_settings& get_gl_settings() { return gl_settings_; }

    void set_opti_jpeg(int32_t threads);
    // "Mipmap Level" of the preferences menu, kept within 0 to 8.
    void set_mipmap_level(double level);
    void set_vp_transformation_delay(int32_t length);
    // Stores the size in GiB and sets the texture manager's limit to
    // gib * 2^30 bytes (truncated).
    void set_gpu_cache_max_size(double gib);

    // True when option 47 is on, or for the colour codes 1 and 2 of a YUV source.
    bool use_rec601(int32_t code) const;

    // The unfolded sections of the advanced-options window. Until the window
    // exists the names are kept here, to be applied when it is built.
    std::vector<std::string> get_open_groups() const;
    void set_open_groups(const std::vector<std::string>& names);

    // The "Advanced Options" window: every control's event id is the base id
    // plus a fixed offset; the window itself has base + 1, and the base id
    // itself shows or hides it. A second build replaces the first. Main
    // thread only (the UI toolkit's).
    void create_kglui(int32_t base_id);
    // False for an id the window does not handle, so the caller may pass it on.
    bool kglui_callback(kglui::event& e);
    // Sets the controls to the current values; nothing without a window.
    void update_kglui();
    // The window, looked up in the toolkit's top containers (null when it is
    // not built or the toolkit was torn down since).
    kglui::widget* get_kglui_window() const;
    int32_t get_kglui_base_id() const { return kglui_base_id_; }
    // Sets the control's width to its section's less 10, adds it there and
    // records its id among the used ids; an id placed twice is reported.
    void register_item(std::unordered_set<int32_t>& used_ids, kglui::container* section, kglui::item* control);
    // The option's toggle with its label and current value at base + id.
    kglui::item* make_toggle_item(int32_t option_id) const;

    // The <config_singleton> block. The reader leaves the stream untouched
    // when the block is absent; both hold the lock for the whole block.
    void read(std::istream& is);
    void write(std::ostream& os) const;

    std::recursive_mutex& get_mutex() const { return mutex_; }

    // What the thread base does after a worker's body threw: restarts the
    // program when restart_on_thread_crash is on.
    static void on_thread_crash();

private:
    // Sets the texture manager's limit from gpu_cache_max_size.
    void apply_texture_limit();
    // Loads the custom or the default skin (option 59).
    void switch_skin(bool custom);
    // Ends the process through abort() or inserts the debug message.
    void trigger_gl_error(const kglui::event& e);
    void apply_open_groups(const std::vector<std::string>& names);
    std::vector<std::string> read_open_groups() const;
    void remove_kglui_window();

    friend class kglui_config_window;

    mutable std::recursive_mutex mutex_;

    // Under the lock.
    bool zlib_ = false;
    bool d_show_control_ = false;
    bool d_send_message_ = false;
    bool restart_on_thread_crash_ = false;
    double update_ids_ref_point_precision_ = 0.3;
    double mipmap_level_ = 0.0;
    int32_t opti_jpeg_ = 0;
    uint64_t log_file_expiration_ = 30;
    int32_t vp_transformation_delay_ = 0;
    double h264_max_size_ = 2.0;
    std::vector<std::string> open_groups_;

    // Written by exchange, read without the lock.
    std::atomic<double> gpu_cache_max_size_{2.0};
    std::atomic<bool> gpu_persistent_mapped_pbo_{true};
    std::atomic<uint32_t> gpu_pbo_num_buffers_{3};
    std::atomic<bool> virtual_depth_sensors_enabled_{false};
    std::atomic<uint32_t> virtual_depth_sensors_count_{4};
    // Single stores and loads without a guard.
    std::atomic<uint64_t> p2p_pool_size_{33'554'432};
    std::atomic<int32_t> p2p_max_wait_{60000};
    std::atomic<double> p2p_convert_perf_{1.0};
    std::atomic<bool> stutter_fix_v1_{false};

    gl::gl_settings gl_settings_;

    // -1 until the window is built.
    int32_t kglui_base_id_ = -1;
    // Set by the first build of the window.
    std::unique_ptr<config_window> window_;
    // Remembered on the first skin switch.
    bool skin_dirs_known_ = false;
    std::string custom_skin_dir_;
    std::string default_skin_dir_;
    int32_t custom_skin_scale_ = 4;
};

// The project document's wrapper around the block: "<data_config_singleton>\n",
// the block, "</data_config_singleton>\n"; nothing when the configuration
// object does not exist. The reader returns false, with nothing consumed,
// when the next element is not the wrapper.
void write_data_config_singleton(std::ostream& os);
bool read_data_config_singleton(std::istream& is);

// The block reader and writer under the names the I/O framework uses.
inline void write_config(const config_singleton& config, std::ostream& os)
{
    config.write(os);
}
inline void read_config(config_singleton& config, std::istream& is)
{
    config.read(is);
}

} // namespace krel
