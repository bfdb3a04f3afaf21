#include "krel/sg/null_primitive.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"
#include "tests/krel/sg/sg_test_scene.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::affine_3x4;
using math::vector2d;
using math::vector3d;

using xml_test = test::scene_fixture;

std::string text_of(const primitive& p, bool with_children = true)
{
    std::ostringstream os;
    p.save(os, with_children);
    return os.str();
}

affine_3x4 pose_with(double seed)
{
    affine_3x4 m;
    for (int k = 0; k < 12; ++k)
        m.data_[k] = seed + 0.125 * k;
    return m;
}

// Every value of the <primitive> element away from its default.
void set_everything(primitive& p, double seed)
{
    p.set_label(" label with blanks " + std::to_string(int(seed)) + " ");
    p.set_init_pose(pose_with(seed));
    p.set_pose_matrix(pose_with(seed + 1));
    p.transformation_freeze_ = pose_with(seed + 2);
    p.set_translation_abs({seed, -2.5, 3.25}, false);
    p.set_scale_abs({1.5, 2.5, 0.75}, false);
    p.set_rotation_abs({12.5, -33.25, 170}, false);
    p.set_axis_rotation({0.25, 0.5, -1});
    p.set_axis_rotation_angle(-45.5, false);
    p.scale_freeze_ = {1.25, 1.5, 1.75};
    p.tco_ = {0.5, 0.25, 0.125};
    p.rotation_angle_offset_ = 0.0;
    p.set_tex_transfer_start({0.125, 0.25});
    p.set_tex_transfer_end({0.75, 0.875});
    p.set_opacity(0.375, false);
    p.set_silhouette_opacity(0.625);
    p.set_silhouette_pj_size(3.5);
    p.set_max_speed_t(6);
    p.set_max_acc_t(3);
    p.set_max_speed_r(7);
    p.set_max_acc_r(4);
    p.set_max_speed_s(8);
    p.set_max_acc_s(5);
    p.set_v_radius(0.75);
    p.set_v_sigma(0.25);
    p.set_v_gauss_norm(0.5);
    p.set_v_fade_time(2.5);
    p.set_v_max_passive_distance(1.5);
    p.set_v_max_track(9);
    p.set_normalize_tex(true);
    p.set_fade_bbox(4);
    p.set_silh_aa(false);
    p.set_soft_silhouette_enable(true);
    p.set_soft_silhouette_interior_width(0.3f);
    p.set_soft_silhouette_exterior_width(1.7f);
    p.set_model_culling(true);
    p.set_front_face_culling(true);
    p.sel_ = true;
    p.sel_anim_ = true;
    p.rse_ = true;
    p.ipt_ = true;
    p.pix_res_ = {3840, 2160};
    p.scale_locked_ = true;
    p.resolution_aspect_ratio_locked_ = true;
    p.smd_ = "meta data";
    p.v_tracking_ = true;
    p.has_vertex_info_ = true;
    p.sel_vertex_index_ = 1;
    p.vertex_info_list_ = {{{0.5, 1.5, 2.5}, {{0, 0.25, 7}, {1, 0.75, 8}}}, {{-1, -2, -3}, {}}};
    p.reference_points_ = {{7, 0.5, 1.5, -2.5}, {8, 3, 2, 1}};
    p.ucsx_ = true;
    p.ucsy_ = true;
    p.csbbti_ = pose_with(seed + 3);
    p.csbbm_.set_vertex(0, {0.1, 0.2});
    p.csbbm_.set_vertex(2, {0.9, 0.8});
    p.csbbo_ = {0.25, -0.5};
    p.get_keys().add_key("");
    p.get_keys().add_key("Front");
    p.get_keys().get_current_key()->opacity_dur = 4.5;
    p.get_keys().select_key(1);
    p.get_keys().set_key_type(0);
    p.get_keys().set_auto_save_locked(true);
    p.ambiant_c_ = {0.2, 0.3, 0.4};
    p.diffuse_c_ = {0.5, 0.6, 0.7};
    p.specular_c_ = {0.8, 0.9, 1.0};
    p.specular_decay_ = 0.625;
    p.children_collapsed_ = true;
}

