#include "krel/gl/gfx.h"
#include "krel/gl/state_keeper.h"
#include "krel/random.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/point_reduction.h"
#include "krel/sg/primitive.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/string_utils.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace krel::sg
{

namespace
{

using math::vector3d;

constexpr const char* source_file = "krel/sg/primitive_impl";

bool is_finite(const vector3d& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

double dot(const vector3d& a, const vector3d& b)
{
    return a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
}

vector3d cross(const vector3d& a, const vector3d& b)
{
    return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()};
}

double distance(const vector3d& a, const vector3d& b)
{
    const vector3d d = a - b;
    return std::sqrt(dot(d, d));
}

// The label of a model name: the model's own label, else the name.
std::string label_for_model(const std::string& name)
{
    const model_3d* model = model_manager::instance()->get_model(name);
    return model ? model->get_label() : name;
}

// rand() of the C library: 0 to 32767.
double rand_unit()
{
    return double(random::uniform_int(0, 32767)) / 32767.0;
}

// One rigid-point candidate: weighted halfedge corners of the mesh.
struct cluster_entry
{
    int32_t halfedge;
    int32_t vertex;
    double weight;
};
using cluster = std::vector<cluster_entry>;

// Vertices, edge midpoints and random surface samples until there are at
// least `count` (one sample at least), then random thinning to `count`.
std::vector<cluster> build_candidates(const model_3d& model, size_t count, bool thin)
{
    std::vector<cluster> clusters;
    for (int v = 0; v < model.vertex_count(); ++v)
        clusters.push_back({{model.vertex_halfedge(v), v, 1.0}});
    for (int e = 0; e < model.edge_count(); ++e)
        clusters.push_back(
            {{2 * e, model.halfedge_vertex(2 * e), 0.5}, {2 * e + 1, model.halfedge_vertex(2 * e + 1), 0.5}});
    if (model.has_faces())
    {
        struct triangle
        {
            double running;
            int h[3];
        };
        std::vector<triangle> table;
        double total = 0.0;
        for (int f = 0; f < model.face_count(); ++f)
        {
            const std::vector<int> corners = model.face_halfedges(f);
            for (size_t k = 1; k + 1 < corners.size(); ++k)
            {
                const int h[3] = {corners[0], corners[k], corners[k + 1]};
                const vector3d p0 = model.positions_[size_t(model.halfedge_vertex(h[0]))];
                const vector3d p1 = model.positions_[size_t(model.halfedge_vertex(h[1]))];
                const vector3d p2 = model.positions_[size_t(model.halfedge_vertex(h[2]))];
                const vector3d c = cross(p1 - p0, p2 - p0);
                total += std::sqrt(dot(c, c)) / 2.0;
                table.push_back({total, {h[0], h[1], h[2]}});
            }
        }
        // Surfaces of no area give no surface samples: there is nothing to
        // pick from, and the search would run past the table.
        if (total > 0.0)
        {
            for (triangle& t : table)
                t.running /= total;
            do
            {
                const double u = rand_unit();
                auto found =
                    std::lower_bound(table.begin(), table.end(), u,
                                     [](const triangle& t, double value) { return t.running < value; });
                if (found == table.end())
                    found = table.end() - 1;
                double b = rand_unit(), c = rand_unit();
                if (b + c > 1.0)
                {
                    b = 1.0 - b;
                    c = 1.0 - c;
                }
                clusters.push_back({{found->h[0], model.halfedge_vertex(found->h[0]), b},
                                    {found->h[1], model.halfedge_vertex(found->h[1]), c},
                                    {found->h[2], model.halfedge_vertex(found->h[2]), 1.0 - b - c}});
            } while (clusters.size() < count);
        }
    }
    if (thin)
        while (clusters.size() > count)
        {
            const size_t pick = size_t(random::uniform_int(0, 32767)) % clusters.size();
            std::swap(clusters[pick], clusters.back());
            clusters.pop_back();
        }
    return clusters;
}

void cluster_positions(const model_3d& model, const std::vector<cluster>& clusters,
                       std::vector<vector3d>& points, std::vector<vector3d>& normals)
{
    std::vector<vector3d> vertex_normals, edge_normals, face_normals;
    if (model.has_faces())
    {
        face_normals = model.compute_face_normals();
        vertex_normals = model.compute_vertex_normals(face_normals);
        edge_normals = model.compute_edge_normals(face_normals);
    }
    for (const cluster& c : clusters)
    {
        vector3d p;
        for (const cluster_entry& e : c)
            if (model.is_valid_vertex(e.vertex))
                p = p + model.positions_[size_t(e.vertex)] * e.weight;
        points.push_back(p);
        if (!model.has_faces())
            continue;
        vector3d n;
        if (c.size() == 1 && model.is_valid_vertex(c[0].vertex))
            n = vertex_normals[size_t(c[0].vertex)];
        else if (c.size() == 2 && model.is_valid_halfedge(c[0].halfedge))
            n = edge_normals[size_t(model_3d::edge_of(c[0].halfedge))];
        else if (c.size() >= 3)
        {
            const int f = model.halfedge_face(c[0].halfedge);
            if (model.is_valid_face(f))
                n = face_normals[size_t(f)];
        }
        normals.push_back(n);
    }
}

} // namespace

math::matrix_3x3 rotation_from_euler(double x, double y, double z)
{
    // Rx(x) Ry(y) Rz(z) multiplied out.
    constexpr double to_radians = std::numbers::pi / 180.0;
    const double cx = std::cos(x * to_radians), sx = std::sin(x * to_radians);
    const double cy = std::cos(y * to_radians), sy = std::sin(y * to_radians);
    const double cz = std::cos(z * to_radians), sz = std::sin(z * to_radians);
    math::matrix_3x3 m;
    m(0, 0) = cy * cz;
    m(0, 1) = -cy * sz;
    m(0, 2) = sy;
    m(1, 0) = sx * sy * cz + cx * sz;
    m(1, 1) = cx * cz - sx * sy * sz;
    m(1, 2) = -sx * cy;
    m(2, 0) = sx * sz - cx * sy * cz;
    m(2, 1) = cx * sy * sz + sx * cz;
    m(2, 2) = cx * cy;
    return m;
}

primitive::primitive(const std::string& model_name)
    : model_name_(model_name), label_(label_for_model(model_name)), texture_(true)
{
    csbbti_.set_identity();
    init_pose_.set_identity();
    pose_matrix_.set_identity();
    transformation_freeze_.set_identity();
    keys_.add_key(std::string());
}

primitive::primitive(const primitive& other)
    : composite<primitive>(other), model_name_(other.model_name_), label_(other.label_), keys_(other.keys_),
      reference_points_(other.reference_points_), selected_reference_point_(other.selected_reference_point_),
      vertex_info_list_(other.vertex_info_list_), sel_vertex_index_(other.sel_vertex_index_),
      selected_vertex_indices_(other.selected_vertex_indices_), texture_(other.texture_),
      region_textures_(other.region_textures_), csbbti_(other.csbbti_), csbbm_(other.csbbm_),
      csbbo_(other.csbbo_), ucsx_(other.ucsx_), ucsy_(other.ucsy_), init_pose_(other.init_pose_),
      pose_matrix_(other.pose_matrix_), transformation_freeze_(other.transformation_freeze_),
      translation_abs_(other.translation_abs_), scale_abs_(other.scale_abs_),
      rotation_abs_(other.rotation_abs_), axis_rotation_(other.axis_rotation_),
      axis_rotation_angle_(other.axis_rotation_angle_), scale_freeze_(other.scale_freeze_), tco_(other.tco_),
      translation_offset_(other.translation_offset_), rotation_offset_(other.rotation_offset_),
      rotation_angle_offset_(other.rotation_angle_offset_), tex_transfer_start_(other.tex_transfer_start_),
      tex_transfer_end_(other.tex_transfer_end_), pix_res_(other.pix_res_), opacity_(other.opacity_),
      silhouette_opacity_(other.silhouette_opacity_), silhouette_pj_size_(other.silhouette_pj_size_),
      soft_silhouette_interior_width_(other.soft_silhouette_interior_width_),
      soft_silhouette_exterior_width_(other.soft_silhouette_exterior_width_),
      max_speed_t_(other.max_speed_t_), max_acc_t_(other.max_acc_t_), max_speed_r_(other.max_speed_r_),
      max_acc_r_(other.max_acc_r_), max_speed_s_(other.max_speed_s_), max_acc_s_(other.max_acc_s_),
      v_radius_(other.v_radius_), v_sigma_(other.v_sigma_), v_gauss_norm_(other.v_gauss_norm_),
      v_fade_time_(other.v_fade_time_), v_max_passive_distance_(other.v_max_passive_distance_),
      v_max_track_(other.v_max_track_), v_tracking_(other.v_tracking_),
      has_vertex_info_(other.has_vertex_info_), fade_bbox_(other.fade_bbox_),
      init_pose_unset_(other.init_pose_unset_), normalize_tex_(other.normalize_tex_),
      silh_aa_(other.silh_aa_), soft_silhouette_enable_(other.soft_silhouette_enable_),
      model_culling_(other.model_culling_), front_face_culling_(other.front_face_culling_),
      blend_candidate_(other.blend_candidate_), sel_(other.sel_), sel_anim_(other.sel_anim_),
      sample_points_changed_(other.sample_points_changed_), rse_(other.rse_), ipt_(other.ipt_),
      ambiant_c_(other.ambiant_c_), diffuse_c_(other.diffuse_c_), specular_c_(other.specular_c_),
      specular_decay_(other.specular_decay_), smd_(other.smd_),
      resolution_aspect_ratio_locked_(other.resolution_aspect_ratio_locked_),
      scale_locked_(other.scale_locked_), editor_flag_(other.editor_flag_),
      display_bbox_(other.display_bbox_), bbox_alpha_(other.bbox_alpha_)
{
}

primitive::~primitive() = default;

// --- Tree -------------------------------------------------------------------

bool primitive::move_primitives(const std::vector<int32_t>& ids, int32_t target_id, bool after, bool as_child)
{
    pointer target;
    if (!find_primitive_by_id(target_id, target))
        return false;
    std::vector<pointer> entries;
    for (const int32_t id : ids)
    {
        pointer found;
        if (!find_primitive_by_id(id, found))
            continue;
        if (target->is_ancestor(found.get()))
            return false;
        if (std::find(entries.begin(), entries.end(), found) == entries.end())
            entries.push_back(found);
    }
    // Topmost entries only: a descendant of another entry moves with it.
    std::vector<pointer> topmost;
    for (const pointer& entry : entries)
    {
        const bool below_other = std::any_of(entries.begin(), entries.end(),
                                             [&](const pointer& other)
                                             { return other != entry && other->is_descendant(entry.get()); });
        if (!below_other && is_descendant(entry.get()))
            topmost.push_back(entry);
    }
    const bool target_listed = std::find(topmost.begin(), topmost.end(), target) != topmost.end();
    for (const pointer& entry : topmost)
        if (entry != target)
            remove_descendant(entry.get());

    if (as_child)
    {
        for (auto it = topmost.rbegin(); it != topmost.rend(); ++it)
            if (*it != target)
                target->insert_child(0, *it);
        target->children_collapsed_ = false;
        target->invalidate_caches();
    }
    else
    {
        primitive* parent = target->parent_;
        int index = parent ? parent->get_child_index(target.get()) : -1;
        if (target_listed)
        {
            if (parent)
                parent->remove_descendant(target.get());
        }
        else if (after && index >= 0)
            ++index;
        if (parent)
            for (auto it = topmost.rbegin(); it != topmost.rend(); ++it)
                parent->insert_child(index, *it);
    }
    invalidate_caches();
    return true;
}

void primitive::set_label(const std::string& label)
{
    label_ = label;
    invalidate_caches();
}

void primitive::get_pixel_resolution(int32_t& width, int32_t& height) const
{
    width = int32_t(pix_res_.x());
    height = int32_t(pix_res_.y());
}

void primitive::set_texture(const gl::texture& texture)
{
    texture_ = texture;
}

void primitive::get_camera_ids(std::vector<int32_t>& ids)
{
    ids.clear();
    for (primitive* p : get_descendants())
        if (p->is_a(primitive_type_virtual_camera))
            ids.push_back(p->id_);
}

void primitive::get_camera_ids_by_keywords(const std::string& keywords, std::vector<int32_t>& ids)
{
    ids.clear();
    for (primitive* p : get_descendants())
        if (p->is_a(primitive_type_virtual_camera) &&
            string_utils::match_keywords(p->label_, keywords, true, ' '))
            ids.push_back(p->id_);
}

int primitive::get_primitive_count()
{
    return static_cast<int>(get_descendants().size());
}

// --- Model, setters -----------------------------------------------------------

bool primitive::set_model_name(const std::string& name, bool reset_transform_too)
{
    model_3d* new_model = model_manager::instance()->get_model(name);
    if (label_ == label_for_model(model_name_))
        label_ = new_model ? new_model->get_label() : name;
    model_name_ = name;
    point_boxes_.reset();
    if (reset_transform_too)
        reset_transform();
    invalidate_caches();
    return new_model != nullptr;
}

model_3d* primitive::get_model() const
{
    return model_manager::instance()->get_model(model_name_);
}

void primitive::render_model_points()
{
    model_3d* model = get_model();
    if (!model || model->vertex_count() == 0)
        return;
    gl::state_keeper smooth(gl::gs_point_smooth);
    gl::GFX::instance()->set_point_smooth(true);
    std::vector<gl::gl_vertex_c4f_v3f> points;
    for (int v = 0; v < model->vertex_count(); ++v)
    {
        const vector3d& p = model->positions_[size_t(v)];
        vector3d c(255.0, 255.0, 255.0);
        if (model->vertex_colors_ && size_t(v) < model->vertex_colors_->size())
            c = (*model->vertex_colors_)[size_t(v)];
        points.push_back({float(c.x() / 255.0), float(c.y() / 255.0), float(c.z() / 255.0), 1.0f,
                          float(p.x()), float(p.y()), float(p.z())});
    }
    gl::GFX::instance()->draw_vertex_array(points, GL_POINTS);
}

void primitive::render_model_vertices()
{
    model_3d* model = get_model();
    if (model && model->vertex_count() > 0)
    {
        gl::state_keeper smooth(gl::gs_point_smooth);
        gl::GFX::instance()->set_point_smooth(true);
        std::vector<gl::gl_vertex_v3f> points;
        for (const vector3d& p : model->positions_)
            points.push_back({float(p.x()), float(p.y()), float(p.z())});
        gl::GFX::instance()->draw_vertex_array(points, GL_POINTS);
    }
    gl::GFX::instance()->set_color(1.0f, 1.0f, 1.0f, 1.0f);
}

void primitive::reset_transform()
{
    translation_abs_ = {};
    scale_abs_ = {1.0, 1.0, 1.0};
    rotation_abs_ = {};
    axis_rotation_ = {1.0, 1.0, 1.0};
    axis_rotation_angle_ = 0.0;
    translation_offset_ = {};
    rotation_offset_ = {};
    rotation_angle_offset_ = 0.0;
    tex_transfer_start_ = {0.0, 0.0};
    tex_transfer_end_ = {1.0, 1.0};
}

void primitive::reset()
{
    reset_transform();
    tco_ = {};
    reset_freeze();
    reset_init_pose();
    mark_init_pose_unset();
    reference_points_.clear();
    if (v_tracking_)
        compute_sample_weights();
    csbbti_.set_identity();
    csbbo_ = {0.0, 0.0};
}

void primitive::reset_rotation_offset()
{
    rotation_offset_ = {};
    rotation_angle_offset_ = 0.0;
}

void primitive::reset_init_pose()
{
    init_pose_.set_identity();
    pose_matrix_.set_identity();
}

void primitive::set_init_pose(const math::affine_3x4& pose)
{
    for (const double v : pose.data_)
        if (!std::isfinite(v))
            return;
    init_pose_ = pose;
    init_pose_unset_ = false;
}

void primitive::set_pose_matrix(const math::affine_3x4& pose)
{
    for (const double v : pose.data_)
        if (!std::isfinite(v))
            return;
    pose_matrix_ = pose;
}

void primitive::reset_freeze()
{
    transformation_freeze_.set_identity();
    scale_freeze_ = {1.0, 1.0, 1.0};
}

projector_animation_key* primitive::get_current_projector_key() const
{
    primitive_animation_key* key = keys_.get_current_key();
    if (!key || key->type() != system::key_type_projector)
        return nullptr;
    return static_cast<projector_animation_key*>(key);
}

primitive_animation_key* primitive::key_to_update(bool update_key)
{
    if (!update_key || keys_.is_auto_save_locked())
        return nullptr;
    return keys_.get_current_key();
}

void primitive::set_translation_abs(const vector3d& translation, bool update_key)
{
    if (!is_finite(translation))
        return;
    translation_abs_ = translation;
    if (primitive_animation_key* key = key_to_update(update_key))
        key->translate = translation;
}

void primitive::set_scale_abs(const vector3d& scale, bool update_key)
{
    if (!is_finite(scale))
        return;
    scale_abs_ = scale;
    if (primitive_animation_key* key = key_to_update(update_key))
        key->scale = scale;
}

void primitive::set_rotation_abs(const vector3d& degrees, bool update_key)
{
    if (!is_finite(degrees))
        return;
    const vector3d reduced(std::fmod(degrees.x(), 360.0), std::fmod(degrees.y(), 360.0),
                           std::fmod(degrees.z(), 360.0));
    rotation_abs_ = reduced;
    if (primitive_animation_key* key = key_to_update(update_key))
        key->rotate = reduced;
}

void primitive::set_axis_rotation(const vector3d& axis)
{
    if (is_finite(axis))
        axis_rotation_ = axis;
}

void primitive::set_axis_rotation_angle(double degrees, bool update_key)
{
    if (!std::isfinite(degrees))
        return;
    axis_rotation_angle_ = std::fmod(degrees, 360.0);
    if (primitive_animation_key* key = key_to_update(update_key))
        key->axis_rotate_angle = axis_rotation_angle_;
}

void primitive::set_opacity(double opacity, bool update_key)
{
    if (!std::isfinite(opacity))
        return;
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    opacity_.set_target(clamped, 0.0, 0.0);
    if (primitive_animation_key* key = key_to_update(update_key))
        key->opacity = clamped;
}

void primitive::set_silhouette_opacity(double opacity)
{
    if (std::isfinite(opacity))
        silhouette_opacity_ = std::clamp(opacity, 0.0, 1.0);
}

void primitive::set_max_speed_t(double value)
{
    if (value >= 0.0)
        max_speed_t_ = value;
}

void primitive::set_max_acc_t(double value)
{
    if (value >= 0.0)
        max_acc_t_ = value;
}

void primitive::set_max_speed_r(double value)
{
    if (value >= 0.0)
        max_speed_r_ = value;
}

void primitive::set_max_acc_r(double value)
{
    if (value >= 0.0)
        max_acc_r_ = value;
}

void primitive::set_max_speed_s(double value)
{
    if (value >= 0.0)
        max_speed_s_ = value;
}

void primitive::set_max_acc_s(double value)
{
    if (value >= 0.0)
        max_acc_s_ = value;
}

void primitive::set_v_gauss_norm(double norm)
{
    if (!std::isnan(norm))
        v_gauss_norm_ = std::clamp(norm, 0.0, 1.0);
}

void primitive::set_v_tracking(bool tracking)
{
    if (tracking == v_tracking_)
        return;
    v_tracking_ = tracking;
    rebuild_sample_points();
}

math::vector2d primitive::get_model_tex_start() const
{
    const model_3d* model = get_model();
    if (!model)
        return tex_transfer_start_;
    const math::quad q = normalize_tex_ ? math::quad() : model->texcoord_bounds_;
    const math::vector2d s = tex_transfer_start_, d = tex_transfer_end_ - tex_transfer_start_;
    const math::vector2d v0 = q.get_vertex(0);
    return {s.x() + v0.x() * d.x(), s.y() + v0.y() * d.y()};
}

math::vector2d primitive::get_model_tex_end() const
{
    const model_3d* model = get_model();
    if (!model)
        return tex_transfer_end_;
    const math::quad q = normalize_tex_ ? math::quad() : model->texcoord_bounds_;
    const math::vector2d s = tex_transfer_start_, d = tex_transfer_end_ - tex_transfer_start_;
    const math::vector2d v2 = q.get_vertex(2);
    return {s.x() + v2.x() * d.x(), s.y() + v2.y() * d.y()};
}

std::vector<vector3d> primitive::get_model_points() const
{
    const model_3d* model = get_model();
    return model ? model->positions_ : std::vector<vector3d>();
}

const std::vector<vector3d>* primitive::get_model_texture_coordinates() const
{
    const model_3d* model = get_model();
    return model ? &model->texcoords_ : nullptr;
}

vector3d primitive::get_model_center(bool world) const
{
    const model_3d* model = get_model();
    if (!model)
        return {};
    return world ? transform_point(model->center_, false) : model->center_;
}

// --- Points -----------------------------------------------------------------

std::vector<vector3d> primitive::get_geometry_points(bool posed) const
{
    std::vector<vector3d> points = get_model_points();
    if (posed)
    {
        const math::affine_3x4 post = get_post_pose();
        for (vector3d& p : points)
            p = math::transform_point(post, p);
    }
    return points;
}

std::vector<vector3d> primitive::get_world_geometry_points() const
{
    std::vector<vector3d> points = get_model_points();
    const math::affine_3x4 world = get_world_matrix(false);
    for (vector3d& p : points)
        p = math::transform_point(world, p);
    return points;
}

std::vector<reference_point> primitive::get_reference_points(bool with_descendants, bool skip_own)
{
    std::vector<reference_point> points;
    if (!skip_own)
        points = reference_points_;
    if (with_descendants)
        for (primitive* d : get_descendants())
            if (d->get_opacity() > 0.0)
                points.insert(points.end(), d->reference_points_.begin(), d->reference_points_.end());
    return points;
}

std::vector<reference_point> primitive::get_world_reference_points(bool with_descendants, bool skip_own)
{
    std::vector<reference_point> points;
    const auto append = [&points](const primitive& owner)
    {
        const math::affine_3x4 world = owner.get_world_matrix(false);
        for (const reference_point& r : owner.reference_points_)
        {
            const vector3d p = math::transform_point(world, r.position());
            points.push_back({r.id, p.x(), p.y(), p.z(), 0.0, nullptr});
        }
    };
    if (!skip_own)
        append(*this);
    if (with_descendants)
        for (primitive* d : get_descendants())
            if (d->get_opacity() > 0.0)
                append(*d);
    return points;
}

std::vector<vector3d> primitive::get_world_reference_positions(bool with_descendants)
{
    std::vector<vector3d> positions;
    for (const reference_point& r : get_world_reference_points(with_descendants, false))
        positions.push_back(r.position());
    return positions;
}

int32_t primitive::find_point_index(const vector3d& position) const
{
    for (size_t i = 0; i < reference_points_.size(); ++i)
        if (distance(reference_points_[i].position(), position) < 0.01)
            return static_cast<int32_t>(i);
    return -1;
}

void primitive::compute_sample_weights()
{
    std::vector<vector3d> references;
    for (const reference_point& r : reference_points_)
        references.push_back(transform_point(r.position(), false));
    for (vertex_info& sample : vertex_info_list_)
    {
        sample.wl.clear();
        const vector3d p = transform_point(sample.pos, false);
        for (size_t j = 0; j < references.size(); ++j)
            sample.wl.push_back({int32_t(j), distance(p, references[j]), reference_points_[j].id});
        std::stable_sort(sample.wl.begin(), sample.wl.end(),
                         [](const vertex_weight& a, const vertex_weight& b) { return a.w < b.w; });
    }
    has_vertex_info_ = true;
}

void primitive::rebuild_sample_points()
{
    vertex_info_list_.clear();
    has_vertex_info_ = false;
    for (const vector3d& p : get_geometry_points(false))
        vertex_info_list_.push_back({p, {}});
    sample_points_changed_ = true;
    if (v_tracking_)
        compute_sample_weights();
    else
    {
        set_sample_handles({sel_vertex_index_}, false);
        has_vertex_info_ = false;
    }
}

void primitive::set_sample_handles(const std::vector<int32_t>& indices, bool add)
{
    for (vertex_info& sample : vertex_info_list_)
    {
        if (!add)
            sample.wl.clear();
        const vector3d p = transform_point(sample.pos, false);
        for (const int32_t d : indices)
        {
            if (d < 0 || size_t(d) >= vertex_info_list_.size())
                continue;
            const vector3d& handle = vertex_info_list_[size_t(d)].pos;
            sample.wl.push_back({find_point_index(handle), distance(transform_point(handle, false), p), -1});
        }
    }
}

void primitive::move_sample_point(int index, const vector3d& position)
{
    if (vertex_info_list_.empty())
        rebuild_sample_points();
    if (index < 0 || size_t(index) >= vertex_info_list_.size())
        return;
    const std::vector<vector3d> vertices = get_geometry_points(false);
    if (!report_assertion(vertices.size() == vertex_info_list_.size(),
                          "vertices.size() == vertex_info_list_.size()", source_file, __LINE__))
        return;
    const vector3d delta = position - vertex_info_list_[size_t(index)].pos;
    // The Gaussian of a width that is not positive is the spike at distance 0.
    const double two_sigma2 = 2.0 * v_sigma_ * v_sigma_;
    for (vertex_info& sample : vertex_info_list_)
    {
        double factor = 0.0;
        for (const vertex_weight& weight : sample.wl)
        {
            if (!(weight.w <= v_radius_))
                continue;
            if (v_sigma_ > 0.0)
                factor += std::exp(-weight.w * weight.w / two_sigma2);
            else if (weight.w == 0.0)
                factor += 1.0;
        }
        sample.pos = sample.pos + delta * factor;
    }
    has_vertex_info_ = true;
    sample_points_changed_ = true;
}

bool primitive::compute_rigid_points(std::vector<vector3d>& points, std::vector<vector3d>& normals, int count,
                                     bool world, int method)
{
    const model_3d* model = get_model();
    if (!model)
        return false;
    std::vector<vector3d> chosen_points, chosen_normals;
    if (count >= 1)
    {
        if (method == 0)
            cluster_positions(*model, build_candidates(*model, size_t(count), true), chosen_points,
                              chosen_normals);
        else if (method == 1 || method == 2)
        {
            constexpr size_t cap = 1'000'000;
            const size_t all =
                size_t(model->face_count()) + size_t(model->edge_count()) + size_t(model->vertex_count());
            const size_t candidates = std::min(all, cap);
            std::vector<vector3d> candidate_points, candidate_normals;
            cluster_positions(*model, build_candidates(*model, candidates, all > cap), candidate_points,
                              candidate_normals);
            if (method == 1)
                reduce_points_by_angle(std::numbers::pi / 12.0, size_t(count), candidate_points,
                                       candidate_normals, chosen_points, chosen_normals);
            else
                reduce_points_by_angles(2, std::numbers::pi / 4.0, std::numbers::pi / 6.0, size_t(count),
                                        candidate_points, candidate_normals, chosen_points, chosen_normals);
            if (!model->has_faces())
                chosen_normals.clear(); // estimated normals are the reduction's own business
        }
    }
    if (world)
    {
        const math::affine_3x4 m = get_world_matrix(true);
        math::matrix_3x3 linear;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                linear(r, c) = m(r, c);
        const math::matrix_3x3 inverse = linear.inverse();
        for (vector3d& p : chosen_points)
            p = math::transform_point(m, p);
        for (vector3d& n : chosen_normals)
        {
            // Normals go through the transpose of the inverse.
            const vector3d in = n;
            for (int r = 0; r < 3; ++r)
                n[r] = inverse(0, r) * in.x() + inverse(1, r) * in.y() + inverse(2, r) * in.z();
        }
    }
    points.insert(points.end(), chosen_points.begin(), chosen_points.end());
    normals.insert(normals.end(), chosen_normals.begin(), chosen_normals.end());
    return model->has_faces();
}

std::istream& operator>>(std::istream& is, primitive& p)
{
    p.load(is);
    return is;
}

std::ostream& operator<<(std::ostream& os, const primitive& p)
{
    return p.save(os, true);
}

} // namespace krel::sg
