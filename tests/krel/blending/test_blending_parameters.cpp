#include "krel/blending/blending_interface.h"
#include "krel/blending/blending_parameters_data.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::blending
{
namespace
{

using blending_test = test::log_capture;

std::string text_of(const blending_parameters_data& data)
{
    std::ostringstream os;
    data.write(os);
    return os.str();
}

std::string text_of(const blending_interface& bi)
{
    std::ostringstream os;
    bi.write(os);
    return os.str();
}

TEST_F(blending_test, type_names_cover_the_nine_codes_only)
{
    EXPECT_EQ(blending_type_name(0), "original");
    EXPECT_EQ(blending_type_name(5), "q-zone v3.3 (GPU)");
    EXPECT_EQ(blending_type_name(7), "Real-Time Blending");
    EXPECT_EQ(blending_type_name(8), "Static Blending");
    for (const int code : {-1, 9, 12})
        EXPECT_EQ(blending_type_name(code), "") << code;
}

TEST_F(blending_test, parameters_are_written_in_the_fixed_layout_and_read_back)
{
    blending_parameters_data data;
    EXPECT_EQ(
        text_of(data),
        "<blending_parameters_data>\n<brightness> 0 </brightness> <contrast> 1 </contrast> "
        "<proj_gamma_new> 1</proj_gamma_new>\n<alpha_brightness> 0 </alpha_brightness> <alpha_contrast> 1 "
        "</alpha_contrast> <alpha_gamma_new> 2.2 </alpha_gamma_new> <alpha_blend_1> 1 </alpha_blend_1>  "
        "<black_level> 0 </black_level>  <alpha_offset_x> 0 </alpha_offset_x>  <alpha_offset_y> 0 "
        "</alpha_offset_y>  <black_level_gamma> 2 </black_level_gamma> </blending_parameters_data>\n");

    data.brightness = 0.25;
    data.contrast = 0.75;
    data.proj_gamma_new = 1.8; // glued to its closing tag
    data.alpha_brightness = -0.125;
    data.alpha_contrast = 1.5;
    data.alpha_gamma_new = 3.5;
    data.alpha_blend_1 = 0.5;
    data.alpha_offset_x = 0.0625;
    data.alpha_offset_y = -0.0625;
    data.black_level = 0.03125;
    data.black_level_gamma = 4;
    const std::string text = text_of(data);
    blending_parameters_data read;
    std::istringstream in(text + "after");
    read.read(in);
    EXPECT_EQ(read, data);
    EXPECT_EQ(text_of(read), text);
    std::string next;
    in >> next;
    EXPECT_EQ(next, "after");
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(blending_test, legacy_gammas_take_the_reciprocal_of_positive_values)
{
    const struct
    {
        const char* child;
        double proj_gamma_new;
        double alpha_gamma_new;
    } cases[] = {
        {"<gamma> 0.5 </gamma>", 1.0, 2.0},
        {"<alpha_gamma> 0.25 </alpha_gamma>", 1.0, 4.0},
        {"<alpha_gamma> 0.5 </gamma>", 1.0, 2.0}, // either closing tag
        {"<proj_gamma> 2 </proj_gamma>", 0.5, 2.2},
        {"<proj_gamma> 0 </proj_gamma>", 1.0, 2.2},
        {"<proj_gamma> -2 </proj_gamma>", 1.0, 2.2},
        {"<gamma> 0 </gamma>", 1.0, 2.2},
        {"<unknown> 7 </unknown> <contrast_x> 1 </contrast_x>", 1.0, 2.2},
    };
    for (const auto& c : cases)
    {
        blending_parameters_data data;
        std::istringstream in(std::string("<blending_parameters_data> ") + c.child +
                              " </blending_parameters_data>");
        data.read(in);
        EXPECT_DOUBLE_EQ(data.proj_gamma_new, c.proj_gamma_new) << c.child;
        EXPECT_DOUBLE_EQ(data.alpha_gamma_new, c.alpha_gamma_new) << c.child;
        EXPECT_EQ(data.contrast, 1.0) << c.child;
    }
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(blending_test, a_foreign_first_token_is_left_for_the_next_reader)
{
    for (const char* text : {"<bpd> 1", "<blending_options> x", "<sakd>"})
    {
        blending_parameters_data data;
        data.brightness = 9;
        std::istringstream in(text);
        data.read(in);
        EXPECT_EQ(data.brightness, 9);
        EXPECT_EQ(in.tellg(), 0) << text;
    }
    blending_interface bi;
    bi.gpu_cache[0][3].selected = 1;
    std::istringstream in("<blending_options> </blending_options>");
    bi.read(in);
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(bi.gpu_cache.size(), 1u) << "a stream without <bi> leaves the cache";
}

TEST_F(blending_test, the_interface_element_round_trips_options_and_empties_the_cache)
{
    blending_interface bi;
    EXPECT_EQ(text_of(bi),
              "<bi>\n<bo>\n<blending_options>\n<preset_mix_time> 0 </preset_mix_time>\n<mask_width> "
              "512 </mask_width>\n<mask_height> 512 </mask_height>\n <blending_blur> 0 "
              "</blending_blur>\n <blending_zone_size> 0 </blending_zone_size>\n <enable_blending> 1 "
              "</enable_blending>\n<blending_type> 7 </blending_type>\n<show_blending_debug> 0 "
              "</show_blending_debug>\n</blending_options>\n</bo>\n\n</bi>\n");
    blending_options& o = bi.get_options();
    o.enable_blending = false;
    o.show_blending_debug = true;
    o.mask_width = 1024;
    o.mask_height = 50;
    o.blending_type = 12; // any integer is kept; its name is empty
    o.preset_mix_time = 1.5;
    o.blending_blur = 2.25;
    o.blending_zone_size = 40;
    const std::string text = text_of(bi);

    blending_interface read;
    read.get_options().offered_types = {8};
    read.gpu_cache[1][2].views.resize(3);
    std::istringstream in(text);
    read.read(in);
    EXPECT_TRUE(read.gpu_cache.empty());
    EXPECT_EQ(text_of(read), text);
    EXPECT_EQ(read.get_options().blending_type, 12);
    EXPECT_EQ(read.get_options().offered_types, std::set<int32_t>{8}) << "never read";

    // A <bi> without <bo> still empties the cache.
    read.gpu_cache[0][0].selected = 0;
    std::istringstream empty("<bi> </bi>");
    read.read(empty);
    EXPECT_TRUE(read.gpu_cache.empty());
    EXPECT_EQ(read.get_options().mask_width, 1024);
    EXPECT_TRUE(messages_at(log_level_error).empty());
}

TEST_F(blending_test, wrong_closing_tags_are_reported_and_reading_goes_on)
{
    blending_options options;
    std::istringstream in(
        "<blending_options> <mask_width> 300 </mask_height> <mask_height> 200 </mask_height> "
        "<bogus> 3 </bogus> </blending_options>");
    read_blending_options(in, options);
    EXPECT_EQ(options.mask_width, 300);
    EXPECT_EQ(options.mask_height, 200);
    EXPECT_TRUE(logged("token == \"</mask_width>\""));

    blending_parameters_data data;
    std::istringstream cut("<blending_parameters_data> <contrast> 0.5 </contrast> <brightness> x");
    data.read(cut);
    EXPECT_EQ(data.contrast, 0.5);
    EXPECT_TRUE(logged("token == \"</blending_parameters_data>\""));
}

} // namespace
} // namespace krel::blending
