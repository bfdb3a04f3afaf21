#include "krel/color_correction_data.h"
#include "krel/color_correction_interface_impl.h"
#include "krel/exposable.h"
#include "krel/gl/ui/kglui/event.h"
#include "tests/krel/show/show_test_support.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

using test::show_test;

class color_correction_test : public show_test
{
  protected:
    static std::string write(const color_correction_data& record)
    {
        std::ostringstream os;
        os << record;
        return os.str();
    }
    static void read(const std::string& text, color_correction_data& record)
    {
        std::istringstream is(text);
        is >> record;
    }
};

TEST_F(color_correction_test, a_record_is_written_as_the_format_says)
{
    color_correction_data record(color_correction_data::target_clip);
    const std::string expected =
        "<ccd>\n"
        "\n<id>\n-1\n</id>\n<name>\n\n</name>\n<target>\n1\n</target>"
        "\n<shadows_hue>\n0\n</shadows_hue>\n<shadows_gain>\n0\n</shadows_gain>"
        "\n<midtones_hue>\n0\n</midtones_hue>\n<midtones_gain>\n0\n</midtones_gain>"
        "\n<highlights_hue>\n0\n</highlights_hue>\n<highlights_gain>\n0\n</highlights_gain>"
        "\n<hue>\n0\n</hue>\n<saturation>\n1\n</saturation>\n<lightness>\n0\n</lightness>"
        "\n<brightness>\n0\n</brightness>\n<contrast>\n0\n</contrast>"
        "\n<gamma_r>\n1\n</gamma_r>\n<gamma_g>\n1\n</gamma_g>\n<gamma_b>\n1\n</gamma_b>"
        "\n<gain_r>\n1\n</gain_r>\n<gain_g>\n1\n</gain_g>\n<gain_b>\n1\n</gain_b>"
        "\n<invert_r>\n0\n</invert_r>\n<invert_g>\n0\n</invert_g>\n<invert_b>\n0\n</invert_b>"
        "\n<output_black_level>\n0\n</output_black_level>\n<output_white_level>\n1\n</output_white_level>"
        "\n<input_black_level>\n0\n</input_black_level>\n<input_white_level>\n1\n</input_white_level>"
        "\n<curve>\n<ccc>\n<ctrl_pts>\n2 0 0 1 1 2 0 0 1 1 2 0 0 1 1 2 0 0 1 1 "
        "\n</ctrl_pts>\n\n</ccc>\n\n</curve>"
        "\n</ccd>";
    EXPECT_EQ(write(record), expected);

    // Six significant digits whatever the stream was set to; non-finite
    // coordinates as 0; a line break in the name as a blank.
    record.hue = 123.456789;
    record.name = "warm\nlook";
    record.curve.curves[1] = {{0, 0}, {0.5, NAN}, {1, 1}};
    std::ostringstream os;
    os.precision(12);
    os << record << ' ' << 1.0 / 3.0;
    EXPECT_NE(os.str().find("<hue>\n123.457\n</hue>"), std::string::npos);
    EXPECT_NE(os.str().find("<name>\nwarm look\n</name>"), std::string::npos);
    EXPECT_NE(os.str().find("2 0 0 1 1 3 0 0 0.5 0 1 1 "), std::string::npos);
    EXPECT_EQ(os.str().substr(os.str().size() - 14), "0.333333333333");
}

