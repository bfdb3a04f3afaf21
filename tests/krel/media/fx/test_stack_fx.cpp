#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/stack_fx.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::media::fx
{
namespace
{

class stack_fx_test : public test::show_test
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

} // namespace
} // namespace krel::media::fx
