// The effect factory: creation by type name, categories and their labels,
// the name lists, the programs the registration compiles, and every
// registered effect's XML written, read into a fresh effect and written again.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/program.h"
#include "krel/media/fx/convert_format_fx.h"
#include "krel/media/fx/countdown_fx.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/fx/time_code_fx_impl.h"
#include "krel/media/fx/transform_fx.h"
#include "krel/media/fx/velkran_fx_impl.h"
#include "krel/show/time_code_data.h"
#include "krel/string_utils.h"
#include "tests/krel/media/fx/fx_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::media::fx
{
namespace
{

std::string written(const light_fx& effect)
{
    std::ostringstream os;
    effect.write(os);
    return os.str();
}

class fx_factory_test : public test::fx_fixture
{
  protected:
    void TearDown() override
    {
        for (const char* name : {"fx10_b", "fx9_a", "FX2"})
            fx_factory::instance()->unregister_fx(name);
        fx_factory::instance()->set_time_code_data(nullptr);
        set_natural_sort_order(true);
        fx_fixture::TearDown();
    }
};

TEST_F(fx_factory_test, every_type_name_makes_its_effect)
{
    auto sources = std::make_shared<show::type::time_code_data>();
    sources->add_parameter()->name = "LTC";
    fx_factory::instance()->set_time_code_data(sources);
    struct row
    {
        const char* type_name;
        const char* display_name;
        int32_t category;
        int32_t inputs;
        int32_t kind;
    };
    const row rows[] = {
        {"countdown_fx", "Countdown", 5, 1, 2},
        {"stack_fx", "Stack", 16, 0, 2},
        {"time_code_fx", "Time Code", 3, 0, 0},
        {"transform_fx", "Transform 3D", 1, 1, 2},
        {"convert_format_fx", "Convert Format", 18, 1, 2},
        {"velkran_fx", "Velkran", 12, 1, 2},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.type_name);
        const std::unique_ptr<light_fx> effect = fx_factory::instance()->create_fx(r.type_name);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->get_type_name(), r.type_name);
        EXPECT_EQ(effect->get_name(), r.display_name);
        EXPECT_EQ(fx_factory::instance()->get_display_name(r.type_name), r.display_name);
        EXPECT_EQ(effect->get_category(), r.category);
        EXPECT_EQ(effect->get_input_count(), r.inputs);
        EXPECT_EQ(effect->get_inputs().size(), size_t(r.inputs));
        ASSERT_NE(effect->get_output(), nullptr);
        EXPECT_EQ(effect->get_kind(), r.kind);
        EXPECT_FALSE(effect->is_initialised()) << "made, not activated";
    }
    // The time code effect received the show's sources.
    auto made = fx_factory::instance()->create_fx("time_code_fx");
    made->refresh_custom_panel(nullptr);
    const fx_parameter source = made->get_parameter(time_code_fx::id_source);
    ASSERT_EQ(source.choices.size(), 6u);
    EXPECT_EQ(source.choices[5].label, "LTC");

    EXPECT_EQ(fx_factory::instance()->create_fx("Transform 3D"), nullptr);
    EXPECT_TRUE(logged("Cannot create fx with name : Transform 3D. It is not a valid fx name."));
    EXPECT_EQ(fx_factory::instance()->get_display_name("Transform 3D"), "");
}

TEST_F(fx_factory_test, registration_compiles_the_programs_once)
{
    EXPECT_TRUE(transform_fx::straight_program().is_loaded());
    for (int32_t mode = 0; mode <= 25; ++mode)
        EXPECT_TRUE(transform_fx::transform_program(mode).is_loaded()) << mode;
    EXPECT_TRUE(convert_format_fx::no_conversion_program().is_loaded());
    EXPECT_TRUE(convert_format_fx::conversion_32_to_30_be_program().is_loaded());
    EXPECT_TRUE(convert_format_fx::convert_format_cs_program().get_glsl().is_linked());
    const uint32_t straight = transform_fx::straight_program().get_program_name();
    fx_factory::instance()->register_effects();
    EXPECT_EQ(transform_fx::straight_program().get_program_name(), straight) << "nothing is compiled again";
    EXPECT_TRUE(errors().empty());
}

