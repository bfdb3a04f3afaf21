// The calibration half of the remote-client protocol: a calibration client
// reads the projectors' calibration views, drives one point by point and
// reads the remotely synchronised scene objects with their meshes.
#include "app/project_data.h"
#include "app/remote_connexion.h"

#include "krel/blending/blending_interface.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/virtual_camera.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

namespace krel
{
namespace
{
using math::vector3d;

// Doubles in the stream's default notation; what is not finite goes out as 0.
void put(std::ostream& os, double v)
{
    os << (std::isfinite(v) ? v : 0.0);
}

void put(std::ostream& os, const vector3d& v)
{
    put(os, v[0]);
    os << ' ';
    put(os, v[1]);
    os << ' ';
    put(os, v[2]);
}

// Rows of doubles, one line each, no line end after the last.
template <typename M>
void put_rows(std::ostream& os, const M& m, int rows)
{
    for (int r = 0; r < rows; ++r)
    {
        if (r)
            os << '\n';
        for (int c = 0; c < 4; ++c)
        {
            if (c)
                os << ' ';
            put(os, m(r, c));
        }
    }
}

// "<proj_matrix>" (4 rows) and "<model_matrix>" (3 rows) of a calibration
// view.
void put_view_matrices(std::ostream& os, calibration_tools::calibration_3d_interface& c,
                       const sg::view_control& view)
{
    os << "<proj_matrix>\n";
    put_rows(os, c.get_projection_matrix(view.gl_near_, view.gl_far_), 4);
    os << "\n</proj_matrix>\n";
    os << "<model_matrix>\n";
    put_rows(os, c.gl_modelview_matrix, 3);
    os << "\n</model_matrix>\n";
}

bool is_device(const sg::primitive* p)
{
    return p != nullptr && (p->get_type() == sg::primitive_type_projector ||
                            p->get_type() == sg::primitive_type_moving_light);
}

// A request's values: each known tag reads its value and checks the closing
// tag that follows; other tokens are skipped. Reading stops at the request's
// final tag or when a value cannot be read (what was read so far stands).
class request_reader
{
  public:
    using field = std::function<bool(std::istream&)>;

    void integer(const char* tag, int32_t& value)
    {
        fields_[tag] = [&value](std::istream& is) { return bool(is >> value); };
    }
    void boolean(const char* tag, bool& value)
    {
        fields_[tag] = [&value](std::istream& is)
        {
            std::string token;
            if (!(is >> token) || (token != "0" && token != "1"))
                return false;
            value = token == "1";
            return true;
        };
    }
    // Three finite doubles; anything else ends the reading.
    static bool read_vector(std::istream& is, vector3d& v)
    {
        return bool(is >> v[0] >> v[1] >> v[2]) && std::isfinite(v[0]) && std::isfinite(v[1]) &&
               std::isfinite(v[2]);
    }
    void vector(const char* tag, vector3d& value)
    {
        fields_[tag] = [&value](std::istream& is) { return read_vector(is, value); };
    }
    // A repeated tag: each value is appended.
    void vector_list(const char* tag, std::vector<vector3d>& values)
    {
        fields_[tag] = [&values](std::istream& is)
        {
            vector3d v;
            if (!read_vector(is, v))
                return false;
            values.push_back(v);
            return true;
        };
    }
    void boolean_list(const char* tag, std::vector<bool>& values)
    {
        fields_[tag] = [&values](std::istream& is)
        {
            std::string token;
            if (!(is >> token) || (token != "0" && token != "1"))
                return false;
            values.push_back(token == "1");
            return true;
        };
    }

    void read(const std::string& text, const std::string& final_tag) const
    {
        std::istringstream is(text);
        std::string token;
        while (is >> token && token != final_tag)
        {
            const auto it = fields_.find(token);
            if (it == fields_.end())
                continue;
            const std::string close = "</" + token.substr(1);
            if (!it->second(is))
            {
                token.clear();
                break;
            }
            if (!(is >> token))
            {
                token.clear();
                break;
            }
            const std::string condition = "token == \"" + close + "\"";
            report_assertion(token == close, condition.c_str(), __FILE__, __LINE__);
            if (token == final_tag)
                break;
        }
        const std::string condition = "token == \"" + final_tag + "\"";
        report_assertion(token == final_tag, condition.c_str(), __FILE__, __LINE__);
    }

