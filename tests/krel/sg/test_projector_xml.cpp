#include "krel/sg/device_model_library.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_xml.h"
#include "tests/krel/sg/device_model_fixtures.h"
#include "tests/krel/sg/sg_test_kinds.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <thread>

namespace krel::sg
{
namespace
{

using math::vector3d;

// Every process of this executable reads its device models from the
// fixture files.
const ::testing::Environment* const device_models =
    ::testing::AddGlobalTestEnvironment(new test::device_model_environment);

using device_model_test = krel::test::log_capture;
using projector_xml_test = krel::test::log_capture;
using key_test = krel::test::log_capture;
using warp_xml_test = krel::test::log_capture;

device_model parse(const std::string& text)
{
    std::istringstream in(text);
    return device_model_library::parse(in);
}

TEST_F(device_model_test, the_library_is_made_once_whatever_the_threads)
{
    std::vector<const device_model_library*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &device_model_library::instance(); });
    for (std::thread& t : threads)
        t.join();
    for (const device_model_library* library : seen)
        EXPECT_EQ(library, seen[0]);
    EXPECT_EQ(seen[0]->find_by_name("Cam One", 5).model_file_name, "cam.obj");
}

TEST_F(device_model_test, models_are_read_from_the_assets_folder)
{
    device_model_library library;
    library.load_folder((test::device_model_environment::folder_ / "models").string());
    const auto& models = library.get_models();
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models.at(4),
              (std::vector<device_model>{
                  {4, "Barco UDX", "barco_udx.obj"}, {4, "Barco UDX", "dup.obj"}, {4, "", "cut.obj"}}));
    EXPECT_EQ(models.at(5), (std::vector<device_model>{{5, "Cam One", "cam.obj"}, {5, "", "odd.obj"}}))
        << "capitals in the extension, a subfolder, CR LF lines, blanks trimmed";
    EXPECT_EQ(models.at(10), (std::vector<device_model>{{10, "Empty", "spot.obj"}}));

    EXPECT_EQ(library.find_by_name("Barco UDX", -1).model_file_name, "barco_udx.obj") << "the first wins";
    EXPECT_EQ(library.find_by_name("Cam One", 5).model_file_name, "cam.obj");
    EXPECT_EQ(library.find_by_name("Cam One", -1).device_type, 5);
    const device_model fallback{4, "Projector", "projector.obj"};
    EXPECT_EQ(library.find_by_name("Cam One", 4), fallback) << "searched in its own type only";
    EXPECT_EQ(library.find_by_name("cam one", -1), fallback) << "case-sensitive";
    EXPECT_EQ(library.find_by_name("Nobody", 7), fallback);
    EXPECT_EQ(library.find_by_index(1, 5), (device_model{5, "", "odd.obj"}));
    EXPECT_FALSE(library.find_by_index(2, 5).has_value());
    EXPECT_FALSE(library.find_by_index(-1, 4).has_value());
    EXPECT_FALSE(library.find_by_index(0, 6).has_value());

    // The process-wide library read the same folder once.
    EXPECT_EQ(device_model_library::instance().get_models(), models);
    EXPECT_EQ(&device_model_library::instance(), &device_model_library::instance());

    // A missing folder gives an empty library.
    device_model_library empty;
    empty.load_folder("/nonexistent/krel/models");
    EXPECT_TRUE(empty.get_models().empty());
    EXPECT_EQ(empty.find_by_name("Barco UDX", -1), fallback);
}

