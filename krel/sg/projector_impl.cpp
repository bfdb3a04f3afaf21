#include "krel/gl/gfx.h"
#include "krel/krel_assert.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/sg_xml.h"

#include <GL/glew.h>
#include <algorithm>
#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

using math::affine_3x4;

constexpr const char* source_file = "krel/sg/projector_impl";

struct kind_defaults
{
    const char* name;
    double color[3];
    double fovy;
    int32_t width;
    int32_t height;
};

const kind_defaults* defaults_of(int32_t type)
{
    static const kind_defaults projector_kind{"Projector", {0.2, 1.0, 0.2}, 30.0, 1920, 1080};
    static const kind_defaults camera_kind{"Camera", {0.2, 0.2, 1.0}, 46.0, 1280, 1024};
    static const kind_defaults moving_light_kind{"Moving Light", {1.0, 0.5, 0.2}, 5.0, 1, 1};
    switch (type)
    {
    case projector_type:
        return &projector_kind;
    case camera_type:
        return &camera_kind;
    case moving_light_type:
        return &moving_light_kind;
    default:
        return nullptr;
    }
}

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

} // namespace

projector::projector(const std::string& model_name) : virtual_camera(model_name), static_blend_texture_(true)
{
    if (keys_.get_key_type() != system::key_type_projector)
    {
        keys_.set_key_type(system::key_type_projector);
        keys_.clear();
        keys_.add_key(std::string());
    }
    projection_color_ = {0.2, 1.0, 0.2, 1.0};
    device_model_ = {projector_type, "Empty", "projector.obj"};
    virtual_camera::reset_transform();
    apply_type_defaults();
}

view_control& projector::get_view_control()
{
    if (projector_animation_key* key = get_current_projector_key())
        if (view_control* view = key->get_current_view_control())
            return *view;
    return view_control_;
}

const view_control& projector::get_view_control() const
{
    return const_cast<projector*>(this)->get_view_control();
}

void projector::reset_transform()
{
    virtual_camera::reset_transform();
    apply_type_defaults();
}

bool projector::has_usable_calibration() const
{
    return get_view_control().get_calibration_interface().is_usable();
}

void projector::apply_type_defaults()
{
    view_control& view = get_view_control();
    if (const kind_defaults* kind = defaults_of(type_))
    {
        view.view_fovy_ = kind->fovy;
        calibration_tools::calibration_3d_interface& calibration = view.get_calibration_interface();
        if ((calibration.is_usable() && calibration.is_3d()) || calibration.is_manual_mode())
            calibration.set_field_of_view(kind->fovy);
        projector_resolution_ = {kind->width, kind->height};
    }
    view.view_aspect_ratio_ =
        double(projector_resolution_[0]) / double(std::max(1, projector_resolution_[1]));
}

void projector::set_type(int32_t type)
{
    if (!report_assertion(type == projector_type || type == camera_type || type == moving_light_type,
                          "t == projector_type || t == camera_type || t == moving_light_type", source_file,
                          __LINE__))
        return;
    const kind_defaults* kind = defaults_of(type);
    type_ = type;
    projection_color_ = {kind->color[0], kind->color[1], kind->color[2], 1.0};
    apply_type_defaults();
    device_model_ = device_model_library::instance().find_by_name("Empty", type);
    if (label_ == model_name_)
        label_ = kind->name;
    model_name_ = kind->name;
    invalidate_caches();
}

double projector::get_fade_level() const
{
    return std::min({flip_fade_.get_value(), tracker_fade_.get_value(), blocker_fade_.get_value()});
}

affine_3x4 projector::get_device_model_pose() const
{
    affine_3x4 m = get_view_control().get_pose();
    if (get_view_control().portrait_mode_)
    {
        math::matrix_3x3 quarter;
        quarter(0, 1) = -1.0;
        quarter(1, 0) = 1.0;
        quarter(2, 2) = 1.0;
        m = math::multiply_affine_by_linear(m, quarter);
    }
    if (!has_usable_calibration())
    {
        math::matrix_3x3 half;
        half(0, 0) = -1.0;
        half(1, 1) = 1.0;
        half(2, 2) = -1.0;
        m = math::multiply_affine_by_linear(m, half);
    }
    return m;
}

