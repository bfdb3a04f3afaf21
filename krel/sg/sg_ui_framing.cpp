#include "krel/krel_assert.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_ui.h"
#include "krel/sg/virtual_camera.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace krel::sg
{

using math::vector3d;

namespace
{

double length(const vector3d& v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
}

vector3d component_min(const vector3d& a, const vector3d& b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::min(a.z(), b.z())};
}

vector3d component_max(const vector3d& a, const vector3d& b)
{
    return {std::max(a.x(), b.x()), std::max(a.y(), b.y()), std::max(a.z(), b.z())};
}

} // namespace

view_control* sg_ui::get_current_view_control()
{
    primitive* p = sg_.get_primitive(current_view_id_);
    if (p && p->is_a(primitive_type_virtual_camera))
        return &static_cast<virtual_camera*>(p)->get_view_control();
    return &free_view_;
}

void sg_ui::apply_current_view()
{
    transition_.active_ = false;
    transition_.target_ = nullptr;
    transition_.t_end_ = transition_.t_start_ = -1.0;
    primitive* p = sg_.get_primitive(current_view_id_);
    if (!p || !p->is_a(primitive_type_virtual_camera))
        current_view_id_ = -1;
}

void sg_ui::start_view_transition(const view_control& goal)
{
    view_control* vc = get_current_view_control();
    if (vc && !(goal != *vc))
        return;
    if (!KREL_ASSERT(vc != 0))
        return;
    transition_.target_ = vc;
    transition_.from_ = *vc;
    transition_.to_ = goal;
    transition_.t_now_ = transition_.t_start_ = double(timing::get_time_ms());
    transition_.t_end_ = transition_.t_start_ + view_transition::duration_ms;
    transition_.active_ = true;
}

void sg_ui::advance_view_transition()
{
    transition_.advance(double(timing::get_time_ms()));
}

void sg_ui::reset_view()
{
    start_view_transition(view_control());
}

void sg_ui::frame_all()
{
    bool any = false;
    vector3d lo, hi;
    for (primitive* p : sg_.get_all_primitives())
    {
        if (p->is_a(primitive_type_virtual_camera) || p->is_a(primitive_type_led_processor))
            continue;
        const vector3d c = p->get_model_center(true);
        lo = any ? component_min(lo, c) : c;
        hi = any ? component_max(hi, c) : c;
        any = true;
    }
    const vector3d centre = (lo + hi) * 0.5;
    view_control goal;
    const vector3d eye = centre + vector3d{0.0, 0.0, 5.0};
    goal.frame_(0, 3) = eye.x();
    goal.frame_(1, 3) = eye.y();
    goal.frame_(2, 3) = eye.z();
    goal.look_at(centre);
    start_view_transition(goal);
}

void sg_ui::focus_selection()
{
    std::vector<primitive*> chosen;
    if (sg_.editor_state().calibration_display)
    {
        primitive* device = sg_.editor_state().get_selected_calibration_display(sg_);
        int32_t id = -1;
        if (device && device->is_a(primitive_type_virtual_camera))
            id = static_cast<virtual_camera*>(device)->get_view_control().prim_ref_id_;
        else if (device && device->is_a(primitive_type_led_processor))
        {
            // The selected screen's primitive, else the first screen's.
            if (led_processor_animation_key* key = static_cast<led_processor*>(device)->get_current_led_key())
            {
                const led_screen* screen = key->get_selected_screen();
                if (screen && screen->prim >= 0)
                    id = screen->prim;
                else if (!key->screens.empty())
                    id = key->screens.front().prim;
            }
        }
        primitive* reference = id >= 0 ? sg_.get_primitive(id) : nullptr;
        if (!reference)
            return;
        chosen.push_back(reference);
    }
    else
    {
        chosen = sg_.get_selected_primitives();
        if (chosen.size() == 1 && !chosen[0]->is_a(primitive_type_virtual_camera))
        {
            const model_3d* model = chosen[0]->get_model();
            if (!model || model->vertex_count() == 0)
                chosen = chosen[0]->get_descendants();
        }
    }
    if (chosen.empty())
        return;

    view_control* current = get_current_view_control();
    if (!current)
        return;
    if (chosen.size() == 1 && chosen[0]->is_a(primitive_type_virtual_camera))
    {
        auto* camera = static_cast<virtual_camera*>(chosen[0]);
        if (!camera->get_view_control().get_calibration_interface().is_usable())
        {
            // Fly into the camera.
            start_view_transition(camera->get_view_control());
            return;
        }
    }

    view_control goal = *current;
    vector3d centre;
    for (primitive* p : chosen)
        centre = centre + p->get_model_center(true);
    centre = centre * (1.0 / double(chosen.size()));
    vector3d lo, hi;
    for (size_t i = 0; i < chosen.size(); ++i)
    {
        const model_3d* model = chosen[i]->get_model();
        const vector3d a = chosen[i]->transform_point(model ? model->bbox_min_ : vector3d{}, false);
        const vector3d b = chosen[i]->transform_point(model ? model->bbox_max_ : vector3d{1.0, 1.0, 1.0}, false);
        lo = i == 0 ? a : component_min(component_min(lo, a), b);
        hi = i == 0 ? b : component_max(component_max(hi, a), b);
    }
    double t = length(hi - lo);
    if (!(t > 0.0))
        t = 1.0;
    const double fov = current->view_fovy_;
    vector3d direction = current->get_view_direction();
    const double dl = length(direction);
    direction = dl > 0.0 ? direction * (1.0 / dl) : vector3d{0.0, 0.0, 1.0};
    vector3d eye;
    if (fov != 0.0)
    {
        const double d = (t / std::sqrt(3.0)) * 0.5 + t / (2.0 * std::tan(fov * std::numbers::pi / 180.0 * 0.5));
        eye = centre - direction * d;
    }
    else
    {
        const double a = current->view_aspect_ratio_ > 0.0 ? current->view_aspect_ratio_ : 1.0;
        const double h = t * 0.5;
        if (a < 1.0)
        {
            goal.ortho_width_ = h;
            goal.ortho_height_ = h / a;
        }
        else
        {
            goal.ortho_height_ = h;
            goal.ortho_width_ = a * h;
        }
        eye = centre - direction * (t / 2.0);
    }
    goal.frame_(0, 3) = eye.x();
    goal.frame_(1, 3) = eye.y();
    goal.frame_(2, 3) = eye.z();
    goal.set_frame_rotation({0.0, 0.0, 0.0});
    goal.look_at(centre);
    start_view_transition(goal);
}

} // namespace krel::sg