  private:
    std::map<std::string, field> fields_;
};
} // namespace

sg::primitive* remote_connexion::find_calibrated_device(int32_t id)
{
    if (scene_ == nullptr)
        return nullptr;
    sg::primitive* p = scene_->get_primitive(id);
    return is_device(p) ? p : nullptr;
}

void remote_connexion::touch_projector(int32_t primitive_id)
{
    remote_activity_[primitive_id] = clock_ms_();
    if (scene_ == nullptr)
        return;
    sg::primitive* p = scene_->get_primitive(primitive_id);
    if (p != nullptr && p->get_type() == sg::primitive_type_projector)
        static_cast<sg::virtual_camera*>(p)->set_calibration_display(true);
}

void remote_connexion::clear_calibration_display(int32_t primitive_id)
{
    if (scene_ == nullptr)
        return;
    sg::primitive* p = scene_->get_primitive(primitive_id);
    if (p != nullptr && p->get_type() == sg::primitive_type_projector)
        static_cast<sg::virtual_camera*>(p)->set_calibration_display(false);
}

void remote_connexion::get_output_data(const std::string& request)
{
    int32_t projector_id = -1, sg_id = -1, preset_id = -1;
    bool add = false, remove = false;
    request_reader reader;
    reader.integer("<projector_id>", projector_id);
    reader.integer("<sg_id>", sg_id);
    reader.integer("<preset_id>", preset_id);
    reader.boolean("<add_if_not_exist>", add);
    reader.boolean("<delete_if_exist>", remove);
    reader.read(request, "</get_output_data>");

    sg::primitive* p = find_calibrated_device(projector_id);
    if (p == nullptr)
        return;
    if (p->get_type() == sg::primitive_type_projector)
        touch_projector(projector_id);
    if (preset_id != -1)
        p->get_keys().select_key(preset_id);
    if (sg::projector_animation_key* key = p->get_current_projector_key())
    {
        if (add && key->find_view_control(sg_id) == nullptr)
        {
            sg::view_control& view = key->add_view_control();
            if (sg::primitive* reference = scene_->get_primitive(sg_id))
            {
                view.set_reference_object(reference, true);
                view.add_linked_id(sg_id);
            }
        }
        if (remove)
            key->remove_view_controls_of(sg_id);
    }
    send_output_data(*p, sg_id);
}

void remote_connexion::update_output_data(const std::string& request)
{
    int32_t projector_id = -1, sg_id = -1, pixel_id = -1, current_preset = 0;
    bool flat = false, draw_mesh = true, draw_twist = false, activate = false, move_warp_line = false;
    bool feedback = false, gl_matrices = false;
    vector3d pixel{0.0, 0.0, 0.0}, background{0.0, 0.0, 0.0};
    std::vector<vector3d> points, pixels;
    std::vector<bool> actives;
    request_reader reader;
    reader.integer("<projector_id>", projector_id);
    reader.integer("<sg_id>", sg_id);
    reader.integer("<pixel_id>", pixel_id);
    reader.boolean("<calibration_mode_flat>", flat);
    reader.boolean("<draw_calibration_mesh>", draw_mesh);
    reader.boolean("<draw_twist>", draw_twist);
    reader.vector("<pixel>", pixel);
    reader.boolean("<activate>", activate);
    reader.boolean("<move_warp_line>", move_warp_line);
    reader.boolean("<feedback>", feedback);
    reader.boolean("<get_gl_matrices>", gl_matrices);
    reader.vector("<background_color>", background);
    reader.integer("<current_preset>", current_preset);
    reader.vector_list("<p3d_iter>", points);
    reader.vector_list("<pix_iter>", pixels);
    reader.boolean_list("<vp_iter>", actives);
    reader.read(request, "</update_output_data>");

    // One projector at a time shows a given colour; black clears it.
    if (data_ != nullptr)
        data_->set_output_background_color(projector_id, {background[0], background[1], background[2]});

    sg::primitive* p = find_calibrated_device(projector_id);
    if (p == nullptr)
        return;
    sg::projector_animation_key* key = p->get_current_projector_key();
    sg::view_control* view = key != nullptr ? key->find_view_control(sg_id) : nullptr;
    if (view == nullptr)
        return;
    calibration_tools::calibration_3d_interface& c = view->get_calibration_interface();
    const bool moving_light = p->get_type() == sg::primitive_type_moving_light;
    if (!moving_light)
        touch_projector(projector_id);

    if (!points.empty())
    {
        // The solver pairs the lists entry by entry: lists of other lengths
        // would have it read past the shorter ones.
        if (pixels.size() != points.size() || actives.size() != points.size())
        {
            log_stream::error() << "remote_connexion : calibration lists of " << points.size() << " points, "
                                << pixels.size() << " pixels and " << actives.size()
                                << " flags are refused; the calibration of projector " << projector_id
                                << " is unchanged.";
            return;
        }
        if (pixel_id >= 0 && size_t(pixel_id) < pixels.size())
        {
            const size_t i = size_t(pixel_id);
            if (moving_light)
            {
                const auto [pan, tilt] = hooks_.normalized_pan_tilt ? hooks_.normalized_pan_tilt(projector_id)
                                                                    : std::pair<double, double>{0.0, 0.0};
                pixel[0] = pan;
                pixel[1] = 1.0 - tilt;
                pixels[i] = {pan, 1.0 - tilt, pixel[2]};
                feedback = true;
            }
            else if (c.is_usable())
            {
                pixel = c.project_point(points[i], true, false);
                pixels[i] = pixel;
            }
        }
        c.points_3d = points;
        c.pixels = pixels;
        c.is_active = actives;
        c.update();
    }
    if (pixel_id >= 0 && pixel_id < int32_t(c.points_3d.size()))
    {
        c.select_point(pixel_id);
        c.set_current_pixel(pixel, true);
        c.set_current_pixel_state(activate, {0.5, 0.5});
        if (moving_light && hooks_.set_normalized_pan_tilt)
            hooks_.set_normalized_pan_tilt(projector_id, std::clamp(pixel[0], 0.0, 1.0),
                                           std::clamp(1.0 - pixel[1], 0.0, 1.0));
    }
    view->update_pose_from_calibration(p->get_parent_world_matrix(false));
    p->get_keys().select_key(current_preset);
    if (feedback)
        send_output_data(*p, sg_id);
    if (gl_matrices)
        send(make_output_gl_matrices(*p, sg_id));
}

void remote_connexion::get_preset_info(const std::string& request)
{
    int32_t projector_id = -1, current_preset = 0;
    request_reader reader;
    reader.integer("<projector_id>", projector_id);
    reader.integer("<current_preset>", current_preset);
    reader.read(request, "</preset_info>");
    sg::primitive* p = find_calibrated_device(projector_id);
    if (p == nullptr)
        return;
    p->get_keys().select_key(current_preset);
    send_outputs_info();
}

void remote_connexion::send_output_data(sg::primitive& projector, int32_t reference_id)
{
    send(make_output_data(projector, reference_id));
}

std::string remote_connexion::make_output_data(sg::primitive& p, int32_t reference_id)
{
    sg::projector_animation_key* key = p.get_current_projector_key();
    sg::view_control* view = key != nullptr ? key->find_view_control(reference_id) : nullptr;
    if (view == nullptr || scene_ == nullptr)
        return {};
    calibration_tools::calibration_3d_interface& c = view->get_calibration_interface();
    const sg::sg_editor_state& editor = scene_->editor_state();
    std::ostringstream os;
    os << "<output_data>\n";
    os << "<projector_id>\n" << p.id_ << "\n</projector_id>\n";
    os << "<sg_id>\n" << reference_id << "\n</sg_id>\n";
    os << "<projector_name>\n" << p.get_label() << "\n</projector_name>\n";
    os << "<calibration_mode_flat>\n" << 0 << " </calibration_mode_flat>\n";
    os << "<draw_twist>\n" << 0 << " </draw_twist>\n";
    os << "<current_preset>\n" << p.get_keys().get_current_index() << "\n</current_preset>\n";
    os << "<display_grid>\n" << editor.display_calibration_grid << "\n</display_grid>\n";
    os << "<calibration_enabled>\n" << editor.enable_calibration << "\n</calibration_enabled>\n";
    os << "<calib_lines>\n" << editor.display_lines << "\n</calib_lines>\n";
    os << "<blending_enabled>\n"
       << scene_->get_key_interface().get_blending_interface().get_options().enable_blending
       << "\n</blending_enabled>\n";
    os << "<3d_pixels_list>\n";
    for (size_t i = 0; i < c.points_3d.size(); ++i)
    {
        os << "<pixels_list_iter>\n";
        put(os, c.points_3d[i]);
        os << "\n";
        put(os, i < c.pixels.size() ? c.pixels[i] : vector3d{0.0, 0.0, 0.0});
        os << "\n" << (i < c.is_active.size() && c.is_active[i]) << "\n</pixels_list_iter>\n";
    }
    os << "</3d_pixels_list>\n";
    put_view_matrices(os, c, *view);
    os << "</output_data>\n";
    return os.str();
}

std::string remote_connexion::make_output_gl_matrices(sg::primitive& p, int32_t reference_id)
{
    sg::projector_animation_key* key = p.get_current_projector_key();
    sg::view_control* view = key != nullptr ? key->find_view_control(reference_id) : nullptr;
    if (view == nullptr)
        return {};
    calibration_tools::calibration_3d_interface& c = view->get_calibration_interface();
    std::ostringstream os;
    os << "<output_gl_matrices>\n";
    os << "<projector_id>\n" << p.id_ << "\n</projector_id>\n";
    os << "<sg_id>\n" << reference_id << "\n</sg_id>\n";
    os << "<current_preset>\n" << p.get_keys().get_current_index() << "\n</current_preset>\n";
    put_view_matrices(os, c, *view);
    os << "</output_gl_matrices>\n";
    return os.str();
}

void remote_connexion::send_outputs_info()
{
    if (scene_ == nullptr)
        return;
    std::ostringstream os;
    os << "<outputs_info>\n";
    const int count = scene_->get_root().get_primitive_count();
    for (int index = 0; index < count; ++index)
    {
        sg::primitive* p = scene_->get_primitive_at(index);
        if (!is_device(p))
            continue;
        sg::projector_animation_key* key = p->get_current_projector_key();
        if (key == nullptr)
            continue;
        const sg::view_control* current = key->get_current_view_control();
        const sg::primitive_key_list& keys = p->get_keys();
        for (const sg::view_control& view : key->views)
        {
            os << "<outputs_list_iter>\n";
            os << "<projector_name>\n" << p->get_label() << "\n</projector_name>\n";
            os << "<projector_id>\n" << p->id_ << "\n</projector_id>\n";
            os << "<sg_id>\n" << view.get_prim_ref_id() << "\n</sg_id>\n";
            os << "<preset_size>\n" << keys.size() << "\n</preset_size>\n";
            os << "<current_preset>\n" << keys.get_current_index() << "\n</current_preset>\n";
            os << "<current_calibration_data_id>\n" << (current != nullptr ? current->get_prim_ref_id() : -1)
               << "\n</current_calibration_data_id>\n";
            os << "<calibration_mode_flat>\n" << 0 << "\n</calibration_mode_flat>\n";
            os << "<draw_twist>\n" << 0 << "\n</draw_twist>\n";
            os << "<preset_list>\n";
            for (int k = 0; k < keys.size(); ++k)
                os << "<preset_list_iter>\n" << keys.get_key(k)->name << "\n</preset_list_iter>\n";
            os << "</preset_list>\n";
            os << "</outputs_list_iter>\n";
        }
    }
    os << "</outputs_info>\n";
    const std::string text = os.str();
    std::cout << "Outputs_Info length " << text.size() << std::endl;
    send(text);
}

namespace
{
void write_scene_entries(std::ostream& os, sg::scene_graph& scene, bool with_models)
{
    os << "<scene_graph_list>\n";
    for (const int32_t id : scene.get_model_ids())
    {
        sg::primitive* p = scene.get_primitive(id);
        if (p == nullptr || !p->get_rse())
            continue;
        const sg::model_3d* model = with_models ? p->get_model() : nullptr;
        if (with_models && model == nullptr)
            continue;
        os << "<scene_graph_list_iter>\n";
        os << "<sg_id> " << id << " </sg_id>\n";
        os << "<sg_name> " << p->get_label() << "\n</sg_name>\n";
        if (model != nullptr)
        {
            os << "<model_3d>\n";
            write_model_3d(*model, os);
            os << "\n</model_3d>\n";
        }
        os << "<pf_trans> ";
        put_rows(os, p->get_full_pose(), 3);
        os << "\n</pf_trans>\n";
        os << "<po_trans> ";
        put_rows(os, p->get_world_transform(false), 3);
        os << "\n</po_trans>\n";
        os << "</scene_graph_list_iter>\n";
    }
    os << "</scene_graph_list>\n";
}
} // namespace

void remote_connexion::send_scene_graph()
{
    if (scene_ == nullptr)
        return;
    std::ostringstream os;
    os << "<scene_graph>\n";
    write_scene_entries(os, *scene_, true);
    os << "</scene_graph>\n";
    const std::string text = os.str();
    std::cout << "Scene Graph length " << text.size() << std::endl;
    send(text);
}

void remote_connexion::send_scene_transforms()
{
    if (scene_ == nullptr)
        return;
    std::ostringstream os;
    os << "<sg_transform>\n";
    write_scene_entries(os, *scene_, false);
    os << "</sg_transform>\n";
    send(os.str());
}

std::ostream& write_model_3d(const sg::model_3d& model, std::ostream& os)
{
    os << "<model_3d>\n";
    os << "<model_3d_name>\n" << model.get_name() << "\n</model_3d_name>\n";
    os << "<display_name>\n" << model.get_label() << "\n</display_name>\n";
    // "<x_size>", then "<x_list>" with one "<x_list_iter>" a vector.
    const auto vectors = [&os](const std::string& size_tag, const std::string& list, const auto& values)
    {
        os << "<" << size_tag << ">\n" << values.size() << "\n</" << size_tag << ">\n<" << list << ">\n";
        for (const vector3d& v : values)
        {
            os << "<" << list << "_iter>\n";
            put(os, v);
            os << " </" << list << "_iter>\n";
        }
        os << "</" << list << ">\n";
    };
    vectors("vertices_size", "vertices_list", model.positions_);
    vectors("normals_size", "normals_list", model.normals_);
    vectors("texture_size", "texture_list", model.texcoords_);
    os << "<polygon_indices_size>\n" << model.get_face_count() << "\n</polygon_indices_size>\n";
    os << "<polygon_indices_list>\n";
    const auto wedge = [](const std::vector<int32_t>& wedges, int h)
    { return h >= 0 && size_t(h) < wedges.size() ? wedges[size_t(h)] : -1; };
    for (int f = 0; f < model.get_face_count(); ++f)
    {
        const std::vector<int> corners = model.face_halfedges(f);
        os << "<polygon_indices_list_iter>\n<polygon>\n";
        for (const int h : corners)
            os << "<vi> " << model.get_halfedge_vertex(h) << " </vi>\n";
        for (const int h : corners)
            os << "<ni> " << wedge(model.normal_wedges_, h) << " </ni>\n";
        for (const int h : corners)
            os << "<ti> " << wedge(model.texcoord_wedges_, h) << " </ti>\n";
        os << "</polygon>\n</polygon_indices_list_iter>\n";
    }
    os << "</polygon_indices_list>\n";
    os << "\n</model_3d>\n";
    return os;
}
} // namespace krel