TEST_F(color_correction_test, a_record_reads_back_and_keeps_what_the_text_leaves_out)
{
    color_correction_data record;
    record.name = "  leading and inner  blanks";
    record.id = 9;
    record.target = 0;
    record.contrast = -0.25;
    record.invert_g = true;
    record.input_white_level = 0.75;
    record.curve.curves[3] = {{0, 0.1}, {0.4, 0.5}, {1, 0.95}};
    record.curve.normalize();
    color_correction_data back;
    read(write(record), back);
    EXPECT_EQ(write(back), write(record));
    EXPECT_FALSE(logged("KREL_ASSERT"));

    struct
    {
        const char* what;
        const char* text;
        std::function<void(const color_correction_data&)> check;
    } cases[] = {
        {"no id gives -1, no name keeps it", "<ccd> <hue> 10 </hue> </ccd>",
         [](const color_correction_data& r)
         {
             EXPECT_EQ(r.id, -1);
             EXPECT_EQ(r.name, "kept");
             EXPECT_EQ(r.hue, 10.0);
         }},
        {"an empty name", "<ccd>\n<name>\n\n</name>\n</ccd>", [](const auto& r) { EXPECT_EQ(r.name, ""); }},
        {"a name that is its closing tag", "<ccd>\n<name>\n</name>\n</name>\n</ccd>",
         [](const auto& r) { EXPECT_EQ(r.name, ""); }},
        {"curves of 0 and 1 point",
         "<ccd> <curve> <ccc> <ctrl_pts> 0 1 0.5 0.5 2 0 1 1 0 </ctrl_pts> </ccc> </curve> </ccd>",
         [](const auto& r)
         {
             EXPECT_EQ(r.curve.curves[0], show::color_curves::identity_curve());
             EXPECT_EQ(r.curve.curves[1], show::color_curves::identity_curve());
             EXPECT_EQ(r.curve.curves[2], (show::color_curves::curve{{0, 1}, {1, 0}}));
             EXPECT_EQ(r.curve.curves[3], show::color_curves::identity_curve());
         }},
    };
    for (auto& c : cases)
    {
        log_manager::destroy_instance();
        color_correction_data r;
        r.name = "kept";
        r.id = 4;
        read(c.text, r);
        SCOPED_TRACE(c.what);
        c.check(r);
        EXPECT_FALSE(logged("KREL_ASSERT"));
    }

    // A fifth curve is reported and skipped; a wrong closing tag is reported
    // under the interface's name and reading goes on.
    color_correction_data r;
    read("<ccd> <curve> <ccc> <ctrl_pts> 0 0 0 0 2 0 0 1 1 </ctrl_pts> </ccc> </curve> <hue> 5 </huh> "
         "<gain_b> 2 "
         "</gain_b> </ccd>",
         r);
    EXPECT_TRUE(logged("token == \"</ctrl_pts>\""));
    EXPECT_TRUE(logged("token == \"</hue>\""));
    EXPECT_TRUE(logged("krel/color_correction_interface_impl"));
    EXPECT_EQ(r.gain_b, 2.0);

    // Another element: untouched, stream where it was.
    std::istringstream is("<ccc> </ccc>");
    color_correction_data untouched;
    untouched.id = 3;
    is >> untouched;
    EXPECT_EQ(untouched.id, 3);
    EXPECT_EQ(rest_of(is), "<ccc> </ccc>");
}

TEST_F(color_correction_test, a_record_is_modified_by_any_value_off_neutral)
{
    EXPECT_FALSE(color_correction_data().is_modified());
    EXPECT_FALSE(color_correction_data(color_correction_data::target_look).is_modified());
    const std::function<void(color_correction_data&)> changes[] = {
        [](auto& r) { r.shadows_hue = 0.1; },       [](auto& r) { r.shadows_gain = -0.1; },
        [](auto& r) { r.midtones_hue = 1; },        [](auto& r) { r.midtones_gain = 1; },
        [](auto& r) { r.highlights_hue = 1; },      [](auto& r) { r.highlights_gain = 1; },
        [](auto& r) { r.hue = 1; },                 [](auto& r) { r.lightness = 1; },
        [](auto& r) { r.brightness = 1; },          [](auto& r) { r.contrast = 1; },
        [](auto& r) { r.output_black_level = 1; },  [](auto& r) { r.input_black_level = 1; },
        [](auto& r) { r.saturation = 0; },          [](auto& r) { r.gamma_r = 2; },
        [](auto& r) { r.gamma_g = 2; },             [](auto& r) { r.gamma_b = 2; },
        [](auto& r) { r.gain_r = 0.5; },            [](auto& r) { r.gain_g = 0.5; },
        [](auto& r) { r.gain_b = 0.5; },            [](auto& r) { r.output_white_level = 0.9; },
        [](auto& r) { r.input_white_level = 0.9; }, [](auto& r) { r.invert_r = true; },
        [](auto& r) { r.invert_g = true; },         [](auto& r) { r.invert_b = true; },
        [](auto& r) { r.contrast = std::nan(""); }, [](auto& r) { r.gain_g = std::nan(""); },
        [](auto& r) { r.curve.curves[3] = {{0, 0}, {0.5, 0.6}, {1, 1}}; },
    };
    for (size_t i = 0; i < std::size(changes); ++i)
    {
        color_correction_data record;
        changes[i](record);
        EXPECT_TRUE(record.is_modified()) << "change " << i;
    }
    // Name, target and id are no adjustment.
    color_correction_data named;
    named.name = "Look 1";
    named.set_clip_id(42);
    EXPECT_EQ(named.id, 42);
    EXPECT_FALSE(named.is_modified());
}

TEST_F(color_correction_test, the_interface_registers_duplicates_and_forgets_records)
{
    color_correction_interface* cc = color_correction_interface::instance();
    const size_t before = cc->get_registry_size();
    auto record = cc->create_cc(color_correction_data::target_clip);
    record->id = 8;
    record->gain_r = 1.5;
    record->curve.curves[0] = {{0, 0}, {0.5, 0.7}, {1, 1}};
    auto copy = cc->create_cc(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, record);
    EXPECT_EQ(copy->gain_r, 1.5);
    EXPECT_EQ(copy->id, 8);
    EXPECT_FALSE(copy->curve.identity);
    EXPECT_EQ(cc->find_ccs(1, 8).size(), 2u);
    EXPECT_EQ(cc->get_registry_size(), before + 2);

    EXPECT_EQ(cc->create_cc(nullptr), nullptr);
    EXPECT_TRUE(logged("color_correction_interface::create_cc : Invalid CC."));
    cc->destroy_cc(copy);
    cc->destroy_cc(copy);
    EXPECT_TRUE(logged("color_correction_interface::destroy_cc : CC not found."));
    cc->destroy_cc(nullptr);
    EXPECT_EQ(count_logged("CC not found"), 1u);
    cc->destroy_cc(record);
    EXPECT_EQ(cc->get_registry_size(), before);
}

