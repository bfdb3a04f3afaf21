// The decoder interface: what a decoder that implements nothing answers, and
// the pixel-format and codec tables.
#include "krel/audio/audio_buffer.h"
#include "krel/gl/texture_impl.h"
#include "krel/media/media_file_decoder.h"

#include <gtest/gtest.h>

namespace krel::media
{
namespace
{

// Answers only its kind, as every decoder must.
class bare_decoder : public media_file_decoder
{
  public:
    int32_t get_type() const override { return 7; }
};

// Counts render_current calls and reports a format.
class counting_decoder : public bare_decoder
{
  public:
    bool render_current(gl::texture_rectangle&) override
    {
        ++renders;
        return true;
    }
    int32_t get_pixel_format() const override { return format; }
    int renders = 0;
    int32_t format = pixel_format_none;
};

TEST(media_file_decoder_test, a_bare_decoder_gives_the_base_answers)
{
    bare_decoder d;
    d.open("x");
    d.play();
    d.set_speed(2.0);
    d.set_frame(5, true);
    d.seek(0.5);
    d.set_in_frame(3);
    d.set_looping(true);
    d.set_pixel_format(12);
    d.set_loop_mode(2);
    d.set_audio_gain(1.0);
    EXPECT_FALSE(d.open("x"));
    EXPECT_FALSE(d.is_open());
    EXPECT_FALSE(d.is_playing());
    EXPECT_EQ(d.get_speed(), 0.0);
    EXPECT_EQ(d.get_position(), 0.0);
    EXPECT_EQ(d.get_time(), 0.0);
    EXPECT_EQ(d.get_current_frame(true), 0);
    EXPECT_EQ(d.get_frame_fraction(), 0.0);
    EXPECT_EQ(d.get_file_frame(9, false), 0);
    EXPECT_FALSE(d.is_looping());
    EXPECT_EQ(d.get_in_frame(), 0u);
    EXPECT_EQ(d.get_out_frame(), 0u);
    EXPECT_EQ(d.get_start_frame(), 0u);
    EXPECT_FALSE(d.refresh());
    EXPECT_EQ(d.get_frame_rate(), 0.0);
    EXPECT_EQ(d.get_frame_count(), 0u);
    EXPECT_EQ(d.get_duration(), 0.0);
    EXPECT_FALSE(d.has_video());
    EXPECT_FALSE(d.has_alpha());
    EXPECT_EQ(d.get_width(), 0u);
    EXPECT_EQ(d.get_source_width(), 0u);
    EXPECT_EQ(d.get_source_height(), 0u);
    EXPECT_EQ(d.get_codec(), -1);
    EXPECT_EQ(d.get_pixel_format(), -1);
    EXPECT_EQ(d.get_loop_mode(), -1);
    EXPECT_FALSE(d.has_region());
    EXPECT_EQ(d.get_region(), media_region{});
    EXPECT_FALSE(d.is_threaded_read());
    EXPECT_EQ(d.get_mip_level(), 0);
    EXPECT_FALSE(d.has_audio());
    EXPECT_EQ(d.get_channel_count(), 0u);
    EXPECT_EQ(d.get_audio_gain(), 0.0);
    EXPECT_TRUE(d.get_input_channel_map().empty());
    EXPECT_TRUE(d.get_output_channel_map().empty());
    EXPECT_EQ(d.get_audio_latency(), 0.0);
    audio_read_progress progress;
    EXPECT_FALSE(d.read_audio("a.aci", "a.acd", progress));
    std::shared_ptr<audio::audio_buffer> overview;
    bool floats = true;
    EXPECT_FALSE(d.read_audio_overview("a", 1.0, overview, floats));
    EXPECT_FALSE(overview);
    EXPECT_FALSE(d.request_async_upload(3));

    gl::texture_rectangle texture(false);
    EXPECT_FALSE(d.render_current(texture));
    EXPECT_FALSE(d.render_frame(texture, 12, true));
    EXPECT_FALSE(d.render_position(texture, 0.5));
    EXPECT_FALSE(d.take_async_texture(texture));
    EXPECT_FALSE(texture.is_valid());

    picture_rgba8 picture(2, 2);
    int32_t format = 99;
    EXPECT_FALSE(d.get_picture(picture, format));
    EXPECT_EQ(format, -1);
    picture_rgb8 rgb;
    format = 99;
    EXPECT_FALSE(d.get_picture_rgb(rgb, format));
    EXPECT_EQ(format, -1);
    EXPECT_EQ(picture.get_width(), 2);
    EXPECT_EQ(find_primaries(d.get_primaries()), color_correction::primaries::rec_709);
}

TEST(media_file_decoder_test, frame_renders_fall_back_to_the_current_frame)
{
    counting_decoder d;
    gl::texture_rectangle texture(false);
    EXPECT_TRUE(d.render_frame(texture, 12, false));
    EXPECT_TRUE(d.render_frame(texture, 12, true));
    EXPECT_TRUE(d.render_position(texture, 0.25));
    EXPECT_EQ(d.renders, 3);
    for (int32_t format : {8, 10, 12, 13, 16, 17, 30, 31, 37, 39})
    {
        d.format = format;
        EXPECT_TRUE(d.has_alpha()) << format;
    }
    for (int32_t format : {-1, 0, 1, 9, 14, 29, 33, 38, 40, 41})
    {
        d.format = format;
        EXPECT_FALSE(d.has_alpha()) << format;
    }
    picture_rgba8 picture;
    int32_t format = 0;
    d.format = 33;
    d.get_picture(picture, format);
    EXPECT_EQ(format, 33);
}

TEST(media_file_decoder_test, format_and_codec_names)
{
    const std::pair<int32_t, const char*> formats[] = {
        {0, "Auto"},    {1, "BGR"},    {2, "YV12"},   {3, "UYVY"},   {4, "YUYV"},    {5, "YVYU"},
        {6, "YUY2"},    {7, "YVU9"},   {8, "BGRA"},   {9, "RGB"},    {10, "YA14"},   {11, "UYVYT"},
        {12, "RGBA"},   {13, "ARGB"},  {16, "YA16"},  {17, "UYVA"},  {30, "BGRA64"}, {31, "ARGB64"},
        {32, "BGR48"},  {33, "P016"},  {34, "BGR32"}, {35, "RGB32"}, {36, "V210"},   {37, "RGBA64F"},
        {38, "RGB48F"}, {39, "YA16F"}, {40, "RGB30"}, {14, "-"},     {15, "-"},      {18, "-"},
        {29, "-"},      {41, "-"},     {-1, "-"},     {-40, "-"}};
    for (const auto& [code, name] : formats)
        EXPECT_EQ(get_pixel_format_name(code), name) << code;
    const std::pair<int32_t, const char*> codecs[] = {
        {1, "Uncompressed"}, {6, "Uncompressed"},  {2, "H264"},    {3, "H264 Alpha"}, {7, "Animation"},
        {8, "VC4"},          {9, "Apple Pro-Res"}, {10, "MP4"},    {11, "Cineform"},  {0, "Unknown"},
        {4, "Unknown"},      {-1, "Unknown"},      {12, "Unknown"}};
    for (const auto& [code, name] : codecs)
        EXPECT_EQ(get_codec_name(code), name) << code;
}

} // namespace
} // namespace krel::media
