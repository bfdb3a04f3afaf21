#pragma once

#include "krel/blending/blending_parameters_data.h"
#include "krel/gl/texture_impl.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel::sg
{

// The capture settings of one role of the structured-light auto-calibration,
// stored and persisted with each scene preset entry.
struct zarn_input_settings
{
    double gain = 0.0;
    double ir_power = 0.0;
    double threshold = 150.0;
    uint32_t frame_rate = 240;
    uint32_t exposure = 500;
    int32_t video_mode = 7;
    bool ir_filter = true;
    bool track_halvorns = true;
};

struct input_settings
{
    input_settings();

    zarn_input_settings camera;
    zarn_input_settings projector;
    zarn_input_settings reconstruction;
};

// The camera, projector and reconstruction elements of <input_settings>
// (without the element's own tags).
void write_input_settings_body(std::ostream& os, const input_settings& settings);
// The <input_settings> element by child name, in any order; an element of
// another name is left on the stream and the settings unchanged.
void read_input_settings(std::istream& is, input_settings& settings);

// One primitive's entry in a scene preset: the animation key and fixture
// preset it takes, its blending parameters, the blend mask the static bake
// renders for it, and the capture settings. Copies share the mask's image.
class sg_animation_key_data
{
  public:
    sg_animation_key_data(int32_t sg_id, int32_t key_id, int32_t fix_preset_id);

    // The <sakd> element (the mask is not written). Reading puts the stream
    // back and keeps the record when the next token is not <sakd>.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    int32_t sg_id;
    int32_t primitive_animation_key_id;
    int32_t fix_preset_id;
    blending::blending_parameters_data bpd;
    gl::texture_rectangle mask_{true};
    input_settings is_;
};

// A scene preset: a name, an id and at most one entry per primitive.
class scene_state_key
{
  public:
    scene_state_key(std::string name, int32_t id);

    // Appends a copy unless an entry with the same primitive id is there.
    void add_key_data(const sg_animation_key_data& data);
    sg_animation_key_data* find_key_data(int32_t sg_id);
    blending::blending_parameters_data* find_blending_parameters(int32_t sg_id);
    void clear_key_data() { key_data_.clear(); }
    // Removes the first entry of the primitive.
    void remove_key_data(int32_t sg_id);

    // The <ssk> element. Reading replaces the entries; a new entry keeps the
    // mask of an old one with the same primitive and key ids. A first token
    // that is not <ssk> leaves key and stream as they were.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    std::string name_;
    int32_t id_;
    std::vector<sg_animation_key_data> key_data_;
};

} // namespace krel::sg
