#include "krel/config_singleton_impl.h"
#include "krel/gl/state_keeper.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "krel/media/fx/transform_fx.h"
#include "tests/krel/media/fx/fx_test_support.h"
#include "tests/krel/show/show_test_support.h"
#include "tests/support/color_reference.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::media::fx
{
namespace
{

class stack_fx_test : public krel::test::show_test
{
  protected:
    void SetUp() override
    {
        show_test::SetUp();
        register_effect("blur_fx",
                        {fx_parameter("radius", 1, fx_parameter_kind::number, 2.0, 0, 10, 2.0, ""),
                         fx_parameter("label", 4, fx_parameter_kind::text, 0.0, 0, 1, 0.0, "")},
                        1);
        register_effect("mix_fx", {fx_parameter("amount", 5, fx_parameter_kind::number, 0.5, 0, 1, 0.5, "")},
                        2);
    }
    static std::string write(const light_fx& fx)
    {
        std::ostringstream os;
        fx.write(os);
        return os.str();
    }
};

TEST_F(stack_fx_test, effects_join_under_growing_base_ids)
{
    stack_fx stack;
    EXPECT_EQ(stack.get_input_count(), 0);
    ASSERT_NE(stack.add_fx("blur_fx"), nullptr);
    ASSERT_NE(stack.add_fx("mix_fx"), nullptr);
    EXPECT_EQ(stack.add_fx("Mix"), nullptr);
    EXPECT_TRUE(logged("Cannot create fx with name : Mix. It is not a valid fx name."));
    EXPECT_EQ(stack.get_entries()[1].base_id, 620);
    EXPECT_EQ(stack.get_next_fx_base_id(), 720);
    EXPECT_EQ(stack.get_selected_index(), 1);
    EXPECT_EQ(stack.get_input_count(), 2);
    EXPECT_EQ(stack.get_entries()[0].fx->get_base_id(), light_fx::unassigned_base_id);

    stack.set_value(625, 0.75, true);
    EXPECT_EQ(stack.get_parameter(625).value, 0.75);
    EXPECT_EQ(stack.get_parameter(521).name, "radius");
    EXPECT_EQ(stack.get_parameter(700).id, -1);
    EXPECT_EQ(stack.get_parameter(519).id, -1);
}

TEST_F(stack_fx_test, a_stack_writes_and_reads_its_chain)
{
    stack_fx stack;
    stack.add_fx("blur_fx");
    stack.add_fx("mix_fx")->active = false;
    stack.set_value(521, 3.5, false);
    stack.get_entries()[0].fx->set_text(4, "a <b> & c", false);
    stack.set_volumetric(true);
    const std::string text = write(stack);
    EXPECT_EQ(text.substr(0, 118),
              "<stack_fx>\n\n<stack_fx_iter_v2>\n<fx_name>\nblur_fx\n</fx_name>\n<fx_base_id>\n520\n"
              "</fx_base_id>\n<fx_active>\n1\n</fx_active>\n");
    EXPECT_NE(text.find("<blur_fx>\n<parameter>\n<id>\n1\n</id>\n<value>\n3.5\n</value>\n</parameter>\n"
                        "<parameter>\n<id>\n4\n</id>\n<s_value>\na &lt;b> &amp; c\n</s_value>\n</parameter>\n"
                        "</blur_fx>\n\n</stack_fx_iter_v2>\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 126),
              "<selected_index>\n1\n</selected_index>\n<next_fx_base_id>\n720\n"
              "</next_fx_base_id>\n<is_volumetric>\n1\n</is_volumetric>\n\n"
              "</stack_fx>\n");
    stack_fx back;
    std::istringstream is(text + "after");
    back.read(is);
    EXPECT_EQ(write(back), text);
    EXPECT_EQ(back.get_parameter(521).value, 3.5);
    EXPECT_FALSE(back.get_entries()[1].active);
    EXPECT_EQ(rest_of(is), "\nafter");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(stack_fx_test, base_ids_read_are_made_unique)
{
    const auto entry = [](int base)
    {
        return "<stack_fx_iter_v2> <fx_name> blur_fx </fx_name> <fx_base_id> " + std::to_string(base) +
               " </fx_base_id> <fx_active> 1 </fx_active> <blur_fx> </blur_fx> </stack_fx_iter_v2> ";
    };
    stack_fx stack;
    std::istringstream is("<stack_fx> " + entry(620) + entry(620) + entry(300) +
                          "<next_fx_base_id> 720 </next_fx_base_id> </stack_fx>");
    stack.read(is);
    ASSERT_EQ(stack.get_entries().size(), 3u);
    EXPECT_EQ(stack.get_entries()[0].base_id, 620);
    EXPECT_EQ(stack.get_entries()[1].base_id, 720);
    EXPECT_EQ(stack.get_entries()[2].base_id, 820);
    EXPECT_EQ(stack.get_next_fx_base_id(), 920);

    // The older form: each entry takes the next base and the selection.
    stack_fx older;
    std::istringstream old("<stack_fx> <stack_fx_iter> <fx_name> blur_fx </fx_name> <blur_fx> </blur_fx> "
                           "</stack_fx_iter> <stack_fx_iter> <fx_name> mix_fx </fx_name> <mix_fx> </mix_fx> "
                           "</stack_fx_iter> <current_fx> 1 2 </current_fx> </stack_fx>");
    older.read(old);
    ASSERT_EQ(older.get_entries().size(), 2u);
    EXPECT_EQ(older.get_entries()[0].base_id, 520);
    EXPECT_EQ(older.get_entries()[1].base_id, 620);
    EXPECT_EQ(older.get_selected_index(), 1);
    EXPECT_EQ(older.get_next_fx_base_id(), 720);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(stack_fx_test, effects_this_server_cannot_make_are_kept_as_read)
{
    const std::string text =
        "<stack_fx>\n\n<stack_fx_iter_v2>\n<fx_name>\nlens fx\n</fx_name>\n<fx_base_id>\n520\n"
        "</fx_base_id>\n<fx_active>\n0\n</fx_active>\n<lens fx>\n<parameter>\n<id>\n2\n</id>\n"
        "<value>\n0.3\n</value>\n</parameter>\n</lens fx>\n\n</stack_fx_iter_v2>\n"
        "<selected_index>\n0\n</selected_index>\n<next_fx_base_id>\n620\n</next_fx_base_id>\n"
        "<is_volumetric>\n0\n</is_volumetric>\n\n</stack_fx>\n";
    stack_fx stack;
    std::istringstream is(text);
    stack.read(is);
    ASSERT_EQ(stack.get_entries().size(), 1u);
    EXPECT_EQ(stack.get_entries()[0].fx, nullptr);
    EXPECT_EQ(stack.get_entries()[0].type_name, "lens fx");
    EXPECT_EQ(write(stack), text);
    EXPECT_EQ(stack.get_parameter(522).id, -1);

    // Other elements and wrong closing tags.
    std::istringstream other("<fxs> </fxs>");
    stack.read(other);
    EXPECT_EQ(rest_of(other), "<fxs> </fxs>");
    EXPECT_EQ(stack.get_entries().size(), 1u);
    std::istringstream wrong("<stack_fx> <selected_index> 2 </selected> </stack_fx>");
    stack.read(wrong);
    EXPECT_TRUE(logged("token == \"</selected_index>\""));
    EXPECT_TRUE(stack.get_entries().empty());
}

TEST_F(stack_fx_test, nesting_and_base_ids_read_from_a_file_stay_within_limits)
{
    fx_factory::instance()->register_fx(
        "stack_fx", [](fx_category) -> std::unique_ptr<light_fx> { return std::make_unique<stack_fx>(); },
        "Stack", 16);
    effects_.push_back("stack_fx");
    // Twelve stacks, each the only entry of the one around it.
    std::string text = "<stack_fx> </stack_fx>";
    for (int i = 0; i < 11; ++i)
        text = "<stack_fx> <stack_fx_iter_v2> <fx_name> stack_fx </fx_name> <fx_base_id> 520 </fx_base_id> "
               "<fx_active> 1 </fx_active> " +
               text + " </stack_fx_iter_v2> </stack_fx>";
    stack_fx outer;
    std::istringstream is(text + " after");
    outer.read(is);
    EXPECT_EQ(rest_of(is), " after");
    int depth = 1;
    for (const stack_fx* s = &outer; !s->get_entries().empty(); ++depth)
        s = dynamic_cast<const stack_fx*>(s->get_entries()[0].fx.get());
    EXPECT_EQ(depth, stack_fx::max_nesting_depth);
    EXPECT_EQ(count_logged("stacks nest deeper than 8 levels; the inner stack is left out."), 1u);
    EXPECT_FALSE(logged("KREL_ASSERT"));
    // What was kept reads back the same.
    stack_fx again;
    std::istringstream kept(write(outer));
    again.read(kept);
    EXPECT_EQ(write(again), write(outer));

    // A next base id or a base id without room for a hundred ids.
    const auto entry = [](const std::string& base)
    {
        return "<stack_fx_iter_v2> <fx_name> blur_fx </fx_name> <fx_base_id> " + base +
               " </fx_base_id> <fx_active> 1 </fx_active> <blur_fx> </blur_fx> </stack_fx_iter_v2> ";
    };
    stack_fx high;
    std::istringstream high_text("<stack_fx> " + entry("2147483600") + entry("720") +
                                 "<next_fx_base_id> 2147483647 </next_fx_base_id> </stack_fx>");
    high.read(high_text);
    EXPECT_TRUE(logged("the next base id 2147483647 leaves no room"));
    ASSERT_EQ(high.get_entries().size(), 2u);
    EXPECT_EQ(high.get_entries()[0].base_id, 520) << "renumbered";
    EXPECT_EQ(high.get_entries()[1].base_id, 720);
    EXPECT_EQ(high.get_next_fx_base_id(), 820);
    stack_fx full;
    std::istringstream full_text("<stack_fx> " + entry(std::to_string(stack_fx::last_base_id)) +
                                 "</stack_fx>");
    full.read(full_text);
    EXPECT_EQ(full.get_next_fx_base_id(), stack_fx::last_base_id + 100);
    EXPECT_EQ(full.add_fx("blur_fx"), nullptr);
    EXPECT_TRUE(logged("no base id is left for another effect."));
}

// The chain drawn: entries run in order on 8-bit (or half-float) targets.
class stack_draw_test : public test::fx_fixture
{
  protected:
    void TearDown() override
    {
        config_singleton::instance()->set_toggle(stack_fx::toggle_render_target_recycler, false);
        fx_fixture::TearDown();
    }
};

TEST_F(stack_draw_test, active_entries_run_one_after_the_other)
{
    namespace color = krel::test::color;
    const int w = 6, h = 4;
    const auto colour = [](int x, int y) { return color::rgb{x / 5.0, y / 3.0, 0.5}; };
    const gl::texture_rectangle input =
        test::make_texture(w, h,
                           test::make_floats(w, h,
                                             [&](int x, int y)
                                             {
                                                 const auto c = colour(x, y);
                                                 return test::rgba{float(c[0]), float(c[1]), float(c[2]), 1};
                                             }));
    const bool half = gl::is_high_precision_context();
    const auto stored = [&](color::rgb c)
    {
        for (double& v : c)
            v = half ? v : std::round(std::clamp(v, 0.0, 1.0) * 255) / 255;
        return c;
    };
    color::correction first;
    first.gain = {0.5, 1, 1.5};
    first.options[2] = 0; // a float input
    color::correction second;
    second.invert = {0, 1, 0};
    second.bc = {
        0.1,
        0,
    };
    second.options[2] = half ? 0 : 1;

    for (const bool recycled : {false, true})
    {
        config_singleton::instance()->set_toggle(stack_fx::toggle_render_target_recycler, recycled);
        stack_fx stack;
        stack.add_fx("transform_fx");
        stack.add_fx("transform_fx")->active = false;
        stack.add_fx("transform_fx");
        stack.set_value(520 + transform_fx::id_color_r, 0.5, true);
        stack.set_value(520 + transform_fx::id_color_b, 1.5, true);
        stack.set_value(620 + transform_fx::id_invert_r, 1, true); // inactive: never applied
        stack.set_value(720 + transform_fx::id_invert_g, 1, true);
        stack.set_value(720 + transform_fx::id_brightness, 0.1, true);
        test::pixels out;
        render(w, h,
               [&]
               {
                   stack.set_input_texture(0, input);
                   stack.run(w, h);
                   out = test::read_texture(stack.get_result());
               });
        ASSERT_EQ(out.width, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const color::rgb e = stored(color::color_correction(
                    stored(color::color_correction(colour(x, y), first, {})), second, {}));
                ASSERT_TRUE(
                    test::near_rgba(out.at(x, y), {float(e[0]), float(e[1]), float(e[2]), 1}, 2.5 / 255))
                    << (recycled ? "recycled" : "own") << " targets at " << x << "," << y;
            }

        // Only inactive entries: the input passes through.
        for (stack_entry& entry : stack.get_entries())
            entry.active = false;
        render(w, h,
               [&]
               {
                   stack.run(w, h);
                   out = test::read_texture(stack.get_result());
               });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const color::rgb e = stored(colour(x, y));
                ASSERT_TRUE(
                    test::near_rgba(out.at(x, y), {float(e[0]), float(e[1]), float(e[2]), 1}, 0.6 / 255))
                    << x << "," << y;
            }
        stack.deactivate();
    }
}

} // namespace
} // namespace krel::media::fx
