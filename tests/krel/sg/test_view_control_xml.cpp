#include "krel/sg/view_control.h"
#include "tests/krel/calibration_tools/calibration_cases.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <sstream>

namespace krel::sg
{
namespace
{

using math::vector3d;

using view_xml_test = krel::test::log_capture;

std::string text_of(const view_control& view, int precision = 6)
{
    std::ostringstream os;
    os.precision(precision);
    write_view_control(os, view);
    return os.str();
}

view_control read_view(const std::string& text)
{
    view_control view;
    std::istringstream in(text);
    read_view_control(in, view);
    return view;
}

// A view with every persisted member set; the frame and angles print
// exactly, so that what is derived from them prints the same after a read.
view_control filled_view()
{
    view_control view;
    view.frame_ = {0.6, 0, 0.8, 1.5, 0, 1, 0, -0.25, -0.8, 0, 0.6, 3};
    view.pan_ = 0.25;
    view.tilt_ = -0.125;
    view.distance_ = 2.5;
    view.c_offset_ = {0.125, -0.0625};
    view.overscan_ = 0.1;
    view.view_fovy_ = 42.5;
    view.ortho_width_ = 7;
    view.ortho_height_ = 3.5;
    view.view_aspect_ratio_ = 1.25;
    view.pyramid_length_ = 4.5;
    view.max_plength_ = 12;
    view.portrait_mode_ = true;
    view.projection_mode_ = 3;
    view.fmin_ = 0.5;
    view.fmax_ = 9.5;
    view.gl_near_ = 0.05;
    view.gl_far_ = 250;
    view.prim_ref_id_ = 17;
    view.calib_interface_ = calibration_tools::test::make_solved_record(
        calibration_tools::test::make_known_camera({0.5, 0.5, 3}, {0, 0, 0}, 40, 1.5));
    fix_data& data = view.fix_data_;
    data.name = "Left  wall preset";
    data.id = 4;
    data.pan = 12.5;
    data.tilt_v2 = -33.25;
    data.pee = 0.75;
    data.pe = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    data.linked_ids = {{5, false}, {2, true}, {9, false}};
    data.bpd.alpha_gamma_new = 1.8;
    data.bpd.black_level = 0.02;
    return view;
}

TEST_F(view_xml_test, a_view_round_trips_byte_for_byte)
{
    const view_control view = filled_view();
    const std::string text = text_of(view);
    EXPECT_EQ(
        text.rfind("<view_control>\n<frame> 0.6 0 0.8 1.5\n0 1 0 -0.25\n-0.8 0 0.6 3 </frame>\n<pan> 0.25 "
                   "</pan>\n<tilt> -0.125 </tilt>\n<distance> 2.5 </distance>\n<view_eye> 1.5 -0.25 3 "
                   "</view_eye>\n",
                   0),
        0u);
    EXPECT_NE(text.find("<view_up_vector> 0 1 0 </view_up_vector>\n<up_vector_locked> 1 </up_vector_locked>\n"
                        "<c_offset> 0.125 -0.0625 </c_offset>\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("<view_aspect_ratio> 1.25 </view_aspect_ratio>\n <pyramid_length> 4.5 </pyramid_length>\n"),
        std::string::npos);
    EXPECT_NE(text.find(" <prim_ref_id> 17 </prim_ref_id>\n <calib_interface> <calibration_3d_interface>\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("</calibration_3d_interface>\n </calib_interface>\n<vis_iter_v2>\n<fix_data>\n\n<name>\n"
                  "Left  wall preset\n</name>\n\n<id>\n4\n</id>\n"),
        std::string::npos);
    EXPECT_NE(text.find("<pe>\n1 2 3 4\n5 6 7 8\n9 10 11 12\n0 0 0 1</pe>\n"), std::string::npos);
    EXPECT_NE(
        text.find(
            "<vis_iter_v2>\n<vs>\n\n<id>\n2\n</id>\n\n<blocker>\n1\n</blocker>\n</vs>\n\n</vis_iter_v2>"),
        std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 44), "</fix_data>\n\n</vis_iter_v2>\n</view_control>\n");

    const view_control read = read_view(text);
    EXPECT_EQ(text_of(read), text);
    EXPECT_FALSE(read != view);
    ASSERT_EQ(read.fix_data_.linked_ids.size(), 3u);
    EXPECT_EQ(read.fix_data_.linked_ids[1].id, 2);
    EXPECT_TRUE(read.fix_data_.linked_ids[1].blocker);
    EXPECT_EQ(read.fix_data_.name, "Left  wall preset");
    EXPECT_EQ(read.fix_data_.bpd, view.fix_data_.bpd);
    EXPECT_TRUE(read.calib_interface_.is_3d());
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // With every digit, any view reads back equal.
    view_control exact = view;
    exact.set_frame_rotation({12.3, -45.6, 78.9});
    exact.pan_ = 0.123456789;
    EXPECT_FALSE(read_view(text_of(exact, 17)) != exact);
    EXPECT_EQ(text_of(read_view(text_of(exact, 17)), 17), text_of(exact, 17));
}

TEST_F(view_xml_test, values_that_are_not_numbers_are_written_as_zero)
{
    view_control view;
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    view.frame_(0, 1) = nan;
    view.frame_(2, 3) = inf;
    view.pan_ = nan;
    view.view_fovy_ = inf;
    view.gl_far_ = -inf;
    view.c_offset_ = {nan, 1};
    view.fix_data_.pan = nan;
    view.fix_data_.pe(1, 1) = inf;
    const std::string text = text_of(view);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_NE(text.find("<pan> 0 </pan>"), std::string::npos);
    EXPECT_NE(text.find("<view_fovy> 0 </view_fovy>"), std::string::npos);
    EXPECT_NE(text.find("<c_offset> 0 1 </c_offset>"), std::string::npos);
    // Nothing after them is lost.
    const view_control read = read_view(text);
    EXPECT_EQ(read.fix_data_.name, "Fixture Preset");
    EXPECT_EQ(read.gl_near_, 0.1);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(view_xml_test, older_files_rebuild_the_frame_from_eye_target_and_up)
{
    const struct
    {
        const char* what;
        const char* body;
        math::affine_3x4 frame;
        double pan, tilt, distance;
    } cases[] = {
        {"eye, target and up",
         "<view_eye> 0 0 5 </view_eye> <view_look_at> 0 0 0 </view_look_at> "
         "<view_up_vector> 0 1 0 </view_up_vector>",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5},
         0,
         0,
         5},
        {"up along z turns the frame about x",
         "<view_eye> 0 0 0 </view_eye> <view_look_at> 0 3 0 </view_look_at> "
         "<view_up_vector> 0 0 1 </view_up_vector>",
         {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0},
         0,
         0,
         3},
        {"the single values of the oldest files",
         "<view_dolly> 4 </view_dolly> <view_origin_x> 1 </view_origin_x> <view_origin_y> 2 </view_origin_y> "
         "<view_center_x> 1 </view_center_x> <view_center_y> 2 </view_center_y> <view_center_z> 1 "
         "</view_center_z> "
         "<view_up_vector> 0 1 0 </view_up_vector>",
         {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 4},
         0,
         0,
         3},
        {"nothing at all", "", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        const view_control view = read_view(std::string("<view_control> ") + c.body + " </view_control>");
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(view.frame_.data_[k], c.frame.data_[k], 1e-12) << c.what << " " << k;
        EXPECT_NEAR(view.pan_, c.pan, 1e-12) << c.what;
        EXPECT_NEAR(view.tilt_, c.tilt, 1e-12) << c.what;
        EXPECT_NEAR(view.distance_, c.distance, 1e-12) << c.what;
        if (c.distance == 0)
        {
            EXPECT_EQ(view.pyramid_length_, 0.0) << c.what;
        }
    }

    // With <frame>, the legacy vectors do not matter; <up_vector_locked> is
    // ignored, <use_custom_matrix> read.
    const view_control framed =
        read_view("<view_control> <frame> 1 0 0 7 0 1 0 8 0 0 1 9 </frame> <view_eye> 0 0 5 </view_eye> "
                  "<up_vector_locked> 0 "
                  "</up_vector_locked> <use_custom_matrix> 1 </use_custom_matrix> </view_control>");
    EXPECT_EQ(framed.get_eye(), vector3d(7, 8, 9));
    EXPECT_EQ(framed.distance_, 2.0);
    EXPECT_TRUE(framed.use_custom_matrix_);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(view_xml_test, presets_and_their_links)
{
    // An empty name reads as "no name"; the older tilt counts from the
    // fixture's lowest value (0 for a fixture the DMX engine does not know).
    const view_control view = read_view(
        "<view_control>\n<vis_iter> 3 "
        "</vis_iter>\n<vis_iter_v2>\n<fix_data>\n\n<name>\n\n</name>\n<id>\n2\n</id>\n"
        "<tilt>\n40.5\n</tilt>\n<pe>\n1 0 0 2\n0 1 0 3\n0 0 1 4\n0 0 0 1</pe>\n<vis_iter> 6 </vis_iter>\n"
        "<vis_iter_v2>\n</vis_iter_v2>\n<vis_iter_v2>\n<vs>\n<blocker>\n1\n</blocker>\n<id>\n8\n</id>\n</"
        "vs>\n"
        "</vis_iter_v2>\n</fix_data>\n</vis_iter_v2>\n</view_control>\n");
    const fix_data& data = view.fix_data_;
    EXPECT_EQ(data.name, "no name");
    EXPECT_EQ(data.id, 2);
    EXPECT_EQ(data.tilt_v2, 40.5);
    EXPECT_EQ(data.pe(0, 3), 2.0);
    EXPECT_EQ(data.pe(2, 3), 4.0) << "a value glued to </pe> reads";
    // The <fix_data> element replaces the links read before it.
    ASSERT_EQ(data.linked_ids.size(), 3u);
    EXPECT_EQ(data.linked_ids[0].id, 6);
    EXPECT_EQ(data.linked_ids[1].id, -1) << "a <vis_iter_v2> without <vs>";
    EXPECT_EQ(data.linked_ids[2].id, 8);
    EXPECT_TRUE(data.linked_ids[2].blocker);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // The view's own <vis_iter> entries append unblocking links.
    const view_control links = read_view("<view_control> <vis_iter> 3 </vis_iter> <vis_iter> 4 </vis_iter> "
                                         "</view_control>");
    ASSERT_EQ(links.fix_data_.linked_ids.size(), 2u);
    EXPECT_EQ(links.fix_data_.linked_ids[1].id, 4);

    // A written empty name goes out as an empty line.
    view_control unnamed;
    unnamed.fix_data_.name.clear();
    EXPECT_NE(text_of(unnamed).find("<name>\n\n</name>"), std::string::npos);
    EXPECT_EQ(read_view(text_of(unnamed)).fix_data_.name, "no name");
}

TEST_F(view_xml_test, foreign_tokens_and_wrong_closing_tags)
{
    view_control view = filled_view();
    std::istringstream in("<virtual_camera> 1");
    read_view_control(in, view);
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(view.pan_, 0.25);
    fix_data data;
    std::istringstream not_fix("<bpd>");
    read_fix_data(not_fix, data);
    EXPECT_EQ(not_fix.tellg(), 0);
    linked_item item{3, true};
    std::istringstream not_vs("<id> 4");
    read_linked_item(not_vs, item);
    EXPECT_EQ(item.id, 3);
    EXPECT_EQ(not_vs.tellg(), 0);

    const view_control wrong =
        read_view("<view_control> <frame> 1 0 0 0 0 1 0 0 0 0 1 2 </frame> <pan> 0.5 </tilt> <tilt> 0.25 "
                  "</tilt> <bogus> 1 2 </bogus> <distance> 3 </distance> "
                  "</view_control> next");
    EXPECT_EQ(wrong.pan_, 0.5);
    EXPECT_EQ(wrong.tilt_, 0.25);
    EXPECT_EQ(wrong.distance_, 3.0);
    EXPECT_TRUE(logged("token == \"</pan>\""));

    const view_control cut = read_view("<view_control> <pan> 0.5 </pan> <tilt> x");
    EXPECT_EQ(cut.pan_, 0.5);
    EXPECT_TRUE(logged("token == \"</view_control>\""));
}

} // namespace
} // namespace krel::sg
