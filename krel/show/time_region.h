#pragma once

#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel
{
class xml_reader;
}

namespace krel::show
{

// A named span of a timeline that the operator adds, moves, resizes, loops
// and jumps between. The OUT point is start + duration.
struct time_region
{
    std::string name;
    int32_t id = -1;
    int32_t auto_cue_id = -1; // the region's "Jump to" cue, -1 none
    timing::time start;
    timing::time duration;
    bool is_looping = false; // with num_loops 0 the region loops without end
    int32_t num_loops = 0;
    int32_t loop_counter = -1; // remaining loops, -1 not counting
    bool auto_break = false;   // looping ends after the last loop

    timing::time get_end() const { return start + duration; }

    // Registers the handlers of the children of one "time_region" element.
    void bind_tags(xml_reader& reader);

    // Regions differ when their names, starts or durations differ.
    bool operator!=(const time_region& other) const
    {
        return name != other.name || start != other.start || duration != other.duration;
    }
    bool operator==(const time_region& other) const { return !(*this != other); }
};

// The "time_region" element: name (escaped text), id, start and duration (time
// elements), the loop fields and the cue id.
void write_time_region(const time_region& region, std::ostream& os);
// Reads one "time_region" element into the region; false, with the stream
// unchanged, when the next element has another name.
bool read_time_region(std::istream& is, time_region& region);

} // namespace krel::show
