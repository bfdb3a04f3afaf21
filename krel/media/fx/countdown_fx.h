#pragma once

#include "krel/media/fx/fx_text.h"
#include "krel/media/fx/light_fx.h"
#include "krel/timing/date_time.h"

#include <array>
#include <cstdint>
#include <string>

namespace krel::media::fx
{

// "Countdown": replaces the layer's picture by a card with the days, hours,
// minutes and seconds left until a target date and time, each under its
// title ("jours", "heures", "minutes", "secondes"), in text and background
// colours of the user's choice; from the target on, the input passes through.
// The current date and time come from outside (the show compositing copies
// the time engine's, so every server counts from the sync master's clock).
class countdown_fx : public light_fx
{
  public:
    enum parameter_id : int32_t
    {
        id_date = 3,
        id_time = 4,
        id_time_font_size = 5,
        id_title_font_size = 6,
        id_scale_x = 7,
        id_scale_y = 8,
        id_text_pos_x = 9,
        id_text_pos_y = 10,
        id_text_red = 11,
        id_text_green = 12,
        id_text_blue = 13,
        id_bg_red = 14,
        id_bg_green = 15,
        id_bg_blue = 16,
        id_days_offset = 17,
        id_time_offset = 18,
        id_title_leading = 19,
    };

    // What the card shows: the remaining days, hours, minutes and seconds.
    struct remaining_texts
    {
        std::string days;
        std::string hours;
        std::string minutes;
        std::string seconds;
    };

    countdown_fx();

    void init() override {}
    void release() override {}
    // The card, or the input once the target is reached.
    void process(int32_t width, int32_t height) override;
    void apply_parameters() override;
    void publish_members() override;
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

    void set_current_date_time(const timing::date_time& now) { current_time_ = now; }
    // Year, month and day from "YYYY-MM-DD"; the parts it does not reach, or
    // refuses, stay.
    static void parse_date(const std::string& text, timing::date_time& date);
    // Hour, minute and second from "HH:MM:SS", likewise.
    static void parse_time(const std::string& text, timing::date_time& date);
    // True from the target on (milliseconds included).
    bool is_finished() const;
    // The texts of the time left (the current time's milliseconds dropped).
    remaining_texts get_remaining_texts() const;

    // Where the card's texts go (the font manager unless replaced).
    fx_text_drawer draw_text_ = font_manager_text_drawer();

    timing::date_time target_;
    float pos_x_ = 0.0f;
    float pos_y_ = 0.0f;
    float scale_x_ = 1.0f;
    float scale_y_ = 1.0f;
    int32_t time_font_size_ = 256;
    int32_t title_font_size_ = 64;
    int32_t color_text_r_ = 100;
    int32_t color_text_g_ = 100;
    int32_t color_text_b_ = 100;
    int32_t color_bg_r_ = 0;
    int32_t color_bg_g_ = 0;
    int32_t color_bg_b_ = 0;
    int32_t days_offset_ = 30;
    int32_t time_offset_ = 30;
    int32_t title_leading_ = 20;
    timing::date_time current_time_;
};

} // namespace krel::media::fx
