#pragma once

#include "krel/scheduler/scheduler_event.h"
#include "krel/signal.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::scheduler
{

// A named list of events laid end to end on a timeline of its own, each
// overlapped by the previous event's fade-out; a Scheduler clip moves its
// position and renders it.
class scheduler_playlist
{
  public:
    scheduler_playlist(int32_t id, std::string name);
    ~scheduler_playlist();
    scheduler_playlist(const scheduler_playlist&) = delete;
    scheduler_playlist& operator=(const scheduler_playlist&) = delete;

    signal<> name_changed;
    signal<scheduler_event&> event_added;
    signal<uint64_t> event_removed;
    signal<uint64_t, uint64_t> event_moved;
    signal<scheduler_event&> event_name_changed;
    signal<scheduler_event&> event_changed;

    // Takes the event; it gets the next event id. Null for a null event.
    scheduler_event* insert_event(std::unique_ptr<scheduler_event> event, uint64_t position);
    scheduler_event* append_event(std::unique_ptr<scheduler_event> event);
    void remove_event(uint64_t position);
    uint64_t move_event(uint64_t from, uint64_t to);
    // Destroys every event (no signal).
    void clear_events();

    void update_start_times();
    void refresh() { update_start_times(); }
    // Triggers the events that cover the position, stops those it left.
    void set_position(const timing::time& value);
    void render(unsigned a, unsigned b, float opacity);
    void stop_all();

    timing::time get_total_duration() const;
    scheduler_event* get_event(uint64_t position) const;
    uint64_t find_event_index(int32_t event_id) const;
    uint64_t get_event_count() const { return slots_.size(); }
    const std::vector<uint64_t>& get_active() const { return active_; }

    void go_to_event(uint64_t position);
    void go_to_next_event();
    void go_to_previous_event();

    int32_t get_id() const { return id_; }
    void set_id(int32_t id) { id_ = id; }
    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    const timing::time& get_position() const { return position_; }
    int32_t get_next_event_id() const { return next_event_id_; }
    void set_next_event_id(int32_t id) { next_event_id_ = id; }

  private:
    struct slot
    {
        std::unique_ptr<scheduler_event> event;
        std::unique_ptr<signal<>::token> name_token;
        std::unique_ptr<signal<>::token> changed_token;
        ~slot();
        slot() = default;
        slot(slot&&) noexcept = default;
        slot& operator=(slot&&) noexcept = default;
    };

    int32_t id_;
    std::string name_;
    timing::time position_;
    std::vector<slot> slots_;
    std::vector<uint64_t> active_;
    int32_t next_event_id_ = 0;
};

} // namespace krel::scheduler
