#pragma once

// A python3 transcription of the cubic Bézier segment of the spline curves:
// the point by de Casteljau's construction and the x-parameter search as a
// bisection from t = 0 with a first step of one half. Feed it to
// python_rows() with one segment per line: ax ay ox oy ix iy bx by x
// (start, outgoing handle, incoming handle, end, target x); each answer is
// "t x y", or "-1 -1 -1" when no parameter is found.

namespace krel::test
{

inline constexpr const char* bezier_reference_python = R"(
def casteljau(ps, t):
    while len(ps) > 1:
        ps = [((1 - t) * a[0] + t * b[0], (1 - t) * a[1] + t * b[1]) for a, b in zip(ps, ps[1:])]
    return ps[0]

def search(ps, x, tolerance=0.001):
    if x < ps[0][0] or x > ps[3][0]:
        return -1.0
    t, previous = 0.0, 1.0
    for _ in range(65):
        d = casteljau(ps, t)[0] - x
        if abs(d) < tolerance:
            return t
        step = abs(t - previous) / 2
        previous = t
        t = t + step if d < 0 else t - step
    return -1.0

def formula(ax, ay, ox, oy, ix, iy, bx, by, x):
    ps = [(ax, ay), (ox, oy), (ix, iy), (bx, by)]
    t = search(ps, x)
    if t < 0:
        return [-1, -1, -1]
    p = casteljau(ps, t)
    return [t, p[0], p[1]]
)";

} // namespace krel::test
