// How the display identification settings are written into the scene
// editor's display options.
#include "krel/sg/display_ident_options.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::sg
{
namespace
{

TEST(display_ident_options, values_are_written_as_keyed_elements_with_non_finite_components_as_0)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::ostringstream os;
    write_display_ident_flag(os, display_ident_option_keys[0], true);
    write_display_ident_number(os, display_ident_option_keys[3], 2.5f);
    write_display_ident_color(os, display_ident_option_keys[4], {0.25, nan, 1});
    write_display_ident_position(os, display_ident_option_keys[6], {-inf, 0.75});
    write_display_ident_integer(os, display_ident_option_keys[9], 3);
    write_display_ident_integer(os, display_ident_option_keys[11], 1);
    EXPECT_EQ(os.str(), "<display_ident_text>\n1\n</display_ident_text>\n"
                        "<gradient_fuzzyness>\n2.5\n</gradient_fuzzyness>\n"
                        "<solid_color>\n0.25 0 1\n</solid_color>\n"
                        "<gradient_src_pos>\n0 0.75\n</gradient_src_pos>\n"
                        "<output_type>\n3\n</output_type>\n"
                        "<gradient_type>\n1\n</gradient_type>\n");
    EXPECT_EQ(display_ident_output_types[3], "Color gradient");
    EXPECT_EQ(display_ident_gradient_types[1], "Circular");
}

} // namespace
} // namespace krel::sg
