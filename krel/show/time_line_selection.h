#pragma once

#include "krel/timing/time.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::show
{

class show_interface;

// Where a timeline action was raised: the current sequence, sub-sequence,
// clip, region and layer, the selected clips, the time and the id counters
// of the raising server. It travels with the event as text, so that a server
// executing the event acts on the objects it names and can tell whether its
// id counters agree.
class time_line_selection
{
  public:
    // Captures from the show; `follow_composition`: the current sequence is
    // the one the selected composition clip plays while a composition is
    // edited.
    time_line_selection(show_interface* show, bool follow_composition);

    // Three-line elements, no enclosing element.
    void write(std::ostream& os) const;
    // Every field but the show back to its default, then the elements the
    // text holds (any order, unknown ones skipped).
    void read(std::istream& is);

    // The record captured without following a composition, as text.
    static std::string to_xml_string(show_interface* show);
    // Captures, then reads the text over it: only what the text gives, the
    // defaults elsewhere.
    static time_line_selection from_xml_string(show_interface* show, const std::string& text,
                                               bool follow_composition);

    show_interface* show = nullptr;
    int32_t seq_id = -1;
    int32_t sub_seq_id = -1;
    int32_t lc_id = -1;
    int32_t region_id = -1;
    int32_t layer_id = -1;
    timing::time comp_time;
    std::vector<int32_t> sel_lcs;
    bool is_comp_ed_enabled = false;
    int32_t next_generate_sub_sequence_id = -1;
    int32_t next_generate_layer_id = -1;
    int32_t next_generate_container_id = -1;

  private:
    void reset();
};

} // namespace krel::show
