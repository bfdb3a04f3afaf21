#pragma once

#include "krel/sg/view_control.h"

namespace krel::sg
{

// The scene editor's smooth move of its current view to a goal view: the
// view it started from, the goal, the view it animates (not owned) and the
// times in milliseconds of the millisecond clock. The easing is a Hermite
// curve with the two tangents.
struct view_transition
{
    // Eases the target between the two views at the given time; at or past
    // the end time the target becomes the goal and the transition stops.
    // Nothing when no transition runs.
    void advance(double now_ms);

    static constexpr double duration_ms = 1500.0;

    view_control from_;
    view_control to_;
    view_control* target_ = nullptr;
    bool active_ = false;
    double t_now_ = 0.0;
    double t_end_ = -1.0;
    double t_start_ = -1.0;
    double start_tangent_ = 0.5;
    double end_tangent_ = 0.5;
};

} // namespace krel::sg
