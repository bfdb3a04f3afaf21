#pragma once

#include "krel/show/layer_impl.h"
#include "krel/show/time_engine.h"
#include "krel/show/time_region.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krel::show
{

// A sub-sequence of a sequence: the timeline of one screen (screen id -1:
// the free sub-sequence). It owns its layers, its regions, kept sorted by
// start (region ids come from its own counter), and a clock of its own for
// when it runs independently of the show clock. Main thread only.
class sub_sequence
{
  public:
    // Region boundary modes: IN points only, or IN and OUT points.
    enum region_boundary_mode : int32_t
    {
        boundary_in_points = 1,
        boundary_in_and_out_points = 2,
    };

    sub_sequence();
    // Its own clock stands still until the sub-sequence is told to run.
    sub_sequence(std::string name, int32_t id, int32_t screen_id);
    virtual ~sub_sequence();
    sub_sequence(const sub_sequence&) = delete;
    sub_sequence& operator=(const sub_sequence&) = delete;
    sub_sequence(sub_sequence&&) noexcept;
    sub_sequence& operator=(sub_sequence&&) noexcept;

    const std::string& get_name() const { return name_; }
    int32_t get_id() const { return id_; }
    int32_t get_screen_id() const { return screen_id_; }
    std::vector<std::unique_ptr<layer>>& get_layers() { return layers_; }
    const std::vector<std::unique_ptr<layer>>& get_layers() const { return layers_; }
    int32_t get_current_layer_id() const { return current_layer_id_; }
    void set_current_layer_id(int32_t id) { current_layer_id_ = id; }
    // The layer whose id is the current layer id; null when none.
    layer* get_current_layer() const;
    // Each layer's selected clips, in layer and clip order.
    std::vector<std::shared_ptr<layer_container>> get_selected_containers() const;
    // The selected clip when exactly one is selected.
    std::shared_ptr<layer_container> get_single_selected_container() const;
    // The clock it runs on when independent (ite).
    time_engine& get_clock() { return *clock_; }
    bool is_independent() const { return ite_; }
    void set_independent(bool independent) { ite_ = independent; }

    // A region "region <id>" from start to end (2 minutes when the end is not
    // after the start), placed by insert_region; returns its id.
    int32_t add_region(const timing::time& start, const timing::time& end, bool make_current);
    // A copy of the region (with a new id when asked), placed by insert_region.
    int32_t add_region_copy(const time_region& region, bool new_id, bool make_current);
    // Appends the region after moving its start past every region that holds
    // its IN or its OUT frame; the list is sorted again.
    void insert_region(time_region region, bool make_current);
    // 1 when a region had the id (the others keep their order), else 0; the
    // current region id is left as it is.
    int32_t remove_region(int32_t id);
    time_region* find_region(int32_t id);
    time_region* get_current_region();
    // Taken when the list is empty or a region has the id.
    void set_current_region(int32_t id);
    // The first region holding the time's frame becomes current; on its OUT
    // frame the next region wins when it starts exactly there.
    void set_current_region_at(const timing::time& time);

    // Edits by whole frames of the region's own times; a null region changes
    // nothing but the list is sorted again.
    void move_region(int64_t start_frame, time_region* region);
    void set_region_duration(int64_t frames, time_region* region);
    void set_region_in_point(int64_t frame, time_region* region);
    void set_region_out_point(int64_t frame, time_region* region);

    // The next (previous) IN point, or in mode 2 IN or OUT point, from the
    // time plus (minus) the margin.
    timing::time next_region_boundary(const timing::time& margin, const timing::time& time,
                                      int32_t mode) const;
    timing::time previous_region_boundary(const timing::time& margin, const timing::time& time,
                                          int32_t mode) const;

    const std::vector<time_region>& get_regions() const { return regions_; }
    std::vector<time_region>& get_regions() { return regions_; }
    void sort_regions();
    int32_t get_current_region_id() const { return current_region_id_; }
    int32_t get_next_region_id() const { return next_generate_region_id_; }
    void set_next_region_id(int32_t id) { next_generate_region_id_ = id; }

    // The show clock's current time, which a boundary search past the last
    // region answers; the given time while none is set.
    void set_show_time_source(std::function<timing::time()> source) { show_time_ = std::move(source); }

  private:
    int32_t take_region_id();

    std::string name_;
    int32_t id_ = -1;
    int32_t screen_id_ = -1;
    std::vector<std::unique_ptr<layer>> layers_;
    int32_t current_layer_id_ = -1;
    bool ite_ = false;
    std::unique_ptr<time_engine> clock_;
    std::vector<time_region> regions_;
    int32_t next_generate_region_id_ = 1;
    int32_t current_region_id_ = -1;
    std::function<timing::time()> show_time_;
};

} // namespace krel::show
