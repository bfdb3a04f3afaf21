#include "krel/sg/object.h"
#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

using math::vector2d;
using math::vector3d;

constexpr const char* source_file = "krel/sg/object_impl";

template <typename T> void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

bool read_flag(std::istream& is, const char* closing)
{
    bool value = false;
    read_value(is, value, closing);
    return value;
}

void read_pair(std::istream& is, std::array<int32_t, 2>& value, const char* closing)
{
    is >> value[0] >> value[1];
    xml::check_close(is, closing, source_file);
}

} // namespace

bool object::read_common_tag(std::istream& is, const std::string& token)
{
    if (token == "<soft_edge_u>" || token == "<soft_edge_v>")
    {
        double dropped = 0.0;
        read_value(is, dropped, token == "<soft_edge_u>" ? "</soft_edge_u>" : "</soft_edge_v>");
    }
    else if (token == "<blending_threshold>")
        read_value(is, blending_threshold, "</blending_threshold>");
    else if (token == "<blending_transition_time>")
        read_value(is, blending_transition_time, "</blending_transition_time>");
    else if (token == "<blending_transition_threshold>")
        read_value(is, blending_transition_threshold, "</blending_transition_threshold>");
    else if (token == "<convergence>")
        read_value(is, convergence, "</convergence>");
    else if (token == "<comp_blend_mode>")
        read_value(is, comp_blend_mode, "</comp_blend_mode>");
    else if (token == "<use_blending>")
    {
        if (read_flag(is, "</use_blending>"))
            blend_mode = blend_mode_use;
    }
    else if (token == "<blocker>")
    {
        if (read_flag(is, "</blocker>"))
            blend_mode = blend_mode_blocker;
    }
    else if (token == "<blender>")
    {
        if (read_flag(is, "</blender>"))
            blend_mode = blend_mode_blender;
    }
    else if (token == "<ignore_blending>")
        read_value(is, ignore_blending, "</ignore_blending>");
    else if (token == "<normal_based_blending>")
        read_value(is, normal_based_blending, "</normal_based_blending>");
    else if (token == "<normal_invert>")
        read_value(is, normal_invert, "</normal_invert>");
    else if (token == "<normal_culling>")
        read_value(is, normal_culling, "</normal_culling>");
    else if (token == "<center_pivot>")
        read_value(is, center_pivot, "</center_pivot>");
    else if (token == "<splitting>")
        read_flag(is, "</splitting>");
    else if (token == "<use_alpha>")
        set_use_alpha(read_flag(is, "</use_alpha>"));
    else if (token == "<calibration_texture_name>")
        set_calibration_texture_name(
            xml::read_text(is, "</calibration_texture_name>", source_file, "default"));
    else if (token == "<display_calibration_texture>")
        display_mode = read_flag(is, "</display_calibration_texture>") ? display_mode_decorative
                                                                       : display_mode_projection_surface;
    else if (token == "<display_mode>")
    {
        int32_t mode = 0;
        read_value(is, mode, "</display_mode>");
        display_mode = mode == 3 ? display_mode_projection_surface : mode;
    }
    else if (token == "<hierarchy_mode>")
    {
        int32_t mode = 0;
        read_value(is, mode, "</hierarchy_mode>");
        set_hierarchy_mode(mode, false);
    }
    else if (token == "<tracking_anchors>")
    {
        // Read and dropped; a count from the file stops at the first number
        // that is not there.
        long long count = 0;
        is >> count;
        for (long long i = 0; i < count; ++i)
        {
            double x = 0.0, y = 0.0, z = 0.0;
            if (!(is >> x >> y >> z))
                break;
        }
        xml::check_close(is, "</tracking_anchors>", source_file);
    }
    else
        return false;
    return true;
}

