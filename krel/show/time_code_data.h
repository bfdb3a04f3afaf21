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
    int32_t id = 0;
    std::string name;
    bool enable = true;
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
    int64_t timecode = 0; // HHMMSSFF
    int64_t stamp = 0;
    int64_t last_read_ms = 0;
};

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

    // A new source with the next id, named "Time Code <id>".
    time_code_parameters* add_parameter();
    time_code_parameters* find_parameter(int32_t id);
    void remove_parameter(int32_t id);
    void clear();
    size_t size() const;
    // Ids in ascending order.
    std::map<int32_t, std::unique_ptr<time_code_parameters>>& get_parameters() { return parameters_; }
    std::recursive_mutex& get_mutex() const { return mutex_; }
    // The last id handed out; add_parameter gives the next one.
    int32_t get_next_id() const;
    void set_next_id(int32_t id);
    // Stores a loaded record under its id; false (record dropped) for an id
    // below 0 or one already present.
    bool insert_parameter(std::unique_ptr<time_code_parameters> record);

    signal<> changed;

  private:
    mutable std::recursive_mutex mutex_;
    int32_t next_id_ = 0;
    std::map<int32_t, std::unique_ptr<time_code_parameters>> parameters_;
};

} // namespace krel::show::type
