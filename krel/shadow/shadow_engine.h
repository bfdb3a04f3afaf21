#pragma once

#include "krel/noncopyable.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace krel
{

// Records input sources into a session file and replays such files. Here: its
// persistent settings (which block types a replay emits, which sources a
// recording connects, the play option and the DMX address filter) with their
// element "<shadow_engine>", and the runtime state its owners reset.
class shadow_engine : public noncopyable
{
  public:
    // Record-type and play-type bits.
    enum : int32_t
    {
        type_mouse = 2,
        type_keyboard = 4,
        type_list = 8,
        type_dmx = 64,
    };

    // A parsed address filter entry: DMX addresses written as
    // universe.address, from and to inclusive.
    using filter_range = std::pair<double, double>;

    shadow_engine() = default;
    ~shadow_engine() = default;

    // Under the lock: no longer active, start time and current file cleared;
    // the play types become 88 (bits 3, 4 and 6).
    void reset();
    // Empties the time index of the loaded session.
    void clear_time_index();

    // With replace the old mask goes first; then the bits are added when
    // `set` is true and removed otherwise.
    void set_play_types(int32_t bits, bool set, bool replace);
    void set_record_types(int32_t bits, bool set, bool replace);
    void set_play_option(int32_t option) { play_option_ = option; }
    // The same operations by the names of their elements: `pt`, `rt`, `pio`.
    void update_pt(int32_t mask, bool on, bool replace) { set_play_types(mask, on, replace); }
    void update_rt(int32_t mask, bool on, bool replace) { set_record_types(mask, on, replace); }
    void set_pio(uint32_t value) { play_option_ = int32_t(value); }
    uint32_t get_pio() const { return uint32_t(play_option_); }
    // Stores the text and replaces the ranges with its parse.
    void set_address_filter(const std::string& text);

    int32_t get_play_types() const { return play_types_; }
    int32_t get_record_types() const { return record_types_; }
    int32_t get_play_option() const { return play_option_; }
    const std::string& get_address_filter() const { return address_filter_; }
    const std::vector<filter_range>& get_filter_ranges() const { return filter_ranges_; }

    // The text split at "," and each piece at "-" (empty pieces dropped); one
    // number v gives (v, v), two give (first, second), anything else (more
    // numbers, a piece that is no number) gives no range. Text order is kept.
    static std::vector<filter_range> parse_address_filter(const std::string& text);

    // Copies the persistent settings of another engine (not its runtime).
    void copy_settings_from(const shadow_engine& other);

  private:
    int32_t play_types_ = type_mouse | type_keyboard;
    int32_t record_types_ = type_mouse | type_keyboard;
    int32_t play_option_ = 0;
    std::string address_filter_;
    std::vector<filter_range> filter_ranges_;

    std::recursive_mutex lock_;
    std::map<int64_t, uint64_t> time_index_;
    std::string current_file_;
    int64_t start_time_ms_ = 0;
    bool active_ = false;
};

// "<shadow_engine>" with "<pt>", "<rt>", "<pio>" and the filter line "<daf>";
// a line break in the filter is written as a blank.
void write_shadow_engine(std::ostream& os, const shadow_engine& engine);
// Reads "<shadow_engine>" into the engine's settings; a stream whose next
// token is not that element is left where it was.
bool read_shadow_engine(std::istream& is, shadow_engine& engine);

} // namespace krel
