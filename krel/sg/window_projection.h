#pragma once

#include "krel/math/vector.h"

#include <cstdint>

namespace krel::sg
{

// The object-to-window projection of GL: (p, 1) through the modelview and the
// projection (column-major 4x4), divided by w, mapped into the viewport (x,
// y, width, height; y up) with a depth in [0, 1] for visible points. A point
// on the eye plane (clip w 0) has no window position: false, and the outputs
// keep what they held.
inline bool project_to_window(const math::vector3d& p, const double modelview[16],
                              const double projection[16], const int32_t viewport[4], double& window_x,
                              double& window_y, double& depth)
{
    double eye[4], clip[4];
    const double in[4] = {p.x(), p.y(), p.z(), 1.0};
    for (int r = 0; r < 4; ++r)
        eye[r] = modelview[r] * in[0] + modelview[4 + r] * in[1] + modelview[8 + r] * in[2] +
                 modelview[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    if (clip[3] == 0.0)
        return false;
    window_x = (clip[0] / clip[3] + 1.0) * viewport[2] * 0.5 + viewport[0];
    window_y = (clip[1] / clip[3] + 1.0) * viewport[3] * 0.5 + viewport[1];
    depth = (clip[2] / clip[3] + 1.0) * 0.5;
    return true;
}

} // namespace krel::sg