TEST_F(fx_factory_test, categories_labels_and_name_lists)
{
    const std::pair<int32_t, const char*> labels[] = {
        {0, "Blur/Sharpen"},         {1, "Color Correction"}, {3, "Time"},       {12, "2D/3D Transform"},
        {15, "Obsolete/Legacy"},     {16, "Other FXs"},       {-1, "Other FXs"}, {17, "Glitch"},
        {18, "Experimental (Beta)"}, {19, "Other FXs"}};
    for (const auto& [category, label] : labels)
        EXPECT_EQ(fx_factory::get_category_label(category), label) << category;

    const auto by_category = fx_factory::instance()->get_names_by_category();
    const std::map<int32_t, std::vector<std::string>> expected = {{1, {"transform_fx"}},
                                                                  {3, {"time_code_fx"}},
                                                                  {5, {"countdown_fx"}},
                                                                  {12, {"velkran_fx"}},
                                                                  {16, {"stack_fx"}},
                                                                  {18, {"convert_format_fx"}}};
    EXPECT_EQ(by_category, expected);

    const std::vector<std::string> registered = {"convert_format_fx", "countdown_fx", "stack_fx",
                                                 "time_code_fx", "transform_fx", "velkran_fx"};
    set_natural_sort_order(false);
    EXPECT_EQ(fx_factory::instance()->get_effect_names(), registered);

    // Natural order counts digits by value; without it, names compare
    // without case byte by byte.
    for (const char* name : {"fx10_b", "fx9_a", "FX2"})
        fx_factory::instance()->register_fx(name, {}, name, 11);
    std::vector<std::string> names = fx_factory::instance()->get_effect_names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.begin() + 5),
              (std::vector<std::string>{"fx10_b", "FX2", "fx9_a"}));
    set_natural_sort_order(true);
    names = fx_factory::instance()->get_effect_names();
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.begin() + 5),
              (std::vector<std::string>{"FX2", "fx9_a", "fx10_b"}));
    EXPECT_EQ(fx_factory::instance()->create_fx("FX2"), nullptr) << "a creator that makes nothing";
}

TEST_F(fx_factory_test, every_effect_reads_back_what_it_writes)
{
    struct row
    {
        const char* type_name;
        std::function<void(light_fx&)> edit;
    };
    const row rows[] = {
        {"transform_fx",
         [](light_fx& e)
         {
             e.set_value(transform_fx::id_hue, 120.5, true);
             e.set_value(transform_fx::id_crop_resize, 1.0, true);
             e.set_value(transform_fx::id_invert_g, 1.0, true);
         }},
        {"convert_format_fx",
         [](light_fx& e)
         {
             e.set_value(convert_format_fx::id_channel, 2.0, false);
             e.set_value(convert_format_fx::id_flip, 1.0, false);
         }},
        {"countdown_fx",
         [](light_fx& e)
         {
             auto& c = static_cast<countdown_fx&>(e);
             c.set_text(countdown_fx::id_date, "2030-05-01", false);
             c.set_text(countdown_fx::id_time, "21:07:09", false);
             c.set_value(countdown_fx::id_scale_x, 2.5, false);
             c.set_value(countdown_fx::id_bg_red, 40, true);
         }},
        {"time_code_fx",
         [](light_fx& e)
         {
             e.set_value(time_code_fx::id_source, -2, false);
             e.set_value(time_code_fx::id_position, -1, false);
             e.set_value(time_code_fx::id_x_offset, 0.25, false);
             e.set_value(time_code_fx::id_scale, 1.5, true);
         }},
        {"stack_fx",
         [](light_fx& e)
         {
             auto& s = static_cast<stack_fx&>(e);
             s.add_fx("transform_fx");
             s.add_fx("countdown_fx")->active = false;
             s.add_fx("time_code_fx");
             s.set_value(523, -0.5, true);
         }},
        {"velkran_fx",
         [](light_fx& e)
         {
             e.set_value(velkran_fx::id_rotation_y, -2.75, false);
             e.set_value(velkran_fx::id_virtual_camera, 12, false);
             e.set_value(velkran_fx::id_background_as_alpha, 1, false);
             e.set_value(velkran_fx::id_outer_fade, 0.125, true);
         }},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.type_name);
        std::unique_ptr<light_fx> effect = fx_factory::instance()->create_fx(r.type_name);
        r.edit(*effect);
        const std::string text = written(*effect);
        std::unique_ptr<light_fx> back = fx_factory::instance()->create_fx(r.type_name);
        std::istringstream is(text + "tail");
        back->read(is);
        EXPECT_EQ(written(*back), text);
        std::string rest;
        is >> rest;
        EXPECT_EQ(rest, "tail");
        for (const fx_parameter& parameter : effect->get_parameters())
        {
            EXPECT_EQ(back->get_parameter(parameter.id).value, parameter.value) << parameter.name;
            EXPECT_EQ(back->get_parameter(parameter.id).text_value, parameter.text_value) << parameter.name;
        }
    }
    EXPECT_FALSE(logged("KREL_ASSERT"));
    EXPECT_FALSE(logged("Assertion"));
}

} // namespace
} // namespace krel::media::fx
