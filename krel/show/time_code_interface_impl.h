#pragma once

#include "krel/show/show_controller_module_impl.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>

namespace krel::audio
{
class ltc_decoder;
}

namespace krel::timing
{
class date_time;
}

namespace krel::show
{

namespace type
{
class time_code_data;
struct time_code_parameters;
} // namespace type

// The show's time-code sources at work: one LTC decoder per source, every
// source's reading refreshed once per frame, and the reading of a source
// rescaled, offset and given at a requested rate.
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
    };

    time_code_interface();
    ~time_code_interface() override;

    int32_t get_type_id() const override { return module_time_code_interface; }

    void set_time_code_data(std::shared_ptr<type::time_code_data> data);
    const std::shared_ptr<type::time_code_data>& get_time_code_data() const { return data_; }
    void set_inputs(inputs in);

    bool is_active() const { return active_; }
    void set_active(bool active) { active_ = active; }
    int32_t get_selected_id() const { return selected_id_; }
    void set_selected_id(int32_t id) { selected_id_ = id; }

    type::time_code_parameters* add_time_code_parameters();
    void remove_time_code_parameters(int32_t id);
    void clear_decoders();
    audio::ltc_decoder* get_decoder(int32_t id);
    // Creates the decoder of a loaded source; false when it exists already.
    bool create_decoder(int32_t id);

    // Refreshes every source's reading (once per frame).
    void update();

    // The source's reading as HHMMSSFF at out_rate (rate x1000), its frame
    // digits rescaled from the source's rate and its offset applied; touch
    // stamps the source as read by the chase.
    int64_t get_timecode_number(type::time_code_parameters& record, int32_t out_rate, bool touch);

    // The show file element: <time_code_interface_v2> is written; both it and
    // the older <time_code_interface> are read.
    void write_xml(std::ostream& os) const;
    void read_xml(std::istream& is);

  private:
    int64_t now_ms() const;

    std::shared_ptr<type::time_code_data> data_;
    std::map<int32_t, std::unique_ptr<audio::ltc_decoder>> decoders_;
    inputs inputs_;
    int32_t base_id_ = -999999999;
    int32_t selected_id_ = -1;
    bool active_ = false;
};

} // namespace krel::show
