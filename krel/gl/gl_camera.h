#pragma once

#include "krel/math/vector.h"

namespace krel::gl
{

// Pushes the projection and model-view matrices and loads a perspective
// projection (vertical angle in degrees, aspect, near 0.001, far) and a
// look-at model-view from the eye to the target; pop_projection_and_modelview
// undoes it.
void set_camera(double vertical_angle, double aspect, const math::vector3d& eye, const math::vector3d& target,
                const math::vector3d& up, double far_plane);

} // namespace krel::gl
