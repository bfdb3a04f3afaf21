#pragma once

#include "krel/show/sub_sequence_impl.h"
#include "krel/timing/time.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace krel::show
{

class show_data;

// One timeline of the show: a sub-sequence per screen of the scene plus the
// free sub-sequence (screen id -1), and the canvas resolution per screen.
// Main thread only.
class sequence
{
  public:
    // A new sequence with its free sub-sequence ("Root", or "Composition" for
    // a composition), 1920 x 1080 for screen -1, and the default length of
    // its kind from the settings (0 without settings).
    sequence(std::string name, int32_t id, show_data* settings, bool is_composition);
    virtual ~sequence();
    sequence(const sequence&) = delete;
    sequence& operator=(const sequence&) = delete;

    const std::string& get_name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    int32_t get_id() const { return id_; }
    int32_t get_current_screen_id() const { return current_screen_id_; }
    void set_current_screen_id(int32_t id) { current_screen_id_ = id; }
    bool is_composition() const { return is_compo_; }
    const timing::time& get_duration() const { return duration_; }
    std::vector<std::unique_ptr<sub_sequence>>& get_sub_sequences() { return sub_sequences_; }
    const std::vector<std::unique_ptr<sub_sequence>>& get_sub_sequences() const { return sub_sequences_; }

    // A new sub-sequence for the screen with a new id (not added).
    std::unique_ptr<sub_sequence> create_sub_sequence(int32_t screen_id) const;
    // The LAST sub-sequence on the current screen; null when none.
    sub_sequence* get_current_sub_sequence() const;
    // Over the sub-sequences in order, the first layer that is its own
    // sub-sequence's current layer; null when none.
    layer* get_current_layer() const;
    // The selected clips of every sub-sequence, concatenated.
    std::vector<std::shared_ptr<layer_container>> get_selected_containers() const;
    // The first sub-sequence's single selected clip; empty when none has one.
    std::shared_ptr<layer_container> get_single_selected_container() const;

  private:
    std::string name_;
    int32_t id_;
    int32_t current_screen_id_ = -1;
    std::vector<std::unique_ptr<sub_sequence>> sub_sequences_;
    std::map<int32_t, std::pair<double, double>> resolutions_;
    show_data* settings_;
    bool is_compo_;
    timing::time duration_;
};

} // namespace krel::show
