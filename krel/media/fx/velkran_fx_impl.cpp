#include "krel/media/fx/velkran_fx_impl.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/mouse_data.h"
#include "krel/krel_assert.h"
#include "krel/math/quad.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/virtual_camera_programs.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/render_math.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_renderer.h"

#include <GL/glew.h>
#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace krel::media::fx
{

namespace
{

constexpr const char* source_file = "velkran_fx_impl";
// Configuration toggle "Canvas splitting (WIP)": the model's own coverage
// quad replaces the unit quad when baking.
constexpr int32_t toggle_canvas_splitting = 36;

struct program_set
{
    gl::cg::vertex_program swap_tex_pos;
    gl::cg::fragment_program velkran;
    gl::cg::fragment_program cubemap;
};

// Process-wide and shared by every instance; the GL objects go with
// release_programs while a context of their share group is current.
program_set& programs()
{
    static program_set* set = new program_set();
    return *set;
}

namespace vp
{
enum : int
{
    modelviewproj,
    modelview_it,
    texture_matrix,
    tex_ratio,
    params,
    coverage_quad,
};
}

namespace fp
{
enum : int
{
    texture,
    tex_ratio,
    modelviewproj,
    modelview,
    params,
    shadow_map,
    shadow_params,
    pixel_size,
    radial_params,
    params_2,
};
}

sg::scene_graph* current_scene()
{
    return fx_factory::instance()->get_scene_graph();
}

math::affine_3x4 to_affine(const std::array<double, 12>& p)
{
    math::affine_3x4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = p[size_t(r * 4 + c)];
    return m;
}

std::array<double, 12> from_affine(const math::affine_3x4& m)
{
    std::array<double, 12> p{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            p[size_t(r * 4 + c)] = m(r, c);
    return p;
}

// A copy good for drawing D frames later: projectors, cameras and moving
// lights keep their projector state.
std::unique_ptr<sg::virtual_camera> copy_camera(sg::virtual_camera& camera)
{
    if (camera.is_a(sg::primitive_type_projector) || camera.is_a(sg::primitive_type_camera) ||
        camera.is_a(sg::primitive_type_moving_light))
        if (auto* pj = dynamic_cast<sg::projector*>(&camera))
            return std::make_unique<sg::projector>(*pj);
    return std::make_unique<sg::virtual_camera>(camera);
}

void bind_state_matrices(gl::cg::vertex_program& vertex, gl::cg::fragment_program& fragment)
{
    vertex.set_state_matrix(vp::modelviewproj, gl::cg::modelview_projection_matrix, gl::cg::matrix_identity);
    vertex.set_state_matrix(vp::modelview_it, gl::cg::modelview_matrix, gl::cg::matrix_inverse_transpose);
    vertex.set_state_matrix(vp::texture_matrix, gl::cg::texture_matrix, gl::cg::matrix_identity);
    fragment.set_state_matrix(fp::modelviewproj, gl::cg::modelview_projection_matrix, gl::cg::matrix_identity);
    fragment.set_state_matrix(fp::modelview, gl::cg::modelview_matrix, gl::cg::matrix_identity);
}

void load_identity_texture()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The parameters in panel order: id, name, kind, default, minimum, maximum.
struct parameter_row
{
    int32_t id;
    const char* name;
    fx_parameter_kind kind;
    double value;
    double min;
    double max;
};

constexpr parameter_row parameter_rows[] = {
    {velkran_fx::id_scale_x, "scale_x", fx_parameter_kind::number, 1.0, -2.0, 2.0},
    {velkran_fx::id_scale_y, "scale_y", fx_parameter_kind::number, 1.0, -2.0, 2.0},
    {velkran_fx::id_scale_z, "scale_z", fx_parameter_kind::number, 1.0, -2.0, 2.0},
    {velkran_fx::id_rotation_x, "rotation_x", fx_parameter_kind::number, 0.0, -10.0, 10.0},
    {velkran_fx::id_rotation_y, "rotation_y", fx_parameter_kind::number, 0.0, -10.0, 10.0},
    {velkran_fx::id_rotation_z, "rotation_z", fx_parameter_kind::number, 0.0, -10.0, 10.0},
    {velkran_fx::id_translation_x, "translation_x", fx_parameter_kind::number, 0.0, -5.0, 5.0},
    {velkran_fx::id_translation_y, "translation_y", fx_parameter_kind::number, 0.0, -5.0, 5.0},
    {velkran_fx::id_translation_z, "translation_z", fx_parameter_kind::number, 10.0, -10.0, 10.0},
    {velkran_fx::id_perspective, "perspective", fx_parameter_kind::number, 60.0, 0.0, 100.0},
    {velkran_fx::id_current_model, "Current_3D_model", fx_parameter_kind::choice, 0.0, 0.0, 100.0},
    {velkran_fx::id_virtual_camera, "virtual_camera", fx_parameter_kind::choice, 0.0, 0.0, 100.0},
    {velkran_fx::id_velkran_rendering, "velkran_rendering", fx_parameter_kind::flag, 0.0, 0.0, 1.0},
    {velkran_fx::id_background_as_alpha, "background_as_alpha", fx_parameter_kind::flag, 0.0, 0.0, 1.0},
    {velkran_fx::id_world_transform, "world_transform", fx_parameter_kind::flag, 0.0, 0.0, 1.0},
    {velkran_fx::id_use_shadows, "use_shadows", fx_parameter_kind::flag, 0.0, 0.0, 1.0},
    {velkran_fx::id_normal_shading, "normal_shading", fx_parameter_kind::number, 0.0, 0.0, 5.0},
    {velkran_fx::id_world_scale, "world_scale", fx_parameter_kind::number, 1.0, 0.0, 10.0},
    {velkran_fx::id_inner_fade, "inner_fade", fx_parameter_kind::number, 0.0, 0.0, 5.0},
    {velkran_fx::id_outer_fade, "outer_fade", fx_parameter_kind::number, 0.0, 0.0, 5.0},
    {velkran_fx::id_vertex_clipping_distance, "vertex_clipping_distance", fx_parameter_kind::number, 0.0, 0.0,
     1.0},
};

// Fills a choice record from the scene's labels and ids (the shorter list
// ends the filling); the range only widens.
void fill_choices(fx_parameter& record, const std::vector<std::string>& labels, const std::vector<int32_t>& ids)
{
    record.choices.clear();
    for (size_t i = 0; i < labels.size() && i < ids.size(); ++i)
    {
        record.choices.emplace_back(labels[i], ids[i]);
        record.min = std::min(record.min, double(ids[i]));
        record.max = std::max(record.max, double(ids[i]));
    }
}

// The mouse position of the last press or drag, shared by every instance.
int32_t remembered_mouse_x = 0;
int32_t remembered_mouse_y = 0;

} // namespace

velkran_fx::velkran_fx() : light_fx("Velkran", "velkran_fx", 1)
{
    for (const parameter_row& row : parameter_rows)
        parameters_.emplace_back(row.name, row.id, row.kind, row.value, row.min, row.max, row.value, "", 2, -1);
    if (sg::scene_graph* scene = current_scene())
        scene_changed_token_ = scene->get_changed_signal().connect([this] { lists_dirty_ = true; });
}

velkran_fx::~velkran_fx()
{
    scene_changed_token_.reset();
    camera_history_.clear();
    pose_history_.clear();
}

uint64_t velkran_fx::history_key(int32_t model, int32_t camera)
{
    return uint64_t(uint32_t(model)) | (uint64_t(uint32_t(camera)) << 32);
}

size_t velkran_fx::get_history_size(int32_t model, int32_t camera) const
{
    const auto found = camera_history_.find(history_key(model, camera));
    return found == camera_history_.end() ? 0 : found->second.size();
}

int32_t velkran_fx::projection_code(int32_t projection_mode, double vertex_clipping_distance)
{
    if (vertex_clipping_distance > 0.0)
        return 6;
    switch (projection_mode)
    {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 5;
    default:
        return 0;
    }
}

void velkran_fx::prepare_programs()
{
    program_set& set = programs();
    if (!set.swap_tex_pos.is_loaded())
    {
        const gl::program_text text = swap_tex_pos_vp_program();
        set.swap_tex_pos.load(text.source, text.entry);
    }
    if (!set.cubemap.is_loaded())
    {
        const gl::program_text text = cubemap_fp_program();
        set.cubemap.load(text.source, text.entry);
    }
    if (!set.velkran.is_loaded())
    {
        const gl::program_text text = velkran_fp_program();
        set.velkran.load(text.source, text.entry);
    }
}

void velkran_fx::release_programs()
{
    program_set& set = programs();
    set.swap_tex_pos.unload();
    set.cubemap.unload();
    set.velkran.unload();
}

// --- Drawing -------------------------------------------------------------------

void velkran_fx::process(int32_t width, int32_t height)
{
    static_cast<void>(width);
    static_cast<void>(height);
    if (input_textures_.empty() || !input_textures_[0].is_valid())
        return;
    const GLboolean depth_was_on = glIsEnabled(GL_DEPTH_TEST);
    const auto restore_depth = [depth_was_on]
    {
        if (depth_was_on)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    };
    glEnable(GL_DEPTH_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    pose parent = from_affine(sg::render_math::identity3x4());

    sg::virtual_camera* camera = nullptr;
    if (sg::scene_graph* scene = current_scene())
    {
        sg::primitive* found = scene->get_primitive(current_virtual_camera_);
        if (found != nullptr && found->is_a(sg::primitive_type_virtual_camera))
            camera = dynamic_cast<sg::virtual_camera*>(found);
    }
    if (camera == nullptr)
    {
        // Nothing to see the scene through: the layer goes through as it is.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        input_textures_[0].draw(0.0f, 0.0f, 1.0f, 1.0f, false, false, false);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        restore_depth();
        return;
    }
    parent = from_affine(camera->get_parent_world_matrix(false));

    if (!KREL_ASSERT(current_virtual_camera_ >= 0 && current_model_ >= 0, std::string(source_file)))
    {
        restore_depth();
        return;
    }

    const uint64_t key = history_key(current_model_, current_virtual_camera_);
    auto& cameras = camera_history_[key];
    auto& poses = pose_history_[key];
    const int32_t delay = config_singleton::instance()->get_vp_transformation_delay();
    sg::virtual_camera* drawn_camera = camera;
    pose drawn_pose = parent;
    if (delay >= 1)
    {
        cameras.push_back(copy_camera(*camera));
        drawn_camera = cameras.front().get();
        poses.push_back(parent);
        drawn_pose = poses.front();
    }

    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_model(velkran_rendering_, *drawn_camera, drawn_pose);

    const size_t kept = delay > 0 ? size_t(delay) : 0;
    while (cameras.size() > kept)
        cameras.pop_front();
    while (poses.size() > kept)
        poses.pop_front();
    restore_depth();
}

void velkran_fx::draw_model(bool bake, sg::virtual_camera& camera, const pose& parent_pose)
{
    sg::scene_graph* scene = current_scene();
    if (scene == nullptr || current_model_ < 0)
        return;
    sg::primitive* model = scene->get_primitive(current_model_);
    if (model == nullptr)
        return;

    bool shadows = false;
    if (use_shadows_)
    {
        // The copies kept for the delay have no id of their own.
        scene->get_renderer().request_depth_map(current_virtual_camera_);
        scene->get_renderer().set_depth_maps_dirty();
        shadows = true;
    }

    sg::view_control& view = camera.get_view_control();
    const math::affine_3x4 parent = to_affine(parent_pose);
    view.begin_view_with_aspect(parent, view.view_aspect_ratio_, sg::render_math::identity4());

    int32_t mode = view.projection_mode_;
    const auto& calibration = view.get_calibration_interface();
    std::array<float, 6> lens{}; // pixel x, pixel y, shift x, shift y, K1, K2
    if (calibration.has_lens_distortion())
    {
        const double pixel_x = calibration.pixel_width * (1.0 + view.overscan_);
        lens = {float(pixel_x),
                float(pixel_x / sg::usable_aspect(view.view_aspect_ratio_)),
                float(calibration.lens_shift.x()),
                float(calibration.lens_shift.y()),
                float(calibration.lens_K1),
                float(calibration.lens_K2)};
    }
    if (calibration.is_usable() && !calibration.is_3D)
        mode = 1;

    if (mode != 0 && mode != 1)
    {
        // Panoramas and cube maps work from directions around the camera.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        sg::gl_mult_pose((parent * camera.get_local_matrix(false)).inverse());
    }

    bool culling = false;
    bool invert = false;
    if (world_transform_)
    {
        model->gl_mult_matrix(true);
        if (auto* surface = dynamic_cast<sg::object*>(model);
            surface != nullptr && model->is_a(sg::primitive_type_object) && (mode == 0 || mode == 1))
        {
            culling = surface->normal_culling;
            invert = surface->normal_invert;
        }
    }

    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    gl::texture_rectangle input = input_textures_[0];
    input.enable();
    input.bind();
    input.set_texture_matrix(true);

    if (!bake)
    {
        const double aspect = double(input.get_width()) / double(std::max(1, input.get_height()));
        view.begin_view_with_aspect(parent, aspect, sg::render_math::identity4());
        scene->render_primitive_flat(current_model_, false, false, false, true, true, false, false, 1.0, 1.0, 1.0,
                                     1.0);
        view.pop_view();
        input.reset_texture_matrix();
        input.unbind();
        glDisable(GL_TEXTURE_RECTANGLE);
        view.pop_view();
        return;
    }

    if (model->is_a(sg::primitive_type_object) && dynamic_cast<sg::object*>(model) != nullptr)
        bake_model(camera, mode, culling, invert, shadows, lens);

    input.reset_texture_matrix();
    input.unbind();
    glDisable(GL_TEXTURE_RECTANGLE);
    view.pop_view();
}

void velkran_fx::bake_model(sg::virtual_camera& camera, int32_t mode, bool culling, bool invert, bool shadows,
                            const std::array<float, 6>& lens)
{
    static_cast<void>(camera);
    sg::scene_graph* scene = current_scene();
    auto* surface = dynamic_cast<sg::object*>(scene->get_primitive(current_model_));
    program_set& set = programs();
    const gl::texture_rectangle& input = input_textures_[0];
    const float width = float(input.get_width());
    const float height = float(input.get_height());

    const bool cube = mode == 4 || mode == 5;
    gl::cg::fragment_program& fragment = cube ? set.cubemap : set.velkran;
    gl::cg::vertex_program& vertex = set.swap_tex_pos;
    fragment.enable();
    fragment.set_parameter_sampler(fp::texture, input.get_id());
    fragment.set_parameter_2d(fp::tex_ratio, width, height);

    input.enable();
    input.bind();
    surface->load_texture_matrix(width, height);
    bind_state_matrices(vertex, fragment);
    vertex.set_parameter_2d(vp::tex_ratio, width, height);

    const int32_t code = projection_code(mode, vertex_clipping_distance_);
    vertex.set_parameter_4d(vp::params, float(code), 0.0f, invert ? 1.0f : 0.0f,
                            float(1.0 - vertex_clipping_distance_));

    math::quad coverage;
    if (config_singleton::instance()->get_toggle(toggle_canvas_splitting))
        coverage = surface->coverage_quad;
    const math::vector2d c0 = coverage.get_vertex(0);
    const math::vector2d c1 = coverage.get_vertex(1);
    const math::vector2d c3 = coverage.get_vertex(3);
    vertex.set_parameter_4d(vp::coverage_quad, float(c0.x()), float(c0.y()), float(c3.x() - c0.x()),
                            float(c1.y() - c0.y()));

    fragment.set_parameter_4d(fp::params, float(code), input.flipped_ ? 1.0f : 0.0f, culling ? 1.0f : 0.0f,
                              float(normal_shading_));
    if (!cube)
    {
        fragment.set_parameter_2d(fp::pixel_size, lens[0], lens[1]);
        fragment.set_parameter_4d(fp::radial_params, lens[2], lens[3], lens[4], lens[5]);
        fragment.set_parameter_2d(fp::params_2, float(inner_fade_), float(outer_fade_));
    }
    vertex.enable();

    if (!cube)
    {
        // The program keeps its values between draws: a shadow test set for
        // one perspective bake must not darken a later bake of another mode.
        std::array<float, 4> shadow{0.0f, 0.0f, 0.0f, 0.0f};
        if (mode == 0 && shadows)
        {
            sg::sg_renderer& renderer = scene->get_renderer();
            const auto& entries = renderer.get_depth_map_entries();
            const auto entry = entries.find(current_virtual_camera_);
            if (entry != entries.end())
            {
                const gl::texture_3d& layers = renderer.get_depth_renderer().depth_tex_3d_;
                const int32_t depth = layers.get_depth();
                const float layer = depth < 1 ? 0.0f : float((entry->second.layer + 0.5) / depth);
                const float z_offset =
                    entry->second.projector_ ? float(entry->second.projector_->shadow_map_z_offset_) : 0.0f;
                if (layers.is_valid())
                {
                    fragment.set_parameter_sampler(fp::shadow_map, layers.get_id());
                    shadow = {float(layers.get_width()), float(layers.get_height()), layer, z_offset};
                }
            }
        }
        fragment.set_parameter_4d(fp::shadow_params, shadow[0], shadow[1], shadow[2], shadow[3]);
    }

    surface->quick_render(true);

    if (surface->hierarchy_mode == sg::hierarchy_mode_parent)
        for (sg::primitive* child : surface->get_descendants())
        {
            auto* part = dynamic_cast<sg::object*>(child);
            if (part == nullptr || !child->is_a(sg::primitive_type_object))
                continue;
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            child->gl_mult_matrix(false);
            input.enable();
            input.bind();
            child->load_texture_matrix(width, height);
            bind_state_matrices(vertex, fragment);
            part->quick_render(true);
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            load_identity_texture();
            input.unbind();
        }

    vertex.disable();
    fragment.disable();
    load_identity_texture();
    input.unbind();
}

// --- Panel and mouse -------------------------------------------------------------

namespace
{

// The combo with the item id below the container, at any depth.
kglui::combo* find_combo(kglui::container* container, int32_t id)
{
    if (auto* found = dynamic_cast<kglui::combo*>(container->find_item(id, kglui::item_type::combo)))
        return found;
    for (kglui::item* child : container->get_items())
        if (auto* inner = dynamic_cast<kglui::container*>(child))
            if (kglui::combo* found = find_combo(inner, id))
                return found;
    return nullptr;
}

// Refills the combo when its row count differs from the scene's list, then
// selects the row of the chosen id.
void show_choices(kglui::combo& combo, const std::vector<std::string>& labels, const std::vector<int32_t>& ids,
                  int32_t chosen)
{
    const size_t rows = std::min(labels.size(), ids.size());
    if (combo.size() != int32_t(labels.size()))
    {
        combo.clear();
        for (size_t i = 0; i < rows; ++i)
            combo.add_entry({labels[i], ids[i]});
    }
    for (int32_t i = 0; i < combo.size(); ++i)
        if (combo.get_entry(i)->id == chosen)
        {
            combo.set_selected_index(i);
            break;
        }
}

} // namespace

void velkran_fx::build_panel(kglui::container* container, bool single_column)
{
    if (container == nullptr)
        return;
    container->remove_all_items(false);
    container->layout_mode_ = 0;
    auto* panel = new kglui::container("", base_id_ + 1, true, false, true, {0, 0});
    if (single_column)
        container->set_max_size(160, 700);
    else
        panel->layout_mode_ = 1;
    light_fx::build_panel(panel, single_column);
    if (sg::scene_graph* scene = current_scene())
    {
        // The combos were just made inside the new widget, which the UI root
        // does not reach before it is added: look there first.
        const auto combo_of = [&](int32_t id) -> kglui::combo*
        {
            if (kglui::combo* found = find_combo(panel, id))
                return found;
            return dynamic_cast<kglui::combo*>(
                kglui::kglui_interface::instance()->find_item_by_id(id, kglui::item_type::combo));
        };
        if (kglui::combo* models = combo_of(base_id_ + id_current_model))
            show_choices(*models, scene->get_model_labels(), scene->get_model_ids(), current_model_);
        if (kglui::combo* cameras = combo_of(base_id_ + id_virtual_camera))
            show_choices(*cameras, scene->get_camera_labels(), scene->get_camera_ids(), current_virtual_camera_);
    }
    container->add_item(panel);
}

void velkran_fx::refresh_custom_panel(kglui::container* container)
{
    static_cast<void>(container);
    if (!lists_dirty_)
        return;
    lists_dirty_ = false;
    sg::scene_graph* scene = current_scene();
    if (scene == nullptr)
        return;
    fx_parameter models = get_parameter(id_current_model);
    fill_choices(models, scene->get_model_labels(), scene->get_model_ids());
    set_parameter(id_current_model, models);
    fx_parameter cameras = get_parameter(id_virtual_camera);
    fill_choices(cameras, scene->get_camera_labels(), scene->get_camera_ids());
    set_parameter(id_virtual_camera, cameras);
}

bool velkran_fx::handle_mouse(const kglui::mouse_data& mouse)
{
    if (mouse.item_id != base_id_ + id_preview_area)
        return false;
    if (mouse.state == 0)
    {
        remembered_mouse_x = mouse.x;
        remembered_mouse_y = mouse.y;
        return true;
    }
    if (mouse.state != 3)
        return true;
    const double dx = double(mouse.x - remembered_mouse_x);
    const double dy = double(mouse.y - remembered_mouse_y);
    const double screen_width = mouse.width != 0 ? double(mouse.width) : 1.0;
    const double screen_height = mouse.height != 0 ? double(mouse.height) : 1.0;
    const auto send = [this](int32_t id, double value)
    { kglui::kglui_interface::instance()->handle_event(kglui::event(4, base_id_ + id, value)); };
    switch (mouse.button)
    {
    case 0:
        send(id_rotation_x, rotation_x_ + dy / screen_height);
        send(id_rotation_y, rotation_y_ + dx / screen_width);
        break;
    case 1:
        send(id_translation_z, translation_z_ + dy / screen_height);
        break;
    case 2:
        send(id_translation_x, translation_x_ + dx / screen_width);
        send(id_translation_y, translation_y_ - dy / screen_height);
        break;
    default:
        break;
    }
    remembered_mouse_x = mouse.x;
    remembered_mouse_y = mouse.y;
    return true;
}

// --- Parameters ------------------------------------------------------------------

void velkran_fx::apply_parameters()
{
    const auto number = [this](int32_t id) { return get_parameter(id).value; };
    scale_x_ = number(id_scale_x);
    scale_y_ = number(id_scale_y);
    scale_z_ = number(id_scale_z);
    rotation_x_ = number(id_rotation_x);
    rotation_y_ = number(id_rotation_y);
    rotation_z_ = number(id_rotation_z);
    translation_x_ = number(id_translation_x);
    translation_y_ = number(id_translation_y);
    translation_z_ = number(id_translation_z);
    perspective_ = number(id_perspective);
    current_model_ = int32_t(number(id_current_model));
    current_virtual_camera_ = int32_t(number(id_virtual_camera));
    velkran_rendering_ = number(id_velkran_rendering) > 0.5;
    background_as_alpha_ = number(id_background_as_alpha) > 0.5;
    world_transform_ = number(id_world_transform) > 0.5;
    use_shadows_ = number(id_use_shadows) > 0.5;
    normal_shading_ = number(id_normal_shading);
    world_scale_ = number(id_world_scale);
    inner_fade_ = number(id_inner_fade);
    outer_fade_ = number(id_outer_fade);
    vertex_clipping_distance_ = number(id_vertex_clipping_distance);
}

void velkran_fx::publish_members()
{
    const auto flag = [](bool on) { return on ? 1.0 : 0.0; };
    set_value(id_scale_x, scale_x_, false);
    set_value(id_scale_y, scale_y_, false);
    set_value(id_scale_z, scale_z_, false);
    set_value(id_rotation_x, rotation_x_, false);
    set_value(id_rotation_y, rotation_y_, false);
    set_value(id_rotation_z, rotation_z_, false);
    set_value(id_translation_x, translation_x_, false);
    set_value(id_translation_y, translation_y_, false);
    set_value(id_translation_z, translation_z_, false);
    set_value(id_perspective, perspective_, false);
    set_value(id_current_model, double(current_model_), false);
    set_value(id_virtual_camera, double(current_virtual_camera_), false);
    set_value(id_velkran_rendering, flag(velkran_rendering_), false);
    set_value(id_background_as_alpha, flag(background_as_alpha_), false);
    set_value(id_world_transform, flag(world_transform_), false);
    set_value(id_use_shadows, flag(use_shadows_), false);
    set_value(id_normal_shading, normal_shading_, false);
    set_value(id_inner_fade, inner_fade_, false);
    set_value(id_outer_fade, outer_fade_, false);
    set_value(id_vertex_clipping_distance, vertex_clipping_distance_, false);
    set_value(id_world_scale, world_scale_, false);
}

// --- XML -------------------------------------------------------------------------

namespace
{

enum class value_kind
{
    number,
    integer,
    flag,
};

struct xml_field
{
    const char* tag;
    value_kind kind;
};

// The members in the writer's order, tags without brackets.
constexpr xml_field xml_fields[] = {
    {"scale_x", value_kind::number},
    {"scale_y", value_kind::number},
    {"scale_z", value_kind::number},
    {"rotation_x", value_kind::number},
    {"rotation_y", value_kind::number},
    {"rotation_z", value_kind::number},
    {"translation_x", value_kind::number},
    {"translation_y", value_kind::number},
    {"translation_z", value_kind::number},
    {"perspective", value_kind::number},
    {"current_model", value_kind::integer},
    {"current_camera", value_kind::integer},
    {"velkran_rendering", value_kind::flag},
    {"alpha", value_kind::flag},
    {"world_transform", value_kind::flag},
    {"shadows", value_kind::flag},
    {"world_scale", value_kind::number},
    {"normal_shading", value_kind::number},
    {"inner_fade", value_kind::number},
    {"outer_fade", value_kind::number},
    {"vertex_clipping_distance", value_kind::number},
};

} // namespace

void velkran_fx::write(std::ostream& os) const
{
    const double* numbers[] = {&scale_x_,       &scale_y_,       &scale_z_,       &rotation_x_,
                               &rotation_y_,    &rotation_z_,    &translation_x_, &translation_y_,
                               &translation_z_, &perspective_};
    os << "<" << type_name_ << ">\n";
    const auto open = [&os](const char* tag) { os << "<" << tag << "> "; };
    const auto close = [&os](const char* tag) { os << " </" << tag << "> "; };
    size_t i = 0;
    for (const double* value : numbers)
    {
        open(xml_fields[i].tag);
        os << *value;
        close(xml_fields[i++].tag);
    }
    const int32_t ids[] = {current_model_, current_virtual_camera_};
    for (int32_t value : ids)
    {
        open(xml_fields[i].tag);
        os << value;
        close(xml_fields[i++].tag);
    }
    const bool flags[] = {velkran_rendering_, background_as_alpha_, world_transform_, use_shadows_};
    for (bool value : flags)
    {
        open(xml_fields[i].tag);
        os << (value ? 1 : 0);
        close(xml_fields[i++].tag);
    }
    const double rest[] = {world_scale_, normal_shading_, inner_fade_, outer_fade_, vertex_clipping_distance_};
    for (double value : rest)
    {
        open(xml_fields[i].tag);
        os << value;
        close(xml_fields[i++].tag);
    }
    os << "\n</" << type_name_ << ">\n";
}

void velkran_fx::read(std::istream& is)
{
    const std::string start_tag = "<" + type_name_ + ">";
    const std::string end_tag = "</" + type_name_ + ">";
    const std::istream::pos_type start = is.tellg();
    std::string token;
    if (!(is >> token) || token != start_tag)
    {
        is.clear();
        is.seekg(start);
        return;
    }
    double* numbers[] = {&scale_x_,       &scale_y_,       &scale_z_,       &rotation_x_,
                         &rotation_y_,    &rotation_z_,    &translation_x_, &translation_y_,
                         &translation_z_, &perspective_,   nullptr,         nullptr,
                         nullptr,         nullptr,         nullptr,         nullptr,
                         &world_scale_,   &normal_shading_, &inner_fade_,   &outer_fade_,
                         &vertex_clipping_distance_};
    int32_t* integers[] = {&current_model_, &current_virtual_camera_};
    bool* flags[] = {&velkran_rendering_, &background_as_alpha_, &world_transform_, &use_shadows_};
    while (is >> token && token != end_tag)
    {
        size_t field = std::size(xml_fields);
        for (size_t k = 0; k < std::size(xml_fields); ++k)
            if (token == std::string("<") + xml_fields[k].tag + ">")
            {
                field = k;
                break;
            }
        if (field == std::size(xml_fields))
            continue;
        const std::string closing = std::string("</") + xml_fields[field].tag + ">";
        switch (xml_fields[field].kind)
        {
        case value_kind::number:
        {
            double value = 0.0;
            if (is >> value)
                *numbers[field] = value;
            break;
        }
        case value_kind::integer:
        {
            int32_t value = 0;
            if (is >> value)
                *integers[field - 10] = value;
            break;
        }
        case value_kind::flag:
        {
            int32_t value = 0;
            if (is >> value)
                *flags[field - 12] = value != 0;
            break;
        }
        }
        if (!is)
            break;
        std::string after;
        is >> after;
        KREL_ASSERT(after == closing, "token == \"" + closing + "\" (" + source_file + ")");
    }
    KREL_ASSERT(token == end_tag, std::string(source_file));
    publish_members();
}

} // namespace krel::media::fx