void object::read_legacy_tag(std::istream& is, const std::string& token)
{
    if (read_common_tag(is, token))
        return;
    if (token == "<model_name>")
        set_model_name(xml::read_text(is, "</model_name>", source_file), true);
    else if (token == "<label>")
    {
        label_ = xml::read_text(is, "</label>", source_file);
        invalidate_caches();
    }
    else if (token == "<id>")
    {
        read_value(is, id_, "</id>");
        invalidate_caches();
    }
    else if (token == "<init_pose>" || token == "<pose_matrix>")
    {
        const bool init = token == "<init_pose>";
        math::affine_3x4 m;
        xml::read_matrix(is, m);
        xml::check_close(is, init ? "</init_pose>" : "</pose_matrix>", source_file);
        if (init)
            set_init_pose(m);
        else
            set_pose_matrix(m);
    }
    else if (token == "<translation_abs>" || token == "<scale_abs>" || token == "<rotation_abs>")
    {
        vector3d v;
        math::read_vector3(is, v);
        if (token == "<translation_abs>")
        {
            xml::check_close(is, "</translation_abs>", source_file);
            set_translation_abs(v, false);
        }
        else if (token == "<scale_abs>")
        {
            xml::check_close(is, "</scale_abs>", source_file);
            set_scale_abs(v, false);
        }
        else
        {
            xml::check_close(is, "</rotation_abs>", source_file);
            set_rotation_abs(v, false);
        }
    }
    else if (token == "<tex_transfer_start>" || token == "<tex_transfer_end>")
    {
        const bool start = token == "<tex_transfer_start>";
        vector2d v;
        math::read_vector2(is, v);
        xml::check_close(is, start ? "</tex_transfer_start>" : "</tex_transfer_end>", source_file);
        if (start)
            set_tex_transfer_start(v);
        else
            set_tex_transfer_end(v);
    }
    else if (token == "<opacity>")
    {
        double v = get_opacity();
        read_value(is, v, "</opacity>");
        set_opacity(v, false);
    }
    else if (token == "<silhouette_opacity>")
    {
        double v = silhouette_opacity_;
        read_value(is, v, "</silhouette_opacity>");
        set_silhouette_opacity(v);
    }
    else if (token == "<normalize_tex>")
        set_normalize_tex(read_flag(is, "</normalize_tex>"));
    else if (token == "<silh_aa>")
        set_silh_aa(read_flag(is, "</silh_aa>"));
    else if (token == "<model_culling>")
        set_model_culling(read_flag(is, "</model_culling>"));
    else if (token == "<front_face_culling>")
        set_front_face_culling(read_flag(is, "</front_face_culling>"));
    else if (token == "<soft_silhouette_enable>")
        set_soft_silhouette_enable(read_flag(is, "</soft_silhouette_enable>"));
    else if (token == "<soft_silhouette_interior_width>")
    {
        float v = soft_silhouette_interior_width_;
        read_value(is, v, "</soft_silhouette_interior_width>");
        set_soft_silhouette_interior_width(v);
    }
    else if (token == "<soft_silhouette_exterior_width>")
    {
        float v = soft_silhouette_exterior_width_;
        read_value(is, v, "</soft_silhouette_exterior_width>");
        set_soft_silhouette_exterior_width(v);
    }
}

void object::load(std::istream& is)
{
    if (is.fail())
        return;
    const std::streampos position = is.tellg();
    std::string token;
    is >> token;
    const bool legacy = token == "<object>";
    if (token != "<object_2>" && !legacy)
    {
        xml::restore(is, position);
        return;
    }
    const char* closing = legacy ? "</object>" : "</object_2>";
    while (is >> token && token != closing)
    {
        if (legacy)
        {
            read_legacy_tag(is, token);
            continue;
        }
        if (read_common_tag(is, token))
            continue;
        if (token == "<obj_prim>")
        {
            primitive::load(is);
            xml::check_close(is, "</obj_prim>", source_file);
        }
        else if (token == "<blend_mode>")
            read_value(is, blend_mode, "</blend_mode>");
        else if (token == "<swap_zy>")
            read_value(is, swap_zy, "</swap_zy>");
        else if (token == "<tex_repeat>")
            read_value(is, tex_repeat, "</tex_repeat>");
        else if (token == "<shadow_check>")
            read_value(is, shadow_check, "</shadow_check>");
        else if (token == "<preview_transformation>")
            read_value(is, preview_transformation, "</preview_transformation>");
        else if (token == "<use_led_panels_res>")
            read_value(is, use_led_panels_res, "</use_led_panels_res>");
        else if (token == "<display_bbox>")
            read_value(is, display_bbox_, "</display_bbox>");
        else if (token == "<led_panels_count>")
            read_pair(is, led_panels_count, "</led_panels_count>");
        else if (token == "<led_panels_res>")
            read_pair(is, led_panels_res, "</led_panels_res>");
    }
    xml::check_token(token, closing, source_file);
}

std::ostream& object::save(std::ostream& os, bool with_children) const
{
    os << "<object_2>\n<obj_prim>\n";
    primitive::save(os, with_children);
    os << "\n</obj_prim>\n";
    xml::write_element(os, "blending_threshold", blending_threshold);
    xml::write_element(os, "blending_transition_time", blending_transition_time);
    xml::write_element(os, "blending_transition_threshold", blending_transition_threshold);
    xml::write_element(os, "blend_mode", int(blend_mode));
    xml::write_element(os, "ignore_blending", ignore_blending);
    xml::write_element(os, "normal_based_blending", normal_based_blending);
    xml::write_element(os, "normal_culling", normal_culling);
    xml::write_element(os, "normal_invert", normal_invert);
    xml::write_element(os, "swap_zy", swap_zy);
    xml::write_element(os, "tex_repeat", tex_repeat);
    xml::write_element(os, "shadow_check", shadow_check);
    xml::write_element(os, "center_pivot", center_pivot);
    xml::write_element(os, "splitting", false);
    xml::write_element(os, "comp_blend_mode", int(comp_blend_mode));
    xml::write_element(os, "convergence", convergence);
    xml::write_text_element(os, "calibration_texture_name", calibration_texture_name);
    xml::write_element(os, "display_mode", int(display_mode));
    xml::write_element(os, "hierarchy_mode", int(hierarchy_mode));
    xml::write_element(os, "preview_transformation", preview_transformation);
    xml::write_element(os, "display_bbox", display_bbox_);
    os << "<led_panels_count>\n"
       << led_panels_count[0] << ' ' << led_panels_count[1] << "\n</led_panels_count>\n";
    os << "<led_panels_res>\n" << led_panels_res[0] << ' ' << led_panels_res[1] << "\n</led_panels_res>\n";
    xml::write_element(os, "use_led_panels_res", use_led_panels_res);
    os << "\n</object_2>\n";
    return os;
}

} // namespace krel::sg
