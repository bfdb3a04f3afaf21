#pragma once

#include "krel/blending/blending_parameters_data.h"
#include "krel/calibration_tools/calibration_3d_interface.h"
#include "krel/math/quad.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krel
{
namespace sg
{
class scene_graph;
}

struct orvane_data;

// Older project texts kept projector calibration beside the scene: these are
// their records and readers. Nothing writes them any more; a read converts
// them into outputs (and, with the scene's projectors, into scene keys).

// Lists sized up front from a text are never made longer than this.
inline constexpr int32_t max_legacy_list_size = 65536;

// One projector's preset inside a document calibration preset.
struct calibration_preset_data
{
    std::string name;
    int32_t id = -1;
    std::string server_key;
    int32_t projector_id = -1;
    int32_t preset_id = -1;
    blending::blending_parameters_data blending;
    bool selected = false;
};

// A document calibration preset: one scene state in the current model.
struct calibration_preset
{
    std::string name;
    int32_t id = 0;
    std::vector<calibration_preset_data> preset_list;
};

// One preset of an older projector: its calibrations by primitive key.
struct multi_calibration_data
{
    multi_calibration_data();

    std::string name;
    int32_t id = -1;
    std::map<int32_t, std::shared_ptr<calibration_tools::calibration_3d_interface>> calibrations;
    int32_t current_calibration_id = -1;
    bool flat_mode = false;
    math::quad render_quad;
    int32_t view_rotation = 0;
    int32_t view_flip = 0;
};

// A count read from a text made safe for sizing a list: a negative one is
// reported and taken as 0, one above max_legacy_list_size is reported and
// capped.
int32_t checked_legacy_count(int64_t count, const char* name);

// Each reader leaves the stream and its record alone when its element does
// not come next; wrong closing tags and counts are reported and reading goes
// on. Gammas of the older form are stored inverted (1 / g for g > 0).
bool read_color_correction_data(std::istream& is, blending::blending_parameters_data& blending);
bool read_calibration_data(std::istream& is, calibration_tools::calibration_3d_interface& calibration);
bool read_calibration_preset(std::istream& is, calibration_preset& preset);
bool read_calibration_preset_data(std::istream& is, calibration_preset_data& data);
bool read_multi_calibration_data(std::istream& is, multi_calibration_data& preset);

// "<calibration_presets_list>" (false for any other token, nothing read):
// the list becomes `count` entries long and the iterations replace them.
bool read_calibration_presets(const std::string& token, std::istream& is, int32_t count,
                              std::vector<calibration_preset>& presets);

// An older projector with calibration presets and no link: it becomes a
// projector of the scene once the whole document is read (a scene read later
// in the text would replace one made earlier).
struct legacy_projector
{
    // The server entry (entries stay put while a document is read) and the
    // position of the projector's output in it.
    orvane_data* entry = nullptr;
    size_t output_index = 0;
    std::vector<multi_calibration_data> presets;
};

// What the older-form reading of the servers found.
struct legacy_projector_state
{
    // An older projector with calibration presets and no link was met.
    bool older_projectors = false;
    std::vector<legacy_projector> pending;
};

// One server's "<orvane_data>" in its older form, from the map list's
// wrapper element on: each "<projector_data>" becomes an output of the entry;
// a projector with presets and no link waits in the state for
// convert_legacy_projectors. A current text changes nothing.
bool read_legacy_projector_data(std::istream& is, orvane_data& entry, legacy_projector_state& state);

// After the document is read, when older projectors were met: the document's
// calibration presets become the scene presets (ids from 0, in order), each
// waiting projector becomes a scene projector with one key per preset that
// holds calibrations (a view per usable calibration), its output is linked to
// it, and the scene presets select the keys the calibration presets name.
// The waiting list is emptied.
void convert_legacy_projectors(legacy_projector_state& state, const std::vector<calibration_preset>& presets,
                               const std::map<std::string, orvane_data>& servers, sg::scene_graph& scene);

} // namespace krel