TEST_F(xml_test, a_tree_with_every_value_set_reads_back_to_the_same_text)
{
    set_everything(*a, 1);
    set_everything(*a21, 5);
    static_cast<null_primitive&>(*a2).lt_id = 12;
    b->set_label("");
    const std::string first = text_of(root);

    null_primitive fresh("");
    std::istringstream in(first);
    in >> fresh;
    EXPECT_TRUE(in.good() || in.eof());
    EXPECT_EQ(text_of(fresh), first);
    EXPECT_TRUE(messages_at(log_level_error).empty()) << messages_at(log_level_error).front().message;

    // What came back, value by value for a few.
    ASSERT_EQ(fresh.get_primitive_count(), 6);
    primitive* back = fresh.get_primitive_by_id(1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get_label(), " label with blanks 1 ");
    EXPECT_EQ(back->get_translation_abs(), vector3d(1, -2.5, 3.25));
    EXPECT_EQ(back->get_opacity(), 0.375);
    EXPECT_EQ(back->reference_points_.size(), 2u);
    EXPECT_EQ(back->reference_points_[1].id, 8);
    EXPECT_EQ(back->vertex_info_list_.size(), 2u);
    EXPECT_EQ(back->vertex_info_list_[0].wl[1].ti, 8);
    EXPECT_EQ(back->get_keys().size(), 3);
    EXPECT_EQ(back->get_keys().get_current_id(), 2);
    EXPECT_TRUE(back->get_keys().is_auto_save_locked());
    EXPECT_EQ(back->get_init_pose(), pose_with(1));
    EXPECT_TRUE(back->children_collapsed_);
    EXPECT_EQ(static_cast<null_primitive*>(fresh.get_primitive_by_id(3))->lt_id, 12);
    EXPECT_EQ(fresh.get_primitive_by_id(5)->get_label(), "");
    const std::vector<std::string> order = {"a", "a1", "a2", "a21", "b", "c"};
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(fresh.get_primitive_by_id(int32_t(i) + 1)->get_model_name(), order[i]);
}

