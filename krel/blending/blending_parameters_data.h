#pragma once

#include <iosfwd>

namespace krel::blending
{

// The eleven numbers that correct a projector's picture and its blend mask.
// Every projector preset and every per-primitive entry of a scene state key
// holds one.
class blending_parameters_data
{
  public:
    // The <blending_parameters_data> element. A first token that is not its
    // opening tag is put back and nothing changes. The legacy gammas
    // (<proj_gamma>, <alpha_gamma>, <gamma>) set the reciprocal when above 0.
    void read(std::istream& is);
    void write(std::ostream& os) const;

    bool operator==(const blending_parameters_data&) const = default;

    double brightness = 0.0;
    double contrast = 1.0;
    double proj_gamma_new = 1.0;
    double alpha_brightness = 0.0;
    double alpha_contrast = 1.0;
    // The blend mask's gamma; the static bake sets -1 while it renders.
    double alpha_gamma_new = 2.2;
    double alpha_blend_1 = 1.0;
    double alpha_offset_x = 0.0;
    double alpha_offset_y = 0.0;
    // Added where several projectors overlap.
    double black_level = 0.0;
    // The number of overlapping projectors the black level counts up to.
    double black_level_gamma = 2.0;
};

} // namespace krel::blending