void projector::render(const render_options& options)
{
    static_cast<void>(options);
    const calibration_tools::calibration_3d_interface& calibration =
        get_view_control().get_calibration_interface();
    glDepthMask(GL_FALSE);
    if (!(calibration.is_usable() && !calibration.is_3d()))
    {
        if (model_3d* model = model_manager::instance()->get_model(device_model_.model_file_name))
        {
            glPushMatrix();
            gl::GFX::instance()->set_color(float(projection_color_[0]), float(projection_color_[1]),
                                           float(projection_color_[2]), float(get_opacity()));
            // The frustums are drawn under the parent's world matrix; the
            // body stands in the same place.
            gl_mult_pose(get_parent_world_matrix(true) * get_device_model_pose());
            model->draw(nullptr);
            glPopMatrix();
        }
    }
    draw_view_frustums();
    glDepthMask(GL_TRUE);
}

void projector::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<projector>"))
        return;
    int32_t version = 1;
    std::string token;
    while (is >> token && token != "</projector>")
    {
        if (token == "<vc_object>")
        {
            primitive::load(is);
            xml::check_close(is, "</vc_object>", source_file);
        }
        else if (token == "<vc_view_control>")
        {
            read_view_control(is, view_control_);
            xml::check_close(is, "</vc_view_control>", source_file);
        }
        else if (read_camera_setting(is, token, source_file))
            continue;
        else if (token == "<type>")
            read_value(is, type_, "</type>");
        else if (token == "<cam_mode>")
        {
            bool camera = false;
            read_value(is, camera, "</cam_mode>");
            type_ = camera ? camera_type : projector_type;
        }
        else if (token == "<calib_view>")
            read_value(is, calib_view_, "</calib_view>");
        else if (token == "<view_flip>")
        {
            if (!(is >> view_flip_))
                view_flip_ = 0;
            xml::check_close(is, "</view_flip>", source_file);
        }
        else if (token == "<view_rotation>")
        {
            if (!(is >> view_rotation_))
                view_rotation_ = 0;
            xml::check_close(is, "</view_rotation>", source_file);
        }
        else if (token == "<brightness>")
            read_value(is, brightness_, "</brightness>");
        else if (token == "<contrast>")
            read_value(is, contrast_, "</contrast>");
        else if (token == "<mlvi>")
            read_value(is, mlvi_, "</mlvi>");
        else if (token == "<mlf>")
            read_value(is, mlf_, "</mlf>");
        else if (token == "<mlgi>")
            read_value(is, mlgi_, "</mlgi>");
        else if (token == "<mlgs>")
            read_value(is, mlgs_, "</mlgs>");
        else if (token == "<ml_iris>")
            read_value(is, ml_iris_, "</ml_iris>");
        else if (token == "<bmn>")
        {
            const std::string name = xml::read_text(is, "</bmn>", source_file);
            if (!name.empty())
                device_model_ = device_model_library::instance().find_by_name(name, -1);
        }
        else if (token == "<pda>")
        {
            read_array_data(is, array_);
            xml::check_close(is, "</pda>", source_file);
        }
        else if (token == "<version>")
            read_value(is, version, "</version>");
    }
    if (version <= 1)
        ipt_ = true;
    if (version <= 2)
    {
        // Older files kept the poses the calibration gives; newer ones store
        // them in the frames.
        const affine_3x4 parent_world = get_parent_world_matrix(true);
        for (int i = 0; i < keys_.size(); ++i)
        {
            primitive_animation_key* key = keys_.get_key(i);
            if (!key || key->type() != system::key_type_projector)
                continue;
            for (view_control& view : static_cast<projector_animation_key*>(key)->views)
                view.update_pose_from_calibration(parent_world);
        }
        view_control_.update_pose_from_calibration(parent_world);
    }
    xml::check_token(token, "</projector>", source_file);
}

std::ostream& projector::save(std::ostream& os, bool with_children) const
{
    os << "<projector>\n<vc_object>\n";
    primitive::save(os, with_children);
    os << "</vc_object>\n<vc_view_control>\n";
    write_view_control(os, view_control_);
    os << "</vc_view_control>\n";
    write_camera_settings(os);
    xml::write_element(os, "type", int(type_));
    xml::write_element(os, "calib_view", calib_view_);
    xml::write_element(os, "view_flip", int(view_flip_));
    xml::write_element(os, "view_rotation", int(view_rotation_));
    xml::write_element(os, "brightness", brightness_);
    xml::write_element(os, "contrast", contrast_);
    xml::write_element(os, "mlvi", mlvi_);
    xml::write_element(os, "mlf", mlf_);
    xml::write_element(os, "mlgi", int(mlgi_));
    xml::write_element(os, "mlgs", mlgs_);
    xml::write_element(os, "ml_iris", ml_iris_);
    xml::write_text_element(os, "bmn", device_model_.model_name);
    os << "<pda>\n";
    write_array_data(os, array_);
    os << "</pda>\n<version>\n3</version>\n\n</projector>\n";
    return os;
}

} // namespace krel::sg
