#include "krel/blending/blending_interface.h"
#include "krel/config_singleton_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/sg/object.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

namespace krel::blending
{

using math::bbox;
using math::vector2d;
using math::vector3d;

namespace
{

constexpr const char* source_file = "krel/blending/dynamic_blending";
constexpr int toggle_dev_mode_debug = 44;
constexpr int32_t blend_mode_dynamic = 6;

// The time of the last "no rigid-points" warning, for every object together.
std::atomic<int64_t> last_warning_ms{std::numeric_limits<int64_t>::min()};

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

bool is_dynamic(const sg::object* o)
{
    return o && o->get_opacity() > 0.0 && o->blend_mode == blend_mode_dynamic;
}

} // namespace

bbox blending_interface::projected_box(const sg::blend_view_record& record, sg::primitive& object,
                                       bool clipped)
{
    const std::vector<sg::reference_point> points = object.get_world_reference_points(false, false);
    if (points.empty())
    {
        const int64_t now = timing::get_time_ms();
        int64_t last = last_warning_ms.load();
        if ((last == std::numeric_limits<int64_t>::min() || now - last >= 1000) &&
            last_warning_ms.compare_exchange_strong(last, now))
            log_stream::warning() << "Dynamic Blending - no rigid-points for object : " << object.get_label()
                                  << "\n(Note: This issue may have been triggered several times.)";
        return bbox::empty();
    }
    bbox box;
    for (const sg::reference_point& point : points)
    {
        if (point.id < 1)
            continue;
        const auto q = sg::render_math::project(record.view_projection, point.position());
        // Behind the view (or on its plane) a point divides by zero or is
        // mirrored into the image.
        if (!(q[3] > 0.0))
            continue;
        box.include({q[0] / q[3] * 0.5 + 0.5, q[1] / q[3] * 0.5 + 0.5});
    }
    if (!clipped)
        return box;
    const bbox unit({0.0, 0.0}, {1.0, 1.0}, true);
    if (!box.valid_ || !bbox::overlaps(box, unit))
        return bbox::empty();
    return bbox::intersection(unit, box);
}

void blending_interface::dynamic_blending(sg::scene_graph& scene)
{
    monitoring::profiler_scope scope("scene_graph::update() - dynamic_blending()");
    const bool debug = config_singleton::instance()->get_toggle(toggle_dev_mode_debug);
    sg::primitive& root = scene.get_root();
    for (auto& [channel, objects] : gpu_cache)
    {
        for (auto& [id, entry] : objects)
        {
            auto* o = dynamic_cast<sg::object*>(root.get_primitive_by_id(id));
            if (!o || !o->is_a(sg::default_object_type))
                continue;
            if (!(o->get_opacity() > 0.0) || o->blend_mode != blend_mode_dynamic)
            {
                for (sg::blend_view_record& r : entry.views)
                    r.weight = 1.0;
                continue;
            }

            const math::affine_3x4 world = o->get_world_matrix(false);
            const vector3d normal = math::normalize({world(0, 2), world(1, 2), world(2, 2)});
            const double bonus = o->blending_transition_threshold / 100.0;
            double best = -1.0;
            int32_t choice = -1;
            for (size_t i = 0; i < entry.views.size(); ++i)
            {
                sg::blend_view_record& r = entry.views[i];
                const vector3d d = math::normalize(r.direction);
                double orientation = std::max(0.0, -sg::render_math::dot(d, normal));
                const bbox full = projected_box(r, *o, false);
                const bbox clipped = projected_box(r, *o, true);
                double occlusion = 0.0;
                // A full box of no area (every point on one line) sees
                // nothing: the ratio would not be a number.
                if (full.valid_ && clipped.valid_ && full.area() > 0.0 && std::isfinite(full.area()))
                {
                    occlusion = clipped.area() / full.area();
                    const vector3d p = r.position;
                    const vector3d cv = o->get_model_center(true);
                    for (auto& [other_id, other_entry] : objects)
                    {
                        if (other_id == id)
                            continue;
                        auto* u = dynamic_cast<sg::object*>(root.get_primitive_by_id(other_id));
                        if (!report_assertion(u != nullptr && u->is_a(sg::default_object_type), "o2 != 0",
                                              source_file, __LINE__))
                            continue;
                        if (!is_dynamic(u))
                            continue;
                        const bbox occluder = projected_box(r, *u, true);
                        const vector3d cu = u->get_model_center(true);
                        if (occluder.valid_ && bbox::overlaps(clipped, occluder) &&
                            sg::render_math::length(cu - p) < sg::render_math::length(cv - p) &&
                            sg::render_math::dot(cu - p, cv - p) > 0.0)
                            occlusion = std::min(
                                occlusion, (clipped.area() - bbox::intersection(clipped, occluder).area()) /
                                               full.area());
                    }
                }
                else if (debug)
                {
                    std::ostringstream text;
                    text << "Obj : \"" << o->get_label() << "\" not visible in PJ : " << r.projector_id
                         << " - quad : ";
                    math::write_vector2(text, clipped.min_);
                    text << " / ";
                    math::write_vector2(text, clipped.max_);
                    log_stream::info() << text.str();
                }
                if (static_cast<int32_t>(i) == entry.selected && orientation > 0.0)
                    orientation += bonus;
                if (debug)
                    log_stream::info() << "Obj : \"" << o->get_label() << "\" / PJ : " << r.projector_id
                                       << " | orientation score : " << finite_or_zero(orientation)
                                       << " | occlusion score : " << finite_or_zero(occlusion)
                                       << " | Obj Normal : " << finite_or_zero(normal.x()) << " "
                                       << finite_or_zero(normal.y()) << " " << finite_or_zero(normal.z())
                                       << " | PJ Normal : " << finite_or_zero(d.x()) << " "
                                       << finite_or_zero(d.y()) << " " << finite_or_zero(d.z());
                const double score = 10.0 * occlusion + orientation;
                if (score > best)
                {
                    best = score;
                    choice = static_cast<int32_t>(i);
                }
            }
            entry.selected = choice;
            const double time = o->blending_transition_time;
            const double step = time > 0.0 ? 1.0 / (time * 60.0) : 1.0 / 60.0;
            for (size_t i = 0; i < entry.views.size(); ++i)
            {
                sg::blend_view_record& r = entry.views[i];
                r.weight =
                    std::clamp(r.weight + (static_cast<int32_t>(i) == choice ? step : -step), 0.0, 1.0);
            }
        }
    }
}

} // namespace krel::blending
