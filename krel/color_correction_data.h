#pragma once

#include "krel/show/color_curves.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace krel
{

// One colour correction: the settings of a clip's correction, or of a look.
// Always held by shared ownership; values are stored as given (the panel and
// the exposed parameters offer the ranges, nothing clamps here). Copies are
// deep, curves and lookup included.
class color_correction_data
{
  public:
    // What kind of owner a record belongs to.
    enum target_kind : int32_t
    {
        target_look = 0,
        target_clip = 1,
        target_projector = 2,
    };

    color_correction_data() = default;
    explicit color_correction_data(int32_t target_kind) : target(target_kind) {}

    // Every field back to its default except name, target and id; the four
    // curves become the identity line.
    void reset();

    // True when any adjustment differs from its neutral value or a curve is
    // not the identity line (a value that is not a number counts as changed).
    bool is_modified() const;
    // The id of the clip that owns the record; the clip calls it whenever its
    // own id changes.
    void set_clip_id(int32_t clip_id) { id = clip_id; }

    std::string name;
    int32_t target = target_clip;
    double shadows_hue = 0.0;
    double shadows_gain = 0.0;
    double midtones_hue = 0.0;
    double midtones_gain = 0.0;
    double highlights_hue = 0.0;
    double highlights_gain = 0.0;
    double hue = 0.0;
    double saturation = 1.0;
    double lightness = 0.0;
    double brightness = 0.0;
    double contrast = 0.0;
    double gamma_r = 1.0;
    double gamma_g = 1.0;
    double gamma_b = 1.0;
    double gain_r = 1.0;
    double gain_g = 1.0;
    double gain_b = 1.0;
    bool invert_r = false;
    bool invert_g = false;
    bool invert_b = false;
    double output_black_level = 0.0;
    double output_white_level = 1.0;
    double input_black_level = 0.0;
    double input_white_level = 1.0;
    show::color_curves curve;
    int32_t id = -1;
};

// The element "<ccd>": one value element per field, in the order of the
// fields, numbers with six significant digits; no line break after "</ccd>".
std::ostream& operator<<(std::ostream& os, const color_correction_data& record);
// Reads "<ccd>" into the record: fields whose elements are missing keep their
// values, except the id, which is -1 without an "<id>"; the curves are
// normalised at the end. A stream whose next token is not "<ccd>" is left
// where it was and the record is untouched.
std::istream& operator>>(std::istream& is, color_correction_data& record);

} // namespace krel