TEST_F(color_correction_test, parameters_are_read_and_applied_by_their_channel)
{
    color_correction_interface* cc = color_correction_interface::instance();
    auto record = cc->create_cc(color_correction_data::target_clip);
    record->id = 21;
    record->highlights_hue = 40;
    record->highlights_gain = -2;
    record->invert_g = true;
    kglui::event out;
    EXPECT_TRUE(cc->get_parameter_value(21, 27, out));
    EXPECT_EQ(out.ad, 40.0);
    EXPECT_EQ(out.bd, -2.0);
    EXPECT_TRUE(cc->get_parameter_value(21, 50, out));
    EXPECT_TRUE(out.b);
    EXPECT_TRUE(cc->get_parameter_value(21, 41, out));
    EXPECT_EQ(out.d, 1.0);
    kglui::event untouched;
    untouched.d = 7;
    EXPECT_FALSE(cc->get_parameter_value(21, 13, untouched));
    EXPECT_FALSE(cc->get_parameter_value(22, 41, untouched));
    EXPECT_EQ(untouched.d, 7.0);

    kglui::event change;
    change.d = 0.4;
    cc->apply_parameter(21, 54, change, false, false);
    EXPECT_EQ(record->input_black_level, 0.4);
    change.ad = 120;
    change.bd = 1.5;
    cc->apply_parameter(21, 22, change, false, false);
    EXPECT_EQ(record->midtones_hue, 120.0);
    EXPECT_EQ(record->midtones_gain, 1.5);
    cc->apply_parameter(21, 43, change, false, false);
    EXPECT_EQ(record->gamma_g, 1.0);
    record->name = "kept";
    cc->apply_parameter(21, 13, change, false, false);
    EXPECT_EQ(record->input_black_level, 0.0);
    EXPECT_EQ(record->name, "kept");
    EXPECT_EQ(record->id, 21);
    change.s = "3 0 0 0.5 0.6 1 1 0 1 0 0.5";
    change.ne = true;
    EXPECT_TRUE(cc->apply_parameter(21, 75, change, false, false));
    EXPECT_EQ(record->curve.curves[0].size(), 3u);
    EXPECT_EQ(record->curve.curves[2], show::color_curves::identity_curve());
    cc->destroy_cc(record);
}

TEST_F(color_correction_test, exposed_parameters_are_found_and_set_by_id)
{
    struct owner : exposable
    {
    } parameters;
    std::vector<std::pair<auto_parameter*, exposable_callback_event>> calls;
    parameters.set_callback([&](auto_parameter* p, exposable_callback_event e) { calls.emplace_back(p, e); });
    auto* triple = parameters.add_parameter(std::make_unique<auto_parameter_float3>(
        "Gain", 20, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f, 2.f, 2.f, 2.f, "R", "G", "B"));
    auto* flag = parameters.add_parameter(std::make_unique<auto_parameter_bool>("Invert", 49, false));
    auto* pair = parameters.add_parameter(std::make_unique<auto_parameter_float2>(
        "Levels", 54, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, "Black", "White"));
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].second, parameter_added);
    for (const int32_t id : {20, 21, 22})
        EXPECT_EQ(parameters.find_parameter(id), triple) << id;
    EXPECT_EQ(parameters.find_parameter(23), nullptr);
    EXPECT_EQ(parameters.find_parameter(55), pair);

    calls.clear();
    parameters.set_bool(21, true, true); // a float3: wrong kind
    EXPECT_TRUE(calls.empty());
    parameters.set_float2(55, 0.2f, 0.8f, false);
    EXPECT_EQ(static_cast<auto_parameter_float2*>(pair)->value_, (std::array<float, 2>{0.2f, 0.8f}));
    EXPECT_TRUE(calls.empty());
    parameters.set_bool(49, true, true);
    EXPECT_TRUE(static_cast<auto_parameter_bool*>(flag)->value_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<auto_parameter*, exposable_callback_event>{flag, value_changed}));
    parameters.notify_change(99);
    EXPECT_EQ(calls.back().first, nullptr);
    parameters.clear_parameters();
    EXPECT_EQ(parameters.find_parameter(20), nullptr);
}

} // namespace
} // namespace krel