TEST_F(device_model_test, the_file_reader_takes_tags_wherever_they_stand)
{
    const struct
    {
        const char* text;
        device_model expected;
    } cases[] = {
        {"<model_name> Spot 1 </model_name>", {4, "Spot 1 </model_name>", ""}},
        {"<model_name>\n\n\n  Deep  \n<model_file_name>\nx.obj", {4, "Deep", "x.obj"}},
        {"<device_type> moving_light_device </device_type> <device_type> nothing skipped", {10, "", ""}},
        {"<device_type> camera_device <model_name>\nSkipped\n", {5, "", ""}},
        {"<model_name>\nFirst\n<model_name>\nSecond\n", {4, "Second", ""}},
        {"", {4, "", ""}},
        {"<model_name>", {4, "", ""}},
        {"<model_name>\n\n\n", {4, "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST_F(projector_xml_test, projectors_of_every_kind_round_trip_byte_for_byte)
{
    for (const int32_t type : {projector_type, camera_type, moving_light_type})
    {
        const std::shared_ptr<projector> p = test::make_projector(type, "Kind " + std::to_string(type), type);
        const std::string text = test::text_of(*p);
        EXPECT_EQ(text.rfind("<projector>\n<vc_object>\n<primitive>\n", 0), 0u);
        EXPECT_NE(text.find("</vc_object>\n<vc_view_control>\n<view_control>\n"), std::string::npos);
        EXPECT_NE(text.find("<linked_camera_data_id>\n9</linked_camera_data_id>\n<enable_shading>\n1\n"
                            "</enable_shading>\n<projection_color>\n"),
                  std::string::npos);
        EXPECT_NE(text.find("<bmn>\nBarco UDX\n</bmn>\n<pda>\n<da>\n<aw>\n3\n</aw>\n"), std::string::npos);
        EXPECT_TRUE(text.ends_with("</alt>\n</da>\n</pda>\n<version>\n3</version>\n\n</projector>\n"));

        const primitive::pointer read = scene_graph::create_primitive(type, "");
        std::istringstream in(text + "<next>");
        read->load(in);
        EXPECT_EQ(test::text_of(*read), text) << type;
        auto& q = static_cast<projector&>(*read);
        EXPECT_EQ(q.get_type(), type);
        EXPECT_EQ(q.device_model_, (device_model{4, "Barco UDX", "barco_udx.obj"}));
        EXPECT_EQ(q.get_keys().size(), 2);
        EXPECT_EQ(q.get_view_control().get_calibration_interface().is_3d(), true);
        EXPECT_EQ(q.array_.aw, 3);
        EXPECT_TRUE(q.array_.alt);
        EXPECT_FALSE(q.ipt_);
        std::string next;
        in >> next;
        EXPECT_EQ(next, "<next>");
    }
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(projector_xml_test, older_projector_files)
{
    const std::shared_ptr<projector> p = test::make_projector(projector_type, "Old", 1);
    // A key view and the projector's own view in pose mode: version 2 and
    // older take the frame from the calibration's pose.
    math::affine_3x4 shift;
    shift.set_identity();
    shift(1, 3) = 10;
    for (view_control* view : {&p->get_current_projector_key()->views[0], &p->view_control_})
    {
        view->calib_interface_.calibration_mode = 2;
        view->calib_interface_.set_pose_transform(shift);
    }
    const double key_eye = p->get_current_projector_key()->views[0].get_eye().y();
    const double own_eye = p->view_control_.get_eye().y();
    const std::string text = test::text_of(*p);
    const std::string version_line = "<version>\n3</version>\n";
    const size_t at = text.find(version_line);
    ASSERT_NE(at, std::string::npos);
    const auto variant = [&](const std::string& replacement)
    { return text.substr(0, at) + replacement + text.substr(at + version_line.size()); };

    for (const std::string& version : {std::string(), std::string("<version>\n2</version>\n")})
    {
        projector read("");
        std::istringstream in(variant(version));
        read.load(in);
        EXPECT_EQ(read.ipt_, version.empty()) << "version 1 ignores the parent's transform";
        EXPECT_NEAR(read.get_current_projector_key()->views[0].get_eye().y(), key_eye + 10, 1e-9);
        EXPECT_NEAR(read.view_control_.get_eye().y(), own_eye + 10, 1e-9);
    }

    // <cam_mode> instead of <type>: a camera whose colour and lens stay.
    const size_t type_at = text.find("<type>\n4\n</type>\n");
    ASSERT_NE(type_at, std::string::npos);
    const std::string cam_mode = text.substr(0, type_at) + "<cam_mode>\n1\n</cam_mode>\n" +
                                 text.substr(type_at + std::string("<type>\n4\n</type>\n").size());
    projector camera("");
    std::istringstream cam_in(cam_mode);
    camera.load(cam_in);
    EXPECT_EQ(camera.get_type(), camera_type);
    EXPECT_EQ(camera.projection_color_[0], 0.2);
    EXPECT_EQ(camera.projection_color_[1], 1.0);
    EXPECT_EQ(camera.projector_resolution_, (std::array<int32_t, 2>{1280, 800}));

    // Any type is kept as read; an unknown device name gives the default.
    std::string odd = text;
    odd.replace(type_at, std::string("<type>\n4\n</type>\n").size(), "<type>\n13\n</type>\n");
    odd.replace(odd.find("<bmn>\nBarco UDX\n</bmn>"), std::string("<bmn>\nBarco UDX\n</bmn>").size(),
                "<bmn>\nNo Such Device 2000\n</bmn>");
    projector thirteen("");
    std::istringstream odd_in(odd);
    thirteen.load(odd_in);
    EXPECT_EQ(thirteen.get_type(), 13);
    EXPECT_EQ(thirteen.device_model_, (device_model{4, "Projector", "projector.obj"}));

    // An empty <bmn> leaves the device model.
    std::string empty = text;
    empty.replace(empty.find("<bmn>\nBarco UDX\n</bmn>"), std::string("<bmn>\nBarco UDX\n</bmn>").size(),
                  "<bmn>\n\n</bmn>");
    projector unnamed("");
    unnamed.device_model_ = {5, "Cam One", "cam.obj"};
    std::istringstream empty_in(empty);
    unnamed.load(empty_in);
    EXPECT_EQ(unnamed.device_model_, (device_model{5, "Cam One", "cam.obj"}));
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(projector_xml_test, virtual_cameras_and_foreign_tokens)
{
    const std::shared_ptr<virtual_camera> c = test::make_camera("Front");
    const std::string text = test::text_of(*c);
    EXPECT_NE(text.find("<projection_color>\n0.5 0.25 1\n</projection_color>\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n</light_channel>\n\n</virtual_camera>\n"));
    virtual_camera read("");
    read.projection_color_[3] = 0.5;
    std::istringstream in(text);
    read.load(in);
    EXPECT_EQ(test::text_of(read), text);
    EXPECT_EQ(read.projection_color_[3], 0.5) << "the fourth value is not stored";
    EXPECT_EQ(read.get_view_control().get_eye(), vector3d(-2, 1.5, 4));

    // Without <vc_view_control> the view stays.
    virtual_camera partial("");
    partial.get_view_control().view_fovy_ = 12;
    std::istringstream no_view("<virtual_camera> <beam_opacity>\n0.5\n</beam_opacity> </virtual_camera>");
    partial.load(no_view);
    EXPECT_EQ(partial.get_view_control().view_fovy_, 12);
    EXPECT_EQ(partial.beam_opacity_, 0.5);

    for (const char* foreign : {"<primitive>", "<object_2>", "<virtual_camera>"})
    {
        projector p("");
        std::istringstream other(std::string(foreign) + " 1 2");
        p.load(other);
        EXPECT_EQ(other.tellg(), 0) << foreign;
    }
    for (const char* foreign : {"<primitive>", "<projector>"})
    {
        virtual_camera v("");
        std::istringstream other(std::string(foreign) + " 1 2");
        v.load(other);
        EXPECT_EQ(other.tellg(), 0) << foreign;
    }

    // A wrong closing tag is reported, the value kept.
    projector wrong("");
    std::istringstream bad(
        "<projector> <beam_opacity>\n0.5\n</beam_noise_scale> <mlgi>\n4\n</mlgi> </projector>");
    wrong.load(bad);
    EXPECT_EQ(wrong.beam_opacity_, 0.5);
    EXPECT_EQ(wrong.mlgi_, 4);
    EXPECT_TRUE(logged("token == \"</beam_opacity>\""));
}

TEST_F(projector_xml_test, single_values_that_are_not_numbers_are_written_as_zero)
{
    const std::shared_ptr<projector> p = test::make_projector(projector_type, "NaN", 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    p->brightness_ = nan;
    p->beam_opacity_ = std::numeric_limits<double>::infinity();
    p->get_current_projector_key()->fix_target_diameter = nan;
    p->get_current_projector_key()->get_current_view_control()->view_fovy_ = nan;
    p->get_current_projector_key()->get_current_view_control()->calib_interface_.c_err = nan;
    const std::string text = test::text_of(*p);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    projector read("");
    std::istringstream in(text);
    read.load(in);
    EXPECT_EQ(read.brightness_, 0.0);
    EXPECT_EQ(read.array_.aw, 3) << "the rest of the element is read";
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(key_test, projector_keys_round_trip_and_read_older_forms)
{
    projector_animation_key key("Wall  A", 4);
    test::fill_key(key, 2);
    std::ostringstream os;
    key.write(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind(
                  "<pak>\n<name>\nWall  A\n</name>\n<id> 4 </id>\n<fix_track_mode> 2 </fix_track_mode>\n", 0),
              0u);
    EXPECT_NE(text.find("<fix_vc> 0 </fix_vc>\n<fix_rt_calib> 1 </fix_rt_calib>\n<vc_iter>\n<view_control>"),
              std::string::npos);
    EXPECT_NE(text.find("<cur_vc> 1 </cur_vc>\n<cur_fd> -1 </cur_fd>\n <twister>  <warp> "),
              std::string::npos);

    projector_animation_key read("State Key", -1);
    std::istringstream in(text);
    read.read(in);
    std::ostringstream again;
    read.write(again);
    EXPECT_EQ(again.str(), text);
    EXPECT_EQ(read.view_control_count(), 2);
    EXPECT_EQ(read.fixture_presets.size(), 1u);
    EXPECT_EQ(read.fixture_presets[0].name, "Preset 1");
    EXPECT_TRUE(read.twister.is_active());
    for (const view_control& view : read.views)
        EXPECT_EQ(view.calib_interface_.linked_fixture_id, 11);

    // Older and odd forms.
    projector_animation_key old("State Key", -1);
    std::istringstream older(
        "<pak>\n<name>\n\n</name>\n<tracker_lost_fade> 2.5 </tracker_lost_fade>\n<fix_vc> 7 "
        "</fix_vc>\n<fd_iter_v2>\n<fix_data>\n<name>\nOld preset\n</name>\n<id>\n4\n</id>\n"
        "</fix_data>\n</fd_iter_v2>\n</pak>");
    old.read(older);
    EXPECT_EQ(old.name, "no name");
    EXPECT_EQ(old.tracker_lost_fade_in, 2.5);
    EXPECT_EQ(old.tracker_lost_fade_out, 2.5);
    EXPECT_EQ(old.view_control_count(), 0) << "a <pak> without views keeps none";
    EXPECT_EQ(old.get_current_view_control(), nullptr);
    ASSERT_EQ(old.fixture_presets.size(), 1u);
    EXPECT_EQ(old.fixture_presets[0].name, "Old preset");
    EXPECT_EQ(old.fixture_presets[0].id, 4);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    projector_animation_key untouched("Kept", 2);
    std::istringstream foreign("<pski_iter> 1");
    untouched.read(foreign);
    EXPECT_EQ(foreign.tellg(), 0);
    EXPECT_EQ(untouched.view_control_count(), 1);
}

TEST_F(key_test, key_data_links_and_references)
{
    projector_animation_key key("K", 1);
    view_control& first = *key.get_current_view_control();
    first.fix_data_.linked_ids = {{1, false}, {2, true}};
    view_control& second = key.add_view_control();
    second.fix_data_.linked_ids = {{3, false}, {4, true}};
    second.prim_ref_id_ = 9;

    // The current view's key data, without blockers unless asked.
    EXPECT_EQ(key.get_linked_ids(false), std::vector<int32_t>{3});
    EXPECT_EQ(key.get_linked_ids(true), (std::vector<int32_t>{3, 4}));
    // No current view and no preset: every view's links, the last view's first.
    key.cur_vc_ = 5;
    EXPECT_EQ(key.get_current_key_data(), nullptr);
    EXPECT_EQ(key.get_linked_ids(true), (std::vector<int32_t>{3, 4, 1, 2}));
    key.cur_vc_ = 1;

    // Presets take the lowest free id, copy the current key data and become
    // current.
    fix_data& preset = key.add_fixture_preset();
    EXPECT_EQ(preset.id, 1);
    EXPECT_EQ(preset.name, "Preset 1");
    EXPECT_EQ(preset.linked_ids.size(), 2u);
    key.fixture_presets[0].id = 2;
    EXPECT_EQ(key.add_fixture_preset().id, 1);
    EXPECT_EQ(key.add_fixture_preset().id, 3);
    EXPECT_EQ(key.cur_fd_, 2);
    EXPECT_EQ(key.get_current_key_data(), &key.fixture_presets[2]);
    EXPECT_EQ(key.get_fixture_preset(3), nullptr);

    // Removing a primitive drops its views (keeping one) and its links.
    key.remove_primitive_references(3);
    for (const fix_data& p : key.fixture_presets)
        for (const linked_item& item : p.linked_ids)
            EXPECT_NE(item.id, 3);
    key.remove_primitive_references(9);
    EXPECT_EQ(key.view_control_count(), 1);
    EXPECT_EQ(key.cur_vc_, 0);
    EXPECT_EQ(key.find_view_control(9), nullptr);
    projector_animation_key lone("L", 1);
    lone.get_current_view_control()->prim_ref_id_ = 6;
    lone.remove_view_controls_of(6);
    EXPECT_EQ(lone.view_control_count(), 1);
    EXPECT_EQ(lone.get_current_view_control()->prim_ref_id_, -1) << "a fresh default view";

    // A key list copies projector keys deeply.
    primitive_key_list list;
    list.set_key_type(system::key_type_projector);
    list.add_key("");
    static_cast<projector_animation_key*>(list.get_current_key())->views[0].pan_ = 0.5;
    EXPECT_EQ(list.add_key(""), 2);
    auto* copied = static_cast<projector_animation_key*>(list.get_current_key());
    EXPECT_EQ(copied->type(), 1);
    EXPECT_EQ(copied->name, "Preset 2");
    EXPECT_EQ(copied->views[0].pan_, 0.5) << "a new key starts as a copy of the current one";
    primitive_key_list copy(list);
    static_cast<projector_animation_key*>(copy.get_key(0))->views[0].pan_ = 2;
    EXPECT_EQ(static_cast<projector_animation_key*>(list.get_key(0))->views[0].pan_, 0.5);
    list.remove_primitive_references(-5);
    EXPECT_EQ(list.size(), 2);
}

TEST_F(warp_xml_test, warps_round_trip_their_grid_and_selections)
{
    gl::splines::warp original;
    original.resize(5, 4, -1, -1, true);
    original.set_x_axis_divisor(7);
    original.set_y_axis_divisor(9);
    original.select_point(9);
    original.move_points(0.125f, -0.0625f, 0.3f);
    original.set_active(true);
    std::ostringstream os;
    original.write_xml(os);
    const std::string text = os.str();
    EXPECT_EQ(text.rfind(" <warp>  <divisors>  <x_axis_divisor>\n7\n</x_axis_divisor>  <y_axis_divisor>\n9\n"
                         "</y_axis_divisor>  </divisors>  <control_points>  <x_axis_control_points>\n5\n"
                         "</x_axis_control_points>  <y_axis_control_points>\n4\n</y_axis_control_points>  "
                         "<cp_data>  <data> ",
                         0),
              0u);
    EXPECT_NE(
        text.find(" </cp_data> </control_points>  <is_active> 1 </is_active> <sel_p_index> 9 </sel_p_index> "
                  "<sel_lx_index> -1 </sel_lx_index> <sel_ly_index> -1 </sel_ly_index> </warp> "),
        std::string::npos);

    gl::splines::warp read; // 3 x 3 with default divisors
    std::istringstream in(text + "<after>");
    read.read_xml(in);
    EXPECT_EQ(read.get_x_resolution(), 5);
    EXPECT_EQ(read.get_y_resolution(), 4);
    EXPECT_EQ(read.get_x_axis_divisor(), 7) << "the file's divisors outlast the new counts";
    EXPECT_EQ(read.get_y_axis_divisor(), 9);
    EXPECT_TRUE(read.is_active());
    EXPECT_EQ(read.get_selected_point(), 9);
    EXPECT_TRUE(read.is_changed());
    // The grid the warp evaluates is the same.
    ASSERT_EQ(read.get_grid().size(), original.get_grid().size());
    for (size_t i = 0; i < read.get_grid().size(); ++i)
    {
        EXPECT_NEAR(read.get_grid()[i].x, original.get_grid()[i].x, 1e-5f) << i;
        EXPECT_NEAR(read.get_grid()[i].y, original.get_grid()[i].y, 1e-5f) << i;
    }
    std::ostringstream again;
    read.write_xml(again);
    EXPECT_EQ(again.str(), text);
    std::string after;
    in >> after;
    EXPECT_EQ(after, "<after>");
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(warp_xml_test, refusals_and_selections)
{
    const auto read_text = [](gl::splines::warp& w, const std::string& body)
    {
        std::istringstream in(" <warp> " + body + " </warp> ");
        w.read_xml(in);
    };
    gl::splines::warp divisor;
    read_text(divisor, "<divisors> <x_axis_divisor>\n1\n</x_axis_divisor> </divisors>");
    EXPECT_EQ(divisor.get_x_axis_divisor(), 10);
    EXPECT_TRUE(logged("value > 1"));

    // Selecting a line on one axis clears the other: the later tag wins.
    gl::splines::warp lines;
    read_text(lines, "<sel_lx_index> 3 </sel_lx_index> <sel_ly_index> -1 </sel_ly_index>");
    EXPECT_EQ(lines.get_selected_row(), -1);
    EXPECT_EQ(lines.get_selected_column(), -1);
    read_text(lines, "<sel_lx_index> -1 </sel_lx_index> <sel_ly_index> 2 </sel_ly_index>");
    EXPECT_EQ(lines.get_selected_column(), 2);
    EXPECT_EQ(lines.get_selected_row(), -1);

    // Counts and divisors that the grid cannot hold are refused, and rows
    // past the grid are ignored.
    gl::splines::warp huge;
    read_text(huge, "<control_points> <x_axis_control_points>\n100000\n</x_axis_control_points> "
                    "<y_axis_control_points>\n2000\n</y_axis_control_points> </control_points> <divisors> "
                    "<x_axis_divisor>\n2000000000\n</x_axis_divisor> </divisors>");
    EXPECT_EQ(huge.get_x_resolution(), 3);
    EXPECT_EQ(huge.get_y_resolution(), 3);
    EXPECT_EQ(huge.get_x_axis_divisor(), 10);
    EXPECT_TRUE(logged("would make a grid larger than the warp can hold"));
    std::string rows = "<control_points> <cp_data> <data> ";
    for (int r = 0; r < 8; ++r)
    {
        rows += "<row> ";
        for (int k = 0; k < 8; ++k)
            rows += "<elem> <x>\n0.5\n</x> <y>\n0.5\n</y> <sel>\n0\n</sel> </elem> ";
        rows += "</row> ";
    }
    rows += "</data> </cp_data> </control_points>";
    gl::splines::warp surplus;
    read_text(surplus, rows);
    EXPECT_EQ(surplus.get_control_points().size(), 25u);
    EXPECT_TRUE(logged("lie outside the 3 x 3 lattice"));

    gl::splines::warp untouched;
    std::istringstream foreign("<twister> 1");
    untouched.read_xml(foreign);
    EXPECT_EQ(foreign.tellg(), 0);
}

} // namespace
} // namespace krel::sg
