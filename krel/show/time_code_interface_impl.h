#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel::audio
{
class ltc_decoder;
}

namespace krel::timing
{
class date_time;
}

namespace krel::gl
{
class framebuffer;
class texture_rectangle;
} // namespace krel::gl

namespace krel::kglui
{
class event;
class widget;
} // namespace krel::kglui

namespace krel::show
{

namespace type
{
class time_code_data;
struct time_code_parameters;
} // namespace type

// The time-code module: whether this server follows time code, which source
// is selected, one decoder per source of the owner's time-code list, every
// source's reading refreshed once per frame, and the show-file element.
class time_code_interface : public show_controller_module
{
  public:
    enum source_mode : uint32_t
    {
        mode_linear = 0,
        mode_midi = 1,
        mode_os_clock = 2,
    };

    // Where readings come from besides the decoders: the MIDI time code of
    // an input (HHMMSSFF; 0 when the input does not exist), the local date
    // and time, and the precise millisecond clock.
    struct inputs
    {
        std::function<int64_t(int32_t input)> midi_time_code;
        std::function<timing::date_time()> local_time;
        std::function<int64_t()> clock_ms;
        // The names of the MIDI inputs, by index.
        std::function<std::vector<std::string>()> midi_inputs;
    };

    time_code_interface();
    ~time_code_interface() override;

    int32_t get_type_id() const override { return module_time_code_interface; }
    // The owner's list is the one the decoders follow: a new owner gets a
    // decoder for each of its sources.
    void set_owner(show_data* owner) override;
    // The owner's time-code list (null without an owner).
    std::shared_ptr<type::time_code_data> get_time_code_data() const;
    void set_inputs(inputs in);

    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    int32_t get_selected_id() const { return selected_id_; }
    void set_selected_id(int32_t id) { selected_id_ = id; }

    // A new source with the list's next id; its decoder is made and the
    // source selected, or, when a decoder for that id exists already, a
    // WARNING is logged. Null when the owner has no list or the ids ran out.
    type::time_code_parameters* add_time_code_parameters();
    // The source and its decoder; a WARNING for each that is not there.
    void remove_time_code_parameters(int32_t id);

    bool has_decoder(int32_t id) const { return decoders_.count(id) != 0; }
    audio::ltc_decoder* get_decoder(int32_t id);
    const audio::ltc_decoder* get_decoder(int32_t id) const;
    size_t decoder_count() const { return decoders_.size(); }
    void destroy_decoders();

    // Refreshes every source's reading (once per frame).
    void update();

    // The source's reading as HHMMSSFF at out_rate (rate x1000), its frame
    // digits rescaled from the source's rate and its offset applied; touch
    // stamps the source as read by the chase.
    int64_t get_timecode_number(type::time_code_parameters& record, int32_t out_rate, bool touch);

    // "<time_code_interface_v2>" from the owner's list.
    void write_xml(std::ostream& os) const;
    // Either form into the owner's list; the stream is left untouched when
    // the element is absent.
    void read_xml(std::istream& is);

    // --- The "Time Code" panel -----------------------------------------------------

    static constexpr int32_t preview_width = 330;
    static constexpr int32_t preview_height = 64;
    // The panel's items lie at these offsets from the base id.
    static constexpr int32_t first_panel_offset = 70;
    static constexpr int32_t last_panel_offset = 93;
    // The label of a rate (frames per second x 1000): "23.976", "24", "25",
    // "29.97", "30", "50", "59.94", "60", "120"; "Invalid" for any other.
    static std::string frame_rate_label(int32_t rate);

    // Builds the hidden "Time Code" window (id base + 70) and its shortcuts
    // once; the ids of its items follow from the base.
    void create_panel(int32_t base_id);
    // An event of the panel; nothing before the panel is built.
    void kglui_callback(const kglui::event& e);
    // Shows the selected source in the open window (adding a source when the
    // list is empty).
    void update_panel();
    // The selected source's reading as the preview picture, drawn with the
    // current GL context; the viewport, depth test and blending are kept.
    void draw_preview();
    int32_t get_base_id() const { return base_id_; }
    kglui::widget* get_window() const { return window_; }
    // 0 the whole panel, 1 the preview alone.
    int32_t get_view() const { return view_; }
    // Null until the first preview is drawn.
    const gl::texture_rectangle* get_preview_texture() const { return preview_.get(); }

  private:
    bool create_decoder(int32_t id, int32_t samples);
    int64_t now_ms() const;

    inputs inputs_;
    int32_t base_id_ = -999999999;
    int32_t selected_id_ = -1;
    bool active_ = false;
    std::map<int32_t, std::unique_ptr<audio::ltc_decoder>> decoders_;
    void select_list_entry(int32_t id);
    type::time_code_parameters* selected_record();
    kglui::widget* window_ = nullptr;
    int32_t view_ = 0;
    std::unique_ptr<gl::texture_rectangle> preview_;
    std::unique_ptr<gl::framebuffer> preview_target_;
};

} // namespace krel::show
