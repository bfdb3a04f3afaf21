#pragma once

#include "krel/media/fx/fx_text.h"
#include "krel/media/fx/light_fx.h"
#include "krel/signal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace krel::media::fx
{

// "Time Code": burns a time code HH:MM:SS:FF on a translucent black box into
// whatever the target holds: one of the four show times every effect
// receives, or one of the show's time-code sources at its own rate.
class time_code_fx : public light_fx
{
  public:
    enum parameter_id : int32_t
    {
        id_source = 1,
        id_background_alpha = 2,
        id_text_r = 3,
        id_text_g = 4,
        id_text_b = 5,
        id_position = 6,
        id_x_offset = 7,
        id_y_offset = 8,
        id_scale = 9,
    };
    enum source : int32_t
    {
        source_none = -5,
        source_clip = -4,
        source_freerun = -3,
        source_timeline = -2,
        source_auto = -1,
    };

    time_code_fx();
    ~time_code_fx() override;

    int32_t get_kind() const override { return 0; }
    // Keeps the show's time-code sources and follows their changes.
    void set_time_code_data(std::shared_ptr<show::type::time_code_data> data) override;
    void init() override {}
    void release() override {}
    void process(int32_t width, int32_t height) override;
    bool handle_event(kglui::event& event, std::vector<fx_parameter*>& changed) override;
    // Rebuilds the Source choices when the sources changed.
    void refresh_custom_panel(kglui::container* container) override;
    void apply_parameters() override;
    void publish_members() override;
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

    // The five fixed Source choices, replacing the record's.
    static void set_source_choices(fx_parameter& record);
    // Position 0 bottom, 1 middle, any other top; -1 keeps the offsets.
    void apply_preset();
    // The text the next draw shows.
    std::string get_time_code_text() const;
    bool are_choices_dirty() const { return choices_dirty_.load(); }

    // Where the time code goes (the font manager unless replaced).
    fx_text_drawer draw_text_ = font_manager_text_drawer();

    int32_t source_ = source_none;
    double background_alpha_ = 1.0;
    double scale_ = 1.0;
    double color_r_ = 1.0;
    double color_g_ = 1.0;
    double color_b_ = 1.0;
    int32_t pos_preset_ = 0;
    double pos_x_ = 0.0;
    double pos_y_ = 0.0;

  private:
    std::shared_ptr<show::type::time_code_data> time_code_data_;
    signal_token time_code_token_;
    std::atomic<bool> choices_dirty_{true};
};

} // namespace krel::media::fx
