#include "krel/gl/state_keeper.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/render_options.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/virtual_camera.h"

#include <GL/glew.h>
#include <algorithm>

namespace krel::sg
{

namespace
{

constexpr int32_t tracking_type = 3;
constexpr int32_t kind_13 = 13;
constexpr int32_t led_processor_type = 6;

template <typename F> std::vector<int32_t> ids_of(scene_graph& sg, F keep)
{
    std::vector<int32_t> ids;
    for (primitive* p : sg.get_all_primitives())
        if (keep(*p))
            ids.push_back(p->id_);
    return ids;
}

template <typename F> std::vector<std::string> labels_of(scene_graph& sg, F keep)
{
    std::vector<std::string> labels;
    for (primitive* p : sg.get_all_primitives())
        if (keep(*p))
            labels.push_back(p->get_label());
    return labels;
}

bool is_camera_kind(const primitive& p)
{
    return p.is_a(primitive_type_virtual_camera);
}
bool is_model_kind(const primitive& p)
{
    return !p.is_a(primitive_type_virtual_camera) && !p.is_a(led_processor_type);
}

} // namespace

primitive* sg_editor_state::get_selected_calibration_display(scene_graph& sg) const
{
    if (!calibration_display)
        return nullptr;
    primitive* p = sg.get_primitive(current_primitive_id);
    if (p && (p->is_a(projector_type) || p->is_a(camera_type) || p->is_a(moving_light_type) ||
              p->is_a(led_processor_type)))
        return p;
    return nullptr;
}

void scene_graph::remove_key_references(int32_t id)
{
    for (primitive* p : get_all_primitives())
        if (p->is_a(projector_type) || p->is_a(camera_type) || p->is_a(moving_light_type))
            p->get_keys().remove_primitive_references(id);
}

void scene_graph::remove_from_tree(int32_t id)
{
    primitive* p = id < 0 ? nullptr : root_.get_primitive_by_id(id);
    if (p)
        root_.remove_descendant(p);
}

void scene_graph::delete_primitive(int32_t id)
{
    primitive* p = get_primitive(id);
    if (!p)
        return;
    remove_key_references(id);
    key_interface_->remove_key_data(id);
    const std::vector<primitive*> below = p->get_descendants();
    for (primitive* d : below)
    {
        remove_key_references(d->id_);
        key_interface_->remove_key_data(d->id_);
    }
    remove_from_tree(id);
}

void scene_graph::delete_selected_primitives()
{
    std::vector<int32_t> remembered;
    const std::vector<primitive*> all = get_all_primitives();
    for (primitive* p : all)
    {
        if (!p->sel_)
            continue;
        remove_key_references(p->id_);
        key_interface_->remove_key_data(p->id_);
        for (primitive* d : p->get_descendants())
        {
            remove_key_references(d->id_);
            key_interface_->remove_key_data(d->id_);
        }
        remembered.push_back(p->id_);
    }
    for (int32_t id : remembered)
        remove_from_tree(id);
}

void scene_graph::collect_mode_4_objects()
{
    for (primitive* p : get_all_primitives())
        if (auto* o = dynamic_cast<object*>(p); o && p->is_a(primitive_type_object) && o->display_mode == 4)
            pending_mode_4_ids_[p->id_] = true;
}

void scene_graph::set_metadata(int32_t id, const std::string& text)
{
    primitive* p = get_primitive(id);
    if (!p)
        return;
    p->smd_ = text;
    metadata_changed_signal_.emit(id);
}

primitive* scene_graph::get_object(int32_t id)
{
    primitive* p = get_primitive(id);
    return p && p->is_a(primitive_type_object) ? p : nullptr;
}

math::quad scene_graph::get_object_quad(int32_t id)
{
    auto* o = dynamic_cast<object*>(get_object(id));
    return o ? o->coverage_quad : math::quad();
}

math::vector3d scene_graph::get_primitive_translation(int32_t id)
{
    primitive* p = get_primitive(id);
    return p ? p->get_translation_abs() : math::vector3d{};
}

math::vector3d scene_graph::get_primitive_scale(int32_t id)
{
    primitive* p = get_primitive(id);
    return p ? p->get_scale_abs() : math::vector3d{};
}

std::vector<primitive*> scene_graph::get_primitives(const std::vector<int32_t>& ids)
{
    std::vector<primitive*> found;
    for (int32_t id : ids)
        if (primitive* p = get_primitive(id))
            found.push_back(p);
    return found;
}

std::vector<int32_t> scene_graph::get_primitive_ids()
{
    return ids_of(*this, [](const primitive&) { return true; });
}

std::vector<std::string> scene_graph::get_primitive_labels()
{
    return labels_of(*this, [](const primitive&) { return true; });
}

std::vector<int32_t> scene_graph::get_surface_ids()
{
    return ids_of(*this,
                  [](const primitive& p)
                  {
                      if (const auto* o = dynamic_cast<const object*>(&p);
                          o && p.is_a(primitive_type_object) && o->display_mode != display_mode_decorative)
                          return true;
                      return p.is_a(tracking_type) || p.is_a(kind_13);
                  });
}

std::vector<primitive*> scene_graph::get_root_children_by_type(int32_t type)
{
    std::vector<primitive*> found;
    for (const primitive::pointer& child : root_.children_)
        if (child->is_a(type))
            found.push_back(child.get());
    return found;
}

std::vector<int32_t> scene_graph::get_selected_ids()
{
    return ids_of(*this, [](const primitive& p) { return p.sel_; });
}

primitive* scene_graph::get_single_selected_primitive()
{
    const std::vector<primitive*> selected = get_selected_primitives();
    return selected.size() == 1 ? selected.front() : nullptr;
}

std::vector<primitive*> scene_graph::get_animation_selected_primitives()
{
    std::vector<primitive*> found;
    for (primitive* p : get_all_primitives())
        if (p->sel_anim_)
            found.push_back(p);
    return found;
}

std::vector<std::string> scene_graph::get_model_labels()
{
    return labels_of(*this, is_model_kind);
}

std::vector<int32_t> scene_graph::get_camera_ids()
{
    return ids_of(*this, is_camera_kind);
}

std::vector<std::string> scene_graph::get_camera_labels()
{
    return labels_of(*this, is_camera_kind);
}

// The media system asks for quad sources by id and label; which objects offer
// one is not decided yet, so both lists stay empty and in step.
std::vector<int32_t> scene_graph::get_quad_object_ids()
{
    return {};
}

std::vector<std::string> scene_graph::get_quad_object_labels()
{
    return {};
}

std::vector<primitive*> scene_graph::get_primitives_by_model(const std::string& model_name)
{
    std::vector<primitive*> found;
    for (primitive* p : get_all_primitives())
    {
        const std::string& name = p->get_model_name();
        if (name.substr(0, name.find('|')) == model_name)
            found.push_back(p);
    }
    return found;
}

bool scene_graph::has_primitive_with_model(const std::string& model_name)
{
    return !get_primitives_by_model(model_name).empty();
}

std::vector<primitive*> scene_graph::get_linked_projectors(const primitive* target)
{
    std::vector<primitive*> found;
    if (!target)
        return found;
    for (primitive* p : get_all_primitives())
    {
        if (!p->is_a(projector_type))
            continue;
        const projector_animation_key* key = p->get_current_projector_key();
        if (!key)
            continue;
        const fix_data* data = key->cur_fd_ >= 0 && size_t(key->cur_fd_) < key->fixture_presets.size()
                                   ? &key->fixture_presets[size_t(key->cur_fd_)]
                                   : nullptr;
        if (!data)
            if (const view_control* view = key->get_current_view_control())
                data = &view->fix_data_;
        if (!data)
            continue;
        for (const linked_item& item : data->linked_ids)
            if (item.id == target->id_)
            {
                found.push_back(p);
                break;
            }
    }
    // LED processors join with their subsystem.
    return found;
}

std::vector<int32_t> scene_graph::get_linked_primitive_ids(int32_t id)
{
    std::vector<int32_t> ids;
    primitive* p = get_primitive(id);
    if (!p)
        return ids;
    if (p->is_a(projector_type))
    {
        const projector_animation_key* key = p->get_current_projector_key();
        if (!key)
            return ids;
        const fix_data* data = key->cur_fd_ >= 0 ? key->get_current_key_data() : nullptr;
        if (data)
        {
            for (const linked_item& item : data->linked_ids)
                if (!item.blocker)
                    ids.push_back(item.id);
        }
        else
            for (const view_control& view : key->views)
            {
                std::vector<int32_t> front;
                for (const linked_item& item : view.fix_data_.linked_ids)
                    if (!item.blocker)
                        front.push_back(item.id);
                ids.insert(ids.begin(), front.begin(), front.end());
            }
        // An object that follows its parent brings the parent along (and
        // that parent its own, in turn).
        for (size_t i = 0; i < ids.size(); ++i)
        {
            auto* o = dynamic_cast<object*>(get_primitive(ids[i]));
            if (o && o->is_a(primitive_type_object) && o->hierarchy_mode == hierarchy_mode_child &&
                o->get_parent())
                ids.push_back(o->get_parent()->id_);
        }
        return ids;
    }
    if (p->is_a(primitive_type_object))
        ids.push_back(p->id_);
    return ids;
}

void scene_graph::clear_animation_selection()
{
    for (primitive* p : get_all_primitives())
        p->sel_anim_ = false;
}

void scene_graph::render_primitive_flat(int32_t id, bool draw_points, bool wireframe, bool /*unused*/,
                                        bool mesh_flag, bool world_transform, bool texture_window,
                                        bool only_visible, double r, double g, double b, double line_width)
{
    const std::vector<primitive*>& all = get_all_primitives();
    gl::state_keeper line_smooth(gl::gs_line_smooth);
    gl::state_keeper polygon_smooth(gl::gs_polygon_smooth);
    gl::state_keeper cull(gl::gs_cull_face);
    gl::state_keeper width(gl::gs_line_width);
    gl::state_keeper lighting(gl::gs_lighting);
    gl::state_keeper texturing(gl::gs_texture_2d);
    glColor4d(1.0, 1.0, 1.0, 1.0);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    if (wireframe)
    {
        glLineWidth(GLfloat(line_width));
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
    }
    for (primitive* p : all)
    {
        if (p->id_ != id || (only_visible && p->get_opacity() <= 0.0))
            continue;
        if (p->get_model_culling())
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        glCullFace(p->get_front_face_culling() ? GL_FRONT : GL_BACK);
        if (texture_window)
        {
            glMatrixMode(GL_TEXTURE);
            p->load_texture_matrix(1.0, 1.0);
            glMatrixMode(GL_MODELVIEW);
        }
        glColor4d(r, g, b, 1.0);
        render_options options;
        options.use_display_list = mesh_flag;
        options.apply_world_matrix = world_transform;
        options.color[0] = r;
        options.color[1] = g;
        options.color[2] = b;
        options.opacity_override = -1.0;
        p->render(options);
        if (draw_points)
        {
            glClear(GL_DEPTH_BUFFER_BIT);
            glColor4d(0.0, 1.0, 0.0, 1.0);
            glPointSize(5.0f);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            if (world_transform)
                p->gl_mult_matrix(true);
            else
                p->gl_apply_transform();
            if (model_3d* model = p->get_model())
                model->draw_points();
            glPopMatrix();
            glColor4d(1.0, 1.0, 1.0, 1.0);
        }
    }
    if (texture_window)
    {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
    if (wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void scene_graph::encode_pick_colour(int index, double rgb[3])
{
    const int n = index + 1;
    rgb[0] = double(n & 0xff) / 255.0;
    rgb[1] = double((n >> 8) & 0xff) / 255.0;
    rgb[2] = double((n >> 16) & 0xff) / 255.0;
}

primitive* scene_graph::pick_primitive(int x, int y)
{
    const std::vector<primitive*> all = get_all_primitives();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t i = 0; i < all.size(); ++i)
    {
        primitive* p = all[i];
        if ((!p->is_a(primitive_type_object) && !p->is_a(primitive_type_null)) || p->get_opacity() <= 0.0)
            continue;
        double rgb[3];
        encode_pick_colour(int(i), rgb);
        render_primitive_flat(p->id_, false, false, false, true, true, false, false, rgb[0], rgb[1], rgb[2],
                              1.0);
    }
    unsigned char pixel[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    const int n = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16);
    return n >= 1 && size_t(n) <= all.size() ? all[size_t(n - 1)] : nullptr;
}

} // namespace krel::sg
