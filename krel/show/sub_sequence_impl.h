#pragma once

#include "krel/show/time_region.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace krel::show
{

// A sub-sequence of a sequence: the timeline of one screen. Here are its
// regions, kept sorted by start; region ids come from the sub-sequence's own
// counter. Main thread only.
class sub_sequence
{
  public:
    // Region boundary modes: IN points only, or IN and OUT points.
    enum region_boundary_mode : int32_t
    {
        boundary_in_points = 1,
        boundary_in_and_out_points = 2,
    };

    sub_sequence() = default;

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

    std::vector<time_region> regions_;
    int32_t next_generate_region_id_ = 1;
    int32_t current_region_id_ = -1;
    std::function<timing::time()> show_time_;
};

} // namespace krel::show
