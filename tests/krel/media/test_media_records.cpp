// The media records' defaults and the codec to extension rule.
#include "krel/media/conversion_params.h"
#include "krel/media/media_system_preferences.h"

#include <gtest/gtest.h>

namespace krel::media
{
namespace
{

TEST(conversion_params, a_fresh_record_holds_the_defaults)
{
    const conversion_params p;
    const video_encoding_params& v = p.video_encoding;
    EXPECT_EQ(v.codec, 2);
    EXPECT_EQ(v.max_mega_pixels, 20.0);
    EXPECT_EQ(v.preview_max_mega_pixels, 0.1);
    EXPECT_TRUE(v.gpu_conversion);
    EXPECT_EQ(v.max_performance, 1.0);
    EXPECT_FALSE(v.hdr_conversion);
    EXPECT_FALSE(v.ignore_alpha);
    EXPECT_EQ(v.resize_quality, 2);
    EXPECT_EQ(v.split_id, -1);
    const math::vector2d unit_square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v.split_bb.get_vertex(i), unit_square[i]) << i;
    EXPECT_EQ(v.default_frame_rate, -1);
    EXPECT_EQ(v.vci_pixel_format, 16);
    EXPECT_EQ(v.h264_codec, 1);
    EXPECT_EQ(v.h264_key_frame_interval, 1);
    EXPECT_EQ(v.h264_quality, 0.8);
    EXPECT_EQ(v.h264_alpha_resolution, 2);
    EXPECT_EQ(v.vc4_mipmap_levels, 3);
    EXPECT_EQ(v.vc4_block_size, 128);
    EXPECT_EQ(v.vc4_pixel_format, 0);
    EXPECT_EQ(v.mp4_mbps, 8000000);
    EXPECT_EQ(v.mp4_quality, 80);
    EXPECT_EQ(v.mp4_gop, 1);
    EXPECT_FALSE(p.video_decoding.decode_sw);
    EXPECT_EQ(p.audio_encoding.codec, 1);
    EXPECT_TRUE(p.audio_encoding.is_audio_track_converted);
    EXPECT_EQ(p.lb_frame_idx, 0);
    EXPECT_EQ(p.ub_frame_idx, -1);
}

TEST(conversion_params, output_extensions_by_codec)
{
    struct row
    {
        int32_t codec;
        std::string_view extension;
    };
    for (const row& r :
         {row{1, ".vci"}, row{2, ".vci"}, row{3, ".vci"}, row{6, ".aci"}, row{7, ".mov"}, row{8, ".vc4"},
          row{10, ".mp4"}, row{0, ""}, row{4, ""}, row{5, ""}, row{9, ""}, row{11, ""}, row{-1, ""}})
        EXPECT_EQ(conversion_output_extension(r.codec), r.extension) << r.codec;
}

TEST(media_system_preferences, a_fresh_record_holds_the_defaults)
{
    const media_system_preferences p;
    EXPECT_EQ(p.import_base_directory, 4294967295u);
    EXPECT_TRUE(p.prefered_import_directory.empty());
    EXPECT_EQ(p.tmp_directory, 4294967295u);
    EXPECT_TRUE(p.ip_addr_ex.empty());
    EXPECT_EQ(p.preferred_pattern, "_v");
    EXPECT_TRUE(p.image_sequence_enabled);
    EXPECT_FALSE(p.preferred_media);
    EXPECT_FALSE(p.prefer_latest_media);
    EXPECT_TRUE(p.auto_load_3d_models);
    EXPECT_TRUE(p.auto_convert);
    EXPECT_FALSE(p.auto_delete);
    EXPECT_FALSE(p.mp4_pre_convert);
    EXPECT_FALSE(p.force_legacy_conversion);
    EXPECT_EQ(p.watch_folder.conflict_preference, 0);
    EXPECT_EQ(p.watch_folder.watch_frequency, 5);
    EXPECT_TRUE(p.watch_folder.watch_pause);
    EXPECT_EQ(p.watch_folder.watch_directory, "");
    EXPECT_EQ(p.watch_folder.selected_playlist, -1);
    EXPECT_EQ(p.conversion_parameters.video_encoding.codec, conversion_params().video_encoding.codec);
    EXPECT_EQ(p.conversion_parameters.ub_frame_idx, -1);
    EXPECT_EQ(p.split_obj_id, -1);
}

} // namespace
} // namespace krel::media