TEST_F(xml_test, layout_of_the_element)
{
    a->reference_points_ = {{3, 0.5, std::nan(""), 2}};
    const std::string text = text_of(*a, false);
    const std::string must_contain[] = {
        "<null_primitive>\n<base>\n<primitive>\n<model_name>\na\n</model_name>\n<label>\na\n</label>\n",
        "<init_pose>\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n</init_pose>\n",
        "<opacity>\n1\n</opacity>\n",
        "<id_version>\n1\n</id_version>\n",
        "<translation_offset>\n0 0 0\n</translation_offset>\n",
        "<ps_item_v2> 3 0.5 0 2</ps_item_v2>\n", // a coordinate that is not a number is written as 0
        "<csbbm>\n4 0 0 0 1 1 1 1 0 \n\n</csbbm>\n",
        "<primitive_pski>\n<pski_save>\n<key_type>\n0\n</key_type>\n<pski_iter>\n<name>\nPreset "
        "1\n</name>\n<id> 1 "
        "</id>\n",
        "<current_id>\n1\n</current_id>\n<auto_save_locked>\n0\n</auto_save_locked>\n\n</pski_save>\n</"
        "primitive_pski>\n",
        "\n</primitive>\n</base>\n<lt_id>\n-1\n</lt_id>\n\n</null_primitive>\n",
    };
    for (const std::string& piece : must_contain)
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin\n" << text;
    // A text value stays one line: a line break inside a label would end it
    // early and turn the rest into tags.
    a->set_label("two\nlines");
    EXPECT_NE(text_of(*a, false).find("<label>\ntwo lines\n</label>\n"), std::string::npos);
    for (const char* absent :
         {"<children>", "<children_collapsed>", "<sel_vertex_index>", "<vertex_info_list>"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    const std::string with_children = text_of(*a, true);
    EXPECT_NE(with_children.find("<children>\n<child_iter>\n<key> 2 </key>\n<type>\n7\n</type>\n<data>\n"
                                 "<null_primitive>\n"),
              std::string::npos);
    EXPECT_NE(with_children.find("</null_primitive>\n\n</data>\n</child_iter>\n"), std::string::npos);
}

TEST_F(xml_test, numbers_are_written_as_the_stream_formats_them)
{
    // The writer's fast path gives the stream's own digits, at its default
    // and at other precisions, and leaves other formats to the stream.
    const double values[] = {0.1,    1e-7,           123456789.0, 1e21,       -0.0,
                             5e-324, 0.000123456789, 2.5,         -1234.5678, 1.0 / 3};
    for (const int precision : {6, 3, 17})
        for (const bool fixed : {false, true})
            for (const double v : values)
            {
                std::ostringstream expected, written;
                expected.precision(precision);
                written.precision(precision);
                if (fixed)
                {
                    expected << std::fixed;
                    written << std::fixed;
                }
                expected << v << ' ' << v << ' ' << v;
                xml::write_vector(written, vector3d(v, v, v));
                EXPECT_EQ(written.str(), expected.str())
                    << v << " precision " << precision << " fixed " << fixed;
            }
}

TEST_F(xml_test, scalars_that_are_not_numbers_are_written_as_zero)
{
    // A scalar the stream would print as "nan" or "inf" cannot be read back:
    // the stream fails and every later primitive of the scene is lost.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    a->specular_decay_ = nan;
    a->v_max_passive_distance_ = std::numeric_limits<double>::infinity();
    a->rotation_angle_offset_ = nan;
    a->set_v_radius(-std::numeric_limits<double>::infinity());
    a->get_keys().get_current_key()->opacity_dur = nan;
    a->get_keys().get_current_key()->translate = {nan, 1, 2};
    a->scale_freeze_ = {1, nan, 1};
    const std::string text = text_of(root);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    null_primitive fresh("");
    std::istringstream in(text);
    fresh.load(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(fresh.get_primitive_count(), 6) << "every primitive after the bad values is read";
    EXPECT_EQ(fresh.get_primitive_by_id(1)->specular_decay_, 0.0);
    EXPECT_EQ(fresh.get_primitive_by_id(1)->get_keys().get_key(0)->opacity_dur, 0.0);
}

// A <primitive> element around the given content.
std::string element(const std::string& content, const char* tag = "primitive")
{
    return std::string("<") + tag + ">\n" + content + "\n</" + tag + ">\n";
}

TEST_F(xml_test, tolerated_inputs)
{
    const struct
    {
        const char* what;
        std::string text;
        std::function<void(null_primitive&)> check;
    } inputs[] = {
        {"the old <object> element", element("<label>\nold\n</label>\n<id>\n5\n</id>", "object"),
         [](null_primitive& p)
         {
             EXPECT_EQ(p.get_label(), "old");
             EXPECT_EQ(p.id_, 5);
         }},
        {"Plan 3D", element("<model_name>\nPlan 3D\n</model_name>"),
         [](null_primitive& p) { EXPECT_EQ(p.get_model_name(), "Plane"); }},
        {"Plan 3D with a blank", element("<model_name>\nPlan 3D \n</model_name>"),
         [](null_primitive& p) { EXPECT_EQ(p.get_model_name(), "Plan 3D "); }},
        {"an empty label", element("<label>\n\n</label>\n<sel>\n1\n</sel>"),
         [](null_primitive& p)
         {
             EXPECT_EQ(p.get_label(), "");
             EXPECT_TRUE(p.sel_) << "the closing line ended the value";
         }},
        {"CR LF lines",
         "<primitive>\r\n<label>\r\nwindows\r\n</label>\r\n<id>\r\n4\r\n</id>\r\n</primitive>\r\n",
         [](null_primitive& p)
         {
             EXPECT_EQ(p.get_label(), "windows");
             EXPECT_EQ(p.id_, 4);
         }},
        {"points without an id version",
         element("<ps_item_v2> 4 1 2 3</ps_item_v2>\n<ps_item> 5 6 7</ps_item>"),
         [](null_primitive& p)
         {
             ASSERT_EQ(p.reference_points_.size(), 2u);
             EXPECT_EQ(p.reference_points_[0].id, -1);
             EXPECT_EQ(p.reference_points_[0].z, 3.0);
             EXPECT_EQ(p.reference_points_[1].id, -1);
             EXPECT_EQ(p.reference_points_[1].x, 5.0);
         }},
        {"points with id version 1",
         element("<id_version>\n1\n</id_version>\n<ps_item_v2> 4 1 2 3</ps_item_v2>\n<ps_item_v2> 9 0 0 "
                 "0</ps_item_v2>"),
         [](null_primitive& p)
         {
             ASSERT_EQ(p.reference_points_.size(), 2u);
             EXPECT_EQ(p.reference_points_[0].id, 4);
             EXPECT_EQ(p.reference_points_[1].id, 9);
         }},
        {"the id version after the points",
         element("<ps_item_v2> 4 1 2 3</ps_item_v2>\n<id_version>\n1\n</id_version>"),
         [](null_primitive& p) { EXPECT_EQ(p.reference_points_.at(0).id, -1); }},
        {"unknown elements",
         element("<mystery>\n42 abc\n</mystery>\n<label>\nafter\n</label>\n<other> 1 2 </other>"),
         [](null_primitive& p) { EXPECT_EQ(p.get_label(), "after"); }},
        {"elements in another order",
         element("<specular_decay>\n0.5\n</specular_decay>\n<id>\n3\n</id>\n<model_name>\nm\n</model_name>"),
         [](null_primitive& p)
         {
             EXPECT_EQ(p.specular_decay_, 0.5);
             EXPECT_EQ(p.id_, 3);
             EXPECT_EQ(p.get_model_name(), "m");
         }},
        {"offsets other than 0",
         element("<translation_offset>\n1 2 3\n</translation_offset>\n<rotation_offset>\n4 5 "
                 "6\n</rotation_offset>\n<rotation_angle_offset>\n7\n</rotation_angle_offset>"),
         [](null_primitive& p)
         {
             EXPECT_EQ(p.translation_offset_, vector3d());
             EXPECT_EQ(p.rotation_offset_, vector3d());
             EXPECT_EQ(p.rotation_angle_offset_, 7.0);
         }},
        {"an empty sample-point list", element("<vertex_info_list>\n</vertex_info_list>"),
         [](null_primitive& p)
         {
             EXPECT_TRUE(p.has_vertex_info_);
             EXPECT_TRUE(p.vertex_info_list_.empty());
         }},
        {"keys and current id before the keys, old key type tag",
         element(
             "<primitive_pski>\n<pski_save>\n<current_id>\n2\n</current_id>\n<auto_save_locked>\n1\n"
             "</auto_save_locked>\n<::krel::system::key_type>\n0\n</::krel::system::key_type>\n<pski_iter>\n"
             "<id> 2 </id>\n</pski_iter>\n<pski_iter>\n<name>\n\n</name>\n</pski_iter>\n</pski_save>\n"
             "</primitive_pski>"),
         [](null_primitive& p)
         {
             const primitive_key_list& keys = p.get_keys();
             ASSERT_EQ(keys.size(), 2);
             EXPECT_EQ(keys.get_key(0)->name, "State Key");
             EXPECT_EQ(keys.get_key(0)->id, 2);
             EXPECT_EQ(keys.get_key(1)->name, "no name");
             EXPECT_EQ(keys.get_key(1)->id, -1);
             EXPECT_EQ(keys.get_current_id(), 2);
             EXPECT_TRUE(keys.is_auto_save_locked());
         }},
        {"an empty key list", element("<primitive_pski>\n<pski_save>\n</pski_save>\n</primitive_pski>"),
         [](null_primitive& p) { EXPECT_EQ(p.get_keys().size(), 0); }},
    };
    for (const auto& input : inputs)
    {
        null_primitive p("start");
        std::istringstream in(input.text);
        p.primitive::load(in);
        input.check(p);
        EXPECT_TRUE(messages_at(log_level_error).empty())
            << input.what << ": " << messages_at(log_level_error).front().message;
    }
}

TEST_F(xml_test, reports_and_refusals)
{
    // An id version above 1: the ids are kept, one warning.
    {
        null_primitive p("v2");
        std::istringstream in(element("<id_version>\n2\n</id_version>\n<ps_item_v2> 4 1 2 "
                                      "3</ps_item_v2>\n<ps_item_v2> 5 1 2 3</ps_item_v2>"));
        p.primitive::load(in);
        EXPECT_EQ(p.reference_points_.at(1).id, 5);
        int warnings = 0;
        for (const auto& m : messages_at(log_level_warning))
            warnings +=
                m.message.find("primitive::load() : Invalid Light Tracker ID version.") != std::string::npos;
        EXPECT_EQ(warnings, 1);
    }
    // A texture quad of another count: reported, the quad kept, the closing
    // check fails and reading goes on.
    {
        null_primitive p("quad");
        std::istringstream in(element("<csbbm>\n3 0.5 0.5 1 1 2 2\n</csbbm>\n<label>\nstill\n</label>"));
        p.primitive::load(in);
        EXPECT_TRUE(logged("size == 4"));
        EXPECT_TRUE(logged("token == \"</csbbm>\""));
        EXPECT_EQ(p.csbbm_.get_vertex(2), vector2d(1, 1));
        EXPECT_EQ(p.get_label(), "still");
    }
    // A wrong closing tag is reported with the expected one and the value
    // is kept.
    {
        null_primitive p("close");
        std::istringstream in(element("<label>\nkept\n</labl>\n<id>\n8\n</idd>"));
        p.primitive::load(in);
        EXPECT_EQ(p.get_label(), "kept");
        EXPECT_EQ(p.id_, 8);
        EXPECT_TRUE(logged("token == \"</label>\""));
        EXPECT_TRUE(logged("token == \"</id>\""));
        EXPECT_TRUE(logged("krel/sg/primitive_impl"));
    }
    // A malformed number fails the stream; the end check is reported.
    {
        null_primitive p("bad");
        std::istringstream in(element("<specular_decay>\nabc\n</specular_decay>\n<label>\nnever\n</label>"));
        p.primitive::load(in);
        EXPECT_TRUE(in.fail());
        EXPECT_EQ(p.get_label(), "bad");
        EXPECT_TRUE(logged("token == \"</primitive>\" || token == \"</object>\""));
    }
}

TEST_F(xml_test, a_first_token_that_is_not_the_element_is_put_back)
{
    const std::string text = "<something_else>\n<label>\nx\n</label>\n";
    null_primitive p("untouched");
    for (const auto& read :
         std::vector<std::function<void(std::istream&)>>{[&](std::istream& in) { p.primitive::load(in); },
                                                         [&](std::istream& in) { p.load(in); },
                                                         [&](std::istream& in) { in >> p.get_keys(); },
                                                         [&](std::istream& in)
                                                         {
                                                             vertex_info info;
                                                             in >> info;
                                                             EXPECT_TRUE(info.wl.empty());
                                                         },
                                                         [&](std::istream& in)
                                                         {
                                                             vertex_weight w;
                                                             in >> w;
                                                             EXPECT_EQ(w.psi, -1);
                                                         }})
    {
        std::istringstream in(text);
        read(in);
        EXPECT_EQ(in.tellg(), std::streampos(0));
        EXPECT_TRUE(in.good());
    }
    EXPECT_EQ(p.get_label(), "untouched");
    EXPECT_EQ(p.get_keys().size(), 1);
}

TEST_F(xml_test, children_are_added_after_existing_ones_and_kept_without_children)
{
    // Written without children, read into a node that has some: they stay.
    a->set_label("relabelled");
    const std::string without = text_of(*a, false);
    auto target = test::make_null("target", 50);
    target->add_child(test::make_null("existing", 51));
    std::istringstream in(without);
    target->load(in);
    EXPECT_EQ(target->get_label(), "relabelled");
    EXPECT_EQ(labels(*target), std::vector<std::string>({"existing"}));
    // With children: appended after the existing one, ids from the keys.
    std::istringstream again(text_of(*a, true));
    target->load(again);
    EXPECT_EQ(labels(*target), std::vector<std::string>({"existing", "a1", "a2"}));
    EXPECT_EQ(target->children_[2]->id_, 3);
    EXPECT_EQ(target->children_[2]->children_.at(0)->id_, 4);
}

TEST_F(xml_test, unknown_kinds_are_skipped_whole)
{
    // A child of a kind that cannot be made here, holding a child of its own:
    // the whole element is skipped, nothing lands under the reader.
    const std::string child_of_unknown = text_of(*a21, true);
    const std::string text =
        element("<label>\nparent\n</label>\n<children>\n<child_iter>\n<key> 9 </key>\n<type>\n"
                "8\n</type>\n<data>\n<object_2>\n<obj_prim>\n<primitive>\n<children>\n"
                "<child_iter>\n<key> 10 </key>\n<type>\n7\n</type>\n<data>\n" +
                child_of_unknown +
                "\n</data>\n</child_iter>\n</children>\n</primitive>\n</obj_prim>\n"
                "</object_2>\n\n</data>\n</child_iter>\n<child_iter>\n<key> 11 </key>\n<type>\n"
                "7\n</type>\n<data>\n" +
                text_of(*c, true) + "\n</data>\n</child_iter>\n</children>");
    null_primitive p("p");
    std::istringstream in(text);
    p.primitive::load(in);
    EXPECT_TRUE(logged("scene_graph::create_primitive : could not create primitive"));
    EXPECT_EQ(labels(p), std::vector<std::string>({"c"}));
    EXPECT_EQ(p.children_[0]->id_, 11);
    EXPECT_FALSE(in.fail());
}

TEST_F(xml_test, children_nested_without_bound_are_cut_at_a_fixed_depth)
{
    // A crafted file nesting 400 levels: the reader stops at 256, reports
    // once and skips what lies deeper, instead of running out of stack.
    std::string text;
    const int depth = 400;
    for (int i = 0; i < depth; ++i)
        text += "<null_primitive>\n<base>\n<primitive>\n<children>\n<child_iter>\n<key> " +
                std::to_string(i + 1) + " </key>\n<type>\n7\n</type>\n<data>\n";
    text += "<null_primitive>\n</null_primitive>\n";
    for (int i = 0; i < depth; ++i)
        text += "</data>\n</child_iter>\n</children>\n</primitive>\n</base>\n</null_primitive>\n";
    text += "<after>\n";
    null_primitive p("deep");
    std::istringstream in(text);
    p.load(in);
    int deepest = 0;
    for (const primitive* node = &p; !node->children_.empty(); node = node->children_[0].get())
        ++deepest;
    EXPECT_EQ(deepest, 256);
    int reports = 0;
    for (const auto& m : messages_at(log_level_error))
        reports += m.message.find("children nested deeper than 256 levels are skipped") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(xml::read_token(in), "<after>") << "the rest of the stream is where it belongs";
}

} // namespace
} // namespace krel::sg
