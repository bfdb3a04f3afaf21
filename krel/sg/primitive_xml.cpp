#include "krel/log_stream.h"
#include "krel/sg/primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"

#include <istream>
#include <ostream>

namespace krel::sg
{

namespace
{

using math::vector2d;
using math::vector3d;

constexpr const char* source_file = "krel/sg/primitive_impl";

// Children nest at most this deep while reading: far above any real scene,
// and well inside the stack.
constexpr int max_children_depth = 256;

thread_local int children_depth = 0;
thread_local bool depth_reported = false;

// Skips tokens up to the closing tag that matches an opening tag already
// read, counting nested elements of the same name.
void skip_balanced(std::istream& is, const std::string& opening, const std::string& closing)
{
    int depth = 1;
    std::string token;
    while (depth > 0 && is >> token)
    {
        if (token == opening)
            ++depth;
        else if (token == closing)
            --depth;
    }
}

template <typename T>
void read_value(std::istream& is, T& value, const char* closing)
{
    is >> value;
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector2d& value, const char* closing)
{
    math::read_vector2(is, value);
    xml::check_close(is, closing, source_file);
}

void read_vector(std::istream& is, vector3d& value, const char* closing)
{
    math::read_vector3(is, value);
    xml::check_close(is, closing, source_file);
}

void read_pose(std::istream& is, math::affine_3x4& value, const char* closing)
{
    xml::read_matrix(is, value);
    xml::check_close(is, closing, source_file);
}

} // namespace

void primitive::load(std::istream& is)
{
    if (!xml::read_open_tag(is, "<primitive>", "<object>"))
        return;
    if (children_depth == 0)
        depth_reported = false;
    reference_points_.clear();
    has_vertex_info_ = false;
    invalidate_caches();
    int id_version = 0;

    std::string token;
    while (is >> token && token != "</primitive>" && token != "</object>")
    {
        if (token == "<model_name>")
        {
            std::string name = xml::read_text(is, "</model_name>", source_file);
            if (name == "Plan 3D")
                name = "Plane";
            set_model_name(name, true);
        }
        else if (token == "<label>")
        {
            label_ = xml::read_text(is, "</label>", source_file);
            invalidate_caches();
        }
        else if (token == "<init_pose>")
        {
            math::affine_3x4 m;
            read_pose(is, m, "</init_pose>");
            set_init_pose(m);
        }
        else if (token == "<pose_matrix>")
        {
            math::affine_3x4 m;
            read_pose(is, m, "</pose_matrix>");
            set_pose_matrix(m);
        }
        else if (token == "<transformation_freeze>")
            read_pose(is, transformation_freeze_, "</transformation_freeze>");
        else if (token == "<translation_abs>")
        {
            vector3d v = translation_abs_;
            read_vector(is, v, "</translation_abs>");
            set_translation_abs(v, false);
        }
        else if (token == "<scale_abs>")
        {
            vector3d v = scale_abs_;
            read_vector(is, v, "</scale_abs>");
            set_scale_abs(v, false);
        }
        else if (token == "<rotation_abs>")
        {
            vector3d v = rotation_abs_;
            read_vector(is, v, "</rotation_abs>");
            set_rotation_abs(v, false);
        }
        else if (token == "<axis_rotation>")
        {
            vector3d v = axis_rotation_;
            read_vector(is, v, "</axis_rotation>");
            set_axis_rotation(v);
        }
        else if (token == "<axis_rotation_angle>")
        {
            double a = axis_rotation_angle_;
            read_value(is, a, "</axis_rotation_angle>");
            set_axis_rotation_angle(a, false);
        }
        else if (token == "<scale_freeze>")
            read_vector(is, scale_freeze_, "</scale_freeze>");
        else if (token == "<tco>")
            read_vector(is, tco_, "</tco>");
        else if (token == "<translation_offset>")
        {
            vector3d dropped;
            read_vector(is, dropped, "</translation_offset>");
        }
        else if (token == "<rotation_offset>")
        {
            vector3d dropped;
            read_vector(is, dropped, "</rotation_offset>");
        }
        else if (token == "<rotation_angle_offset>")
            read_value(is, rotation_angle_offset_, "</rotation_angle_offset>");
        else if (token == "<tex_transfer_start>")
        {
            vector2d v = tex_transfer_start_;
            read_vector(is, v, "</tex_transfer_start>");
            set_tex_transfer_start(v);
        }
        else if (token == "<tex_transfer_end>")
        {
            vector2d v = tex_transfer_end_;
            read_vector(is, v, "</tex_transfer_end>");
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
        else if (token == "<silhouette_pj_size>")
        {
            double v = silhouette_pj_size_;
            read_value(is, v, "</silhouette_pj_size>");
            set_silhouette_pj_size(v);
        }
        else if (token == "<max_speed_t>")
        {
            double v = max_speed_t_;
            read_value(is, v, "</max_speed_t>");
            set_max_speed_t(v);
        }
        else if (token == "<max_acc_t>")
        {
            double v = max_acc_t_;
            read_value(is, v, "</max_acc_t>");
            set_max_acc_t(v);
        }
        else if (token == "<max_speed_r>")
        {
            double v = max_speed_r_;
            read_value(is, v, "</max_speed_r>");
            set_max_speed_r(v);
        }
        else if (token == "<max_acc_r>")
        {
            double v = max_acc_r_;
            read_value(is, v, "</max_acc_r>");
            set_max_acc_r(v);
        }
        else if (token == "<max_speed_s>")
        {
            double v = max_speed_s_;
            read_value(is, v, "</max_speed_s>");
            set_max_speed_s(v);
        }
        else if (token == "<max_acc_s>")
        {
            double v = max_acc_s_;
            read_value(is, v, "</max_acc_s>");
            set_max_acc_s(v);
        }
        else if (token == "<v_radius>")
        {
            double v = v_radius_;
            read_value(is, v, "</v_radius>");
            set_v_radius(v);
        }
        else if (token == "<v_sigma>")
        {
            double v = v_sigma_;
            read_value(is, v, "</v_sigma>");
            set_v_sigma(v);
        }
        else if (token == "<v_gauss_norm>")
        {
            double v = v_gauss_norm_;
            read_value(is, v, "</v_gauss_norm>");
            set_v_gauss_norm(v);
        }
        else if (token == "<v_fade_time>")
        {
            double v = v_fade_time_;
            read_value(is, v, "</v_fade_time>");
            set_v_fade_time(v);
        }
        else if (token == "<v_max_passive_distance>")
        {
            double v = v_max_passive_distance_;
            read_value(is, v, "</v_max_passive_distance>");
            set_v_max_passive_distance(v);
        }
        else if (token == "<v_max_track>")
        {
            int32_t v = v_max_track_;
            read_value(is, v, "</v_max_track>");
            set_v_max_track(v);
        }
        else if (token == "<v_tracking>")
        {
            bool v = v_tracking_;
            read_value(is, v, "</v_tracking>");
            set_v_tracking(v);
        }
        else if (token == "<id>")
        {
            read_value(is, id_, "</id>");
            invalidate_caches();
        }
        else if (token == "<normalize_tex>")
        {
            bool v = normalize_tex_;
            read_value(is, v, "</normalize_tex>");
            set_normalize_tex(v);
        }
        else if (token == "<fade_bbox>")
        {
            int32_t v = -1;
            read_value(is, v, "</fade_bbox>");
            set_fade_bbox(v);
        }
        else if (token == "<silh_aa>")
        {
            bool v = silh_aa_;
            read_value(is, v, "</silh_aa>");
            set_silh_aa(v);
        }
        else if (token == "<soft_silhouette_enable>")
        {
            bool v = soft_silhouette_enable_;
            read_value(is, v, "</soft_silhouette_enable>");
            set_soft_silhouette_enable(v);
        }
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
        else if (token == "<model_culling>")
        {
            bool v = model_culling_;
            read_value(is, v, "</model_culling>");
            set_model_culling(v);
        }
        else if (token == "<front_face_culling>")
        {
            bool v = front_face_culling_;
            read_value(is, v, "</front_face_culling>");
            set_front_face_culling(v);
        }
        else if (token == "<sel>")
            read_value(is, sel_, "</sel>");
        else if (token == "<sel_anim>")
            read_value(is, sel_anim_, "</sel_anim>");
        else if (token == "<rse>")
            read_value(is, rse_, "</rse>");
        else if (token == "<ipt>")
            read_value(is, ipt_, "</ipt>");
        else if (token == "<id_version>")
            read_value(is, id_version, "</id_version>");
        else if (token == "<pix_res>")
            read_vector(is, pix_res_, "</pix_res>");
        else if (token == "<scale_locked>")
            read_value(is, scale_locked_, "</scale_locked>");
        else if (token == "<resolution_aspect_ratio_locked>")
            read_value(is, resolution_aspect_ratio_locked_, "</resolution_aspect_ratio_locked>");
        else if (token == "<smd>")
            smd_ = xml::read_text(is, "</smd>", source_file);
        else if (token == "<sel_vertex_index>")
            read_value(is, sel_vertex_index_, "</sel_vertex_index>");
        else if (token == "<vertex_info_list>")
        {
            vertex_info_list_.clear();
            has_vertex_info_ = true;
            sample_points_changed_ = true;
            while (is >> token && token != "</vertex_info_list>")
            {
                if (token != "<vil_iter>")
                    continue;
                vertex_info info;
                is >> info;
                vertex_info_list_.push_back(info);
                xml::check_close(is, "</vil_iter>", source_file);
            }
        }
        else if (token == "<ps_item_v2>")
        {
            reference_point point;
            is >> point.id >> point.x >> point.y >> point.z;
            if (id_version == 0)
                point.id = -1;
            xml::check_close(is, "</ps_item_v2>", source_file);
            reference_points_.push_back(point);
        }
        else if (token == "<ps_item>")
        {
            reference_point point;
            is >> point.x >> point.y >> point.z;
            xml::check_close(is, "</ps_item>", source_file);
            reference_points_.push_back(point);
        }
        else if (token == "<ucsx>")
            read_value(is, ucsx_, "</ucsx>");
        else if (token == "<ucsy>")
            read_value(is, ucsy_, "</ucsy>");
        else if (token == "<csbbti>")
            read_pose(is, csbbti_, "</csbbti>");
        else if (token == "<csbbm>")
        {
            is >> csbbm_;
            xml::check_close(is, "</csbbm>", source_file);
        }
        else if (token == "<csbbo>")
            read_vector(is, csbbo_, "</csbbo>");
        else if (token == "<primitive_pski>")
        {
            is >> keys_;
            xml::check_close(is, "</primitive_pski>", source_file);
        }
        else if (token == "<ambiant_c>")
            read_vector(is, ambiant_c_, "</ambiant_c>");
        else if (token == "<diffuse_c>")
            read_vector(is, diffuse_c_, "</diffuse_c>");
        else if (token == "<specular_c>")
            read_vector(is, specular_c_, "</specular_c>");
        else if (token == "<specular_decay>")
            read_value(is, specular_decay_, "</specular_decay>");
        else if (token == "<children>")
        {
            if (children_depth >= max_children_depth)
            {
                if (!depth_reported)
                    log_stream::error() << "primitive::load() : children nested deeper than "
                                        << max_children_depth << " levels are skipped.";
                depth_reported = true;
                skip_balanced(is, "<children>", "</children>");
                continue;
            }
            ++children_depth;
            while (is >> token && token != "</children>")
            {
                if (token != "<child_iter>")
                    continue;
                int32_t key = 0, type = 0;
                while (is >> token && token != "</child_iter>")
                {
                    if (token == "<key>")
                        read_value(is, key, "</key>");
                    else if (token == "<type>")
                        read_value(is, type, "</type>");
                    else if (token == "<data>")
                    {
                        pointer child = scene_graph::create_primitive(type, std::string());
                        if (!child)
                        {
                            // The element of a kind that cannot be made is
                            // skipped whole, so that its own children do not
                            // land under this primitive.
                            skip_balanced(is, "<data>", "</data>");
                            continue;
                        }
                        child->load(is);
                        const std::string closing = xml::read_token(is);
                        child->id_ = key;
                        child->invalidate_caches();
                        add_child(child);
                        xml::check_token(closing, "</data>", source_file);
                    }
                }
            }
            --children_depth;
        }
        else if (token == "<children_collapsed>")
        {
            read_value(is, children_collapsed_, "</children_collapsed>");
            invalidate_caches();
        }
    }
    report_assertion(token == "</primitive>" || token == "</object>",
                     "token == \"</primitive>\" || token == \"</object>\"", source_file, __LINE__);
    if (id_version > 1)
        log_stream::warning() << "primitive::load() : Invalid Light Tracker ID version.";
    invalidate_caches();
}

std::ostream& primitive::save(std::ostream& os, bool with_children) const
{
    os << "<primitive>\n";
    xml::write_text_element(os, "model_name", model_name_);
    xml::write_text_element(os, "label", label_);
    xml::write_element(os, "init_pose", init_pose_);
    xml::write_element(os, "pose_matrix", pose_matrix_);
    xml::write_element(os, "transformation_freeze", transformation_freeze_);
    xml::write_element(os, "translation_abs", translation_abs_);
    xml::write_element(os, "scale_abs", scale_abs_);
    xml::write_element(os, "rotation_abs", rotation_abs_);
    xml::write_element(os, "axis_rotation", axis_rotation_);
    xml::write_element(os, "axis_rotation_angle", axis_rotation_angle_);
    xml::write_element(os, "scale_freeze", scale_freeze_);
    xml::write_element(os, "tco", tco_);
    xml::write_element(os, "translation_offset", get_translation_offset());
    xml::write_element(os, "rotation_offset", get_rotation_offset());
    xml::write_element(os, "rotation_angle_offset", get_rotation_angle_offset());
    xml::write_element(os, "tex_transfer_start", tex_transfer_start_);
    xml::write_element(os, "tex_transfer_end", tex_transfer_end_);
    xml::write_element(os, "opacity", get_opacity());
    xml::write_element(os, "silhouette_opacity", silhouette_opacity_);
    xml::write_element(os, "silhouette_pj_size", silhouette_pj_size_);
    xml::write_element(os, "max_speed_t", max_speed_t_);
    xml::write_element(os, "max_acc_t", max_acc_t_);
    xml::write_element(os, "max_speed_r", max_speed_r_);
    xml::write_element(os, "max_acc_r", max_acc_r_);
    xml::write_element(os, "max_speed_s", max_speed_s_);
    xml::write_element(os, "max_acc_s", max_acc_s_);
    xml::write_element(os, "v_radius", v_radius_);
    xml::write_element(os, "v_sigma", v_sigma_);
    xml::write_element(os, "v_gauss_norm", v_gauss_norm_);
    xml::write_element(os, "v_fade_time", v_fade_time_);
    xml::write_element(os, "v_max_passive_distance", v_max_passive_distance_);
    xml::write_element(os, "v_max_track", int(v_max_track_));
    xml::write_element(os, "v_tracking", v_tracking_);
    xml::write_element(os, "id", int(id_));
    xml::write_element(os, "normalize_tex", normalize_tex_);
    xml::write_element(os, "fade_bbox", int(fade_bbox_));
    xml::write_element(os, "silh_aa", silh_aa_);
    xml::write_element(os, "soft_silhouette_enable", soft_silhouette_enable_);
    xml::write_element(os, "soft_silhouette_interior_width", double(soft_silhouette_interior_width_));
    xml::write_element(os, "soft_silhouette_exterior_width", double(soft_silhouette_exterior_width_));
    xml::write_element(os, "model_culling", model_culling_);
    xml::write_element(os, "front_face_culling", front_face_culling_);
    xml::write_element(os, "sel", sel_);
    xml::write_element(os, "sel_anim", sel_anim_);
    xml::write_element(os, "rse", rse_);
    xml::write_element(os, "ipt", ipt_);
    xml::write_element(os, "id_version", 1);
    xml::write_element(os, "pix_res", pix_res_);
    xml::write_element(os, "scale_locked", scale_locked_);
    xml::write_element(os, "resolution_aspect_ratio_locked", resolution_aspect_ratio_locked_);
    xml::write_text_element(os, "smd", smd_);
    if (has_vertex_info_)
    {
        xml::write_element(os, "sel_vertex_index", int(sel_vertex_index_));
        os << "<vertex_info_list>\n";
        for (const vertex_info& info : vertex_info_list_)
            os << "<vil_iter>\n" << info << "\n</vil_iter>\n";
        os << "</vertex_info_list>\n";
    }
    for (const reference_point& point : reference_points_)
    {
        os << "<ps_item_v2> " << point.id << ' ';
        xml::write_vector(os, point.position());
        os << "</ps_item_v2>\n";
    }
    xml::write_element(os, "ucsx", ucsx_);
    xml::write_element(os, "ucsy", ucsy_);
    xml::write_element(os, "csbbti", csbbti_);
    os << "<csbbm>\n4";
    for (int i = 0; i < 4; ++i)
    {
        os << ' ';
        xml::write_vector(os, csbbm_.get_vertex(i));
    }
    os << " \n\n</csbbm>\n";
    xml::write_element(os, "csbbo", csbbo_);
    os << "<primitive_pski>\n" << keys_ << "\n</primitive_pski>\n";
    xml::write_element(os, "ambiant_c", ambiant_c_);
    xml::write_element(os, "diffuse_c", diffuse_c_);
    xml::write_element(os, "specular_c", specular_c_);
    xml::write_element(os, "specular_decay", specular_decay_);
    if (with_children)
    {
        os << "<children>\n";
        for (const pointer& child : children_)
        {
            os << "<child_iter>\n<key> " << child->id_ << " </key>\n";
            xml::write_element(os, "type", int(child->get_type()));
            os << "<data>\n";
            child->save(os, true);
            os << "\n</data>\n</child_iter>\n";
        }
        os << "</children>\n";
        xml::write_element(os, "children_collapsed", children_collapsed_);
    }
    os << "\n</primitive>\n";
    return os;
}

} // namespace krel::sg
