#pragma once

#include "krel/signal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace krel::show::type
{

// One time-code source of the show.
struct time_code_parameters
{
    int32_t id = -1;
    std::string name;
    bool enable = true;
    // The source currently delivers a valid time code (run-time).
    bool active = false;
    int32_t fps = 30000;
    uint32_t offset_op = 0; // 0 adds the offset, 1 subtracts it
    int64_t offset = 0;     // milliseconds
    uint32_t mode = 0;      // 0 Linear, 1 Midi, 2 OS Clock
    int32_t device = -1;
    int32_t channel = 1;
    int32_t samples = 4096;
    double rate = 0.0;
    double level = 0.0;
    int32_t midi = -1;
    int64_t timecode = 0; // last decoded, HHMMSSFF at `fps`
    int64_t stamp = 0;
    int64_t last_read_ms = 0;

    // The last decoded time code, offset, as HHMMSSFF at `rate` (frames per
    // second x 1000). `mark` stamps the read at the clock value `now_ms`.
    int64_t get_time_code(int32_t rate, bool mark, int64_t now_ms);
};

// The frame digits (last two) of an HHMMSSFF number scaled from one rate to
// another; a rate `from` of 0 or below leaves the number alone.
int64_t rescale_timecode_frames(int64_t n, int32_t from, int32_t to);

// Buffer sizes of the audio time-code decoder that a text may set.
inline constexpr int32_t min_time_code_samples = 64;
inline constexpr int32_t max_time_code_samples = 65536;

// The show's time-code sources by id, shared between the show data and the
// time-code text effects. Every change raises `changed`. The last owner's
// release clears the list (raising `changed` once more).
class time_code_data
{
  public:
    time_code_data() = default;
    ~time_code_data();
    time_code_data(const time_code_data&) = delete;
    time_code_data& operator=(const time_code_data&) = delete;

    // A new source with the next id, named "Time Code <id>"; null once the
    // counter is exhausted.
    time_code_parameters* add_parameter();
    // Stores a record under its id unless that id is taken (false then, and
    // the record is dropped). A counter below the id becomes id + 1.
    bool insert_parameter(std::unique_ptr<time_code_parameters> record);
    time_code_parameters* find_parameter(int32_t id);
    void remove_parameter(int32_t id);
    void clear();
    size_t size() const;
    // The last id handed out.
    int32_t get_id_counter() const;
    void set_id_counter(int32_t counter);
    // Ids in ascending order.
    std::map<int32_t, std::unique_ptr<time_code_parameters>>& get_parameters() { return parameters_; }
    std::recursive_mutex& get_mutex() const { return mutex_; }

    signal<> changed;

  private:
    mutable std::recursive_mutex mutex_;
    int32_t next_id_ = 0;
    std::map<int32_t, std::unique_ptr<time_code_parameters>> parameters_;
};

} // namespace krel::show::type
