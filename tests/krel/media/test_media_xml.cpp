// The media module's XML: the conversion parameters, the preferences, the
// view state, the media item and the playlist elements, byte for byte on
// write and tolerant on read.
#include "krel/media/conversion_params.h"
#include "krel/media/media_item.h"
#include "krel/media/media_library.h"
#include "krel/media/media_system_preferences.h"
#include "krel/media/media_view.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::media
{
namespace
{

using media_xml_test = test::log_capture;

std::string written(const conversion_params& p)
{
    std::ostringstream os;
    p.write(os);
    return os.str();
}

std::string element(const std::string& tag, const std::string& value)
{
    return "<" + tag + ">\n" + value + "\n</" + tag + ">\n";
}

TEST_F(media_xml_test, default_conversion_parameters_are_written_byte_for_byte)
{
    std::string vep = "<video_encoding_params>\n";
    for (const auto& [tag, value] :
         std::vector<std::pair<std::string, std::string>>{{"codec", "2"},
                                                          {"max_mega_pixels", "20"},
                                                          {"preview_max_mega_pixels", "0.1"},
                                                          {"gpu_conversion", "1"},
                                                          {"max_performance", "1"},
                                                          {"hdr_conversion", "0"},
                                                          {"ignore_alpha", "0"},
                                                          {"resize_quality", "2"},
                                                          {"split_id", "-1"},
                                                          {"split_bb", "4 0 0 0 1 1 1 1 0 \n"},
                                                          {"default_frame_rate", "-1"},
                                                          {"vci_pixel_format", "16"},
                                                          {"h264_codec", "1"},
                                                          {"h264_key_frame_interval", "1"},
                                                          {"h264_quality", "0.8"},
                                                          {"h264_alpha_resolution", "2"},
                                                          {"vc4_mipmap_levels", "3"},
                                                          {"vc4_block_size", "128"},
                                                          {"vc4_pixel_format", "0"},
                                                          {"mp4_gop", "1"},
                                                          {"mp4_quality", "80"},
                                                          {"mp4_mbps", "8000000"}})
        vep += element(tag, value);
    vep += "</video_encoding_params>\n";
    const std::string expected = "<conversion_params>\n" + element("lb_frame_idx", "0") +
                                 element("ub_frame_idx", "-1") + "<vep>\n" + vep +
                                 "\n</vep>\n<vdp>\n<video_decoding_params>\n" + element("decode_sw", "0") +
                                 "</video_decoding_params>\n\n</vdp>\n<aep>\n<audio_encoding_params>\n" +
                                 element("codec", "1") + element("is_audio_track_converted", "1") +
                                 "</audio_encoding_params>\n\n</aep>\n\n</conversion_params>\n";
    EXPECT_EQ(written(conversion_params()), expected);
}

TEST_F(media_xml_test, conversion_parameters_read_back_over_other_values)
{
    conversion_params other;
    other.video_encoding.codec = 8;
    other.video_encoding.max_mega_pixels = 3.5;
    other.video_encoding.split_bb.set_vertex(2, {0.25, 0.75});
    other.video_encoding.default_frame_rate = 29970;
    other.video_decoding.decode_sw = true;
    other.audio_encoding.codec = 6;
    other.audio_encoding.is_audio_track_converted = false;
    other.lb_frame_idx = 10;
    other.ub_frame_idx = 20;
    std::istringstream in(written(conversion_params()));
    other.read(in);
    EXPECT_EQ(written(other), written(conversion_params()));
    EXPECT_TRUE(messages_at(2).empty());

    // And the other way: every changed value survives.
    conversion_params changed;
    changed.video_encoding.h264_quality = 0.55;
    changed.video_encoding.split_bb.set_vertex(1, {0.5, 0.125});
    changed.video_encoding.default_frame_rate = 59940;
    changed.video_encoding.mp4_mbps = 12345678;
    std::istringstream again(written(changed));
    conversion_params read;
    read.read(again);
    EXPECT_EQ(written(read), written(changed));
}

TEST_F(media_xml_test, conversion_parameters_accept_older_tags_and_skip_strangers)
{
    std::istringstream in(
        "<conversion_params>\n<vcp>\n<video_conversion_params>\n<codec>\n8\n</codec>\n"
        "<unknown_tag>\n5\n</unknown_tag>\n</video_conversion_params>\n</vcp>\n"
        "<acp>\n<audio_conversion_params>\n<codec>\n6\n</codec>\n</audio_conversion_params>\n"
        "</acp>\n</conversion_params>\nNEXT");
    conversion_params p;
    p.ub_frame_idx = 99;
    p.read(in);
    EXPECT_EQ(p.video_encoding.codec, 8);
    EXPECT_EQ(p.audio_encoding.codec, 6);
    EXPECT_EQ(p.ub_frame_idx, 99) << "missing elements keep their values";
    EXPECT_TRUE(messages_at(2).empty());
    std::string next;
    in >> next;
    EXPECT_EQ(next, "NEXT");
}

TEST_F(media_xml_test, a_split_quad_of_three_is_reported_twice_and_reading_goes_on)
{
    std::istringstream in(
        "<conversion_params>\n<vep>\n<video_encoding_params>\n"
        "<split_bb>\n3 0 0 1 1 2 2 \n\n</split_bb>\n<resize_quality>\n7\n</resize_quality>\n"
        "</video_encoding_params>\n</vep>\n</conversion_params>\n");
    conversion_params p;
    p.read(in);
    EXPECT_TRUE(logged("size == 4"));
    EXPECT_TRUE(logged("get_close_tag( tag) == closing_tag"));
    EXPECT_EQ(p.video_encoding.split_bb.get_vertex(2), math::vector2d(1, 1)) << "unchanged";
    EXPECT_EQ(p.video_encoding.resize_quality, 7);
}

TEST_F(media_xml_test, conversion_parameter_edges)
{
    conversion_params p;
    p.video_encoding.split_bb.set_vertex(0, {INFINITY, std::nan("")});
    EXPECT_NE(written(p).find("<split_bb>\n4 0 0 0 1 1 1 1 0 \n\n</split_bb>"), std::string::npos);

    // Wrong closing tags after the groups: the audio and decoding messages
    // have no space after the colon, the video encoding one has.
    std::istringstream in("<conversion_params>\n<vep>\n<video_encoding_params>\n</video_encoding_params>\n"
                          "</x1>\n<aep>\n<audio_encoding_params>\n</audio_encoding_params>\n</x2>\n"
                          "</conversion_params>\n");
    p.read(in);
    EXPECT_TRUE(logged("Incorrect closing tag : </x1>"));
    EXPECT_TRUE(logged("Incorrect closing tag :</x2>"));

    std::istringstream other("<something>\n1\n</something>\n");
    p.read(other);
    EXPECT_EQ(other.tellg(), 0) << "another element leaves the stream where it was";
}

// ---------------------------------------------------------------- preferences

std::string written(const media_system_preferences& p)
{
    std::ostringstream os;
    p.write(os);
    return os.str();
}

TEST_F(media_xml_test, default_preferences_are_written_as_expected)
{
    const std::string text = written(media_system_preferences());
    EXPECT_EQ(text.rfind("<media_system_preferences>\n<import_base_directory>\n4294967295\n"
                         "</import_base_directory>\n<tmp_directory>\n4294967295\n</tmp_directory>\n",
                         0),
              0u);
    EXPECT_NE(
        text.find("<split_obj_id>\n-1\n</split_obj_id>\n<conversion_parameters>\n<conversion_params>\n"),
        std::string::npos);
    EXPECT_NE(text.find("\n</conversion_params>\n\n</conversion_parameters>\n"
                        "<watch_folder_parameters>\n<watch_folder_parameters>\n<conflict_preference>\n0\n"
                        "</conflict_preference>\n<watch_frequency>\n5\n</watch_frequency>\n<watch_pause>\n1\n"
                        "</watch_pause>\n<watch_directory>\n\n</watch_directory>\n<selected_playlist>\n-1\n"
                        "</selected_playlist>\n</watch_folder_parameters>\n\n</watch_folder_parameters>\n"
                        "<preferred_pattern>\n_v\n</preferred_pattern>\n</media_system_preferences>\n"),
              std::string::npos);
    EXPECT_EQ(text.find("prefered_import_directory"), std::string::npos);
    EXPECT_EQ(text.find("ip_addr_ex"), std::string::npos);
}

TEST_F(media_xml_test, preferences_round_trip_with_escapes_maps_and_addresses)
{
    media_system_preferences p;
    p.import_base_directory = 5;
    p.prefered_import_directory = {{1, 7}, {5, 9}};
    p.tmp_directory = 11;
    p.preferred_media = true;
    p.prefer_latest_media = true;
    p.auto_convert = false;
    p.split_obj_id = 42;
    p.preferred_pattern = "-ver";
    p.ip_addr_ex = {"10.0.0.1", "10.0.0.2 backup"};
    p.watch_folder.watch_directory = "/in<&\nbox";
    p.watch_folder.watch_pause = false;
    p.watch_folder.watch_frequency = 17;
    p.watch_folder.conflict_preference = 2;
    p.watch_folder.selected_playlist = 10003;
    p.conversion_parameters.video_encoding.codec = 10;
    const std::string text = written(p);
    EXPECT_NE(text.find("<watch_directory>\n/in&lt;&amp;&#xA;box\n</watch_directory>"), std::string::npos);
    EXPECT_NE(text.find("<ip_addr_ex>\n2\n10.0.0.1\n10.0.0.2 backup\n</ip_addr_ex>\n"), std::string::npos);
    EXPECT_NE(text.find("<prefered_import_directory>\n1 7\n</prefered_import_directory>"), std::string::npos);

    media_system_preferences read;
    read.prefered_import_directory = {{3, 3}};
    read.ip_addr_ex = {"old"};
    std::istringstream in(text);
    read.read(in);
    EXPECT_EQ(written(read), text);
    EXPECT_EQ(read.watch_folder.watch_directory, "/in<&\nbox");
    EXPECT_EQ(read.ip_addr_ex, p.ip_addr_ex);
    EXPECT_EQ(read.prefered_import_directory, p.prefered_import_directory);
    EXPECT_TRUE(messages_at(2).empty());
}

TEST_F(media_xml_test, preferences_read_older_tags_and_later_entries_win)
{
    const auto read = [](const std::string& body)
    {
        media_system_preferences p;
        std::istringstream in("<media_system_preferences>\n" + body + "</media_system_preferences>\n");
        p.read(in);
        return p;
    };
    EXPECT_TRUE(read(element("no_auto_load_3d_models", "0")).auto_load_3d_models);
    EXPECT_FALSE(read(element("no_auto_load_3d_models", "1")).auto_load_3d_models);
    EXPECT_FALSE(read(element("auto_load_3d_models", "1") + element("no_auto_load_3d_models", "3"))
                     .auto_load_3d_models);
    EXPECT_TRUE(read(element("mp4_pre_convert", "1")).mp4_pre_convert);
    EXPECT_EQ(read(element("monitored_directory", "9")).import_base_directory, no_directory_id);
    const media_system_preferences twice =
        read(element("prefered_import_directory", "2 7") + element("prefered_import_directory", "2 8"));
    EXPECT_EQ(twice.prefered_import_directory, (std::map<int32_t, uint32_t>{{2, 8}}));
    EXPECT_EQ(read(element("preferred_pattern", "my pattern")).preferred_pattern, "my pattern");
}

TEST_F(media_xml_test, an_address_list_shorter_than_its_count_does_not_wait_for_more)
{
    media_system_preferences p;
    std::istringstream in("<media_system_preferences>\n<ip_addr_ex>\n1000000\n1.2.3.4\n</ip_addr_ex>\n"
                          "<split_obj_id>\n3\n</split_obj_id>\n</media_system_preferences>\n");
    p.read(in);
    EXPECT_EQ(p.ip_addr_ex, std::vector<std::string>{"1.2.3.4"});
    EXPECT_EQ(p.split_obj_id, 3);
    std::istringstream cut("<media_system_preferences>\n<ip_addr_ex>\n5\n1.2.3.4\n");
    p.read(cut);
    EXPECT_EQ(p.ip_addr_ex, std::vector<std::string>{"1.2.3.4"});
}

TEST_F(media_xml_test, one_level_watch_parameters_are_not_read)
{
    media_system_preferences p;
    std::istringstream in("<media_system_preferences>\n<watch_folder_parameters>\n<watch_frequency>\n9\n"
                          "</watch_frequency>\n</watch_folder_parameters>\n</media_system_preferences>\n");
    p.read(in);
    EXPECT_EQ(p.watch_folder.watch_frequency, 5);
    EXPECT_TRUE(logged("get_close_tag( wfp_tag )"));
}

// ------------------------------------------------------------------ the view

TEST_F(media_xml_test, view_preferences_round_trip_and_keep_the_playlist_order)
{
    media_view_preferences p;
    p.width = 640;
    p.height = 480;
    p.regroup_medias_by_base_name = true;
    p.view_mode = 2;
    p.sorting_property = 5;
    p.ascending = false;
    p.user_playlists_prefered_order = {10002, 10000};
    std::ostringstream os;
    p.write(os);
    EXPECT_NE(os.str().find("<size>\n640 480\n</size>\n"), std::string::npos);
    media_view_preferences read;
    read.user_playlists_prefered_order = {1, 2, 3};
    std::istringstream in(os.str());
    read.read(in);
    std::ostringstream again;
    read.write(again);
    EXPECT_EQ(again.str(), os.str());
    EXPECT_EQ(read.user_playlists_prefered_order, (std::vector<int32_t>{10002, 10000}));
}

TEST_F(media_xml_test, the_view_reads_its_sub_view_elements_in_order_and_flags_them)
{
    media_view view;
    view.get_view_preferences().view_mode = 3;
    std::ostringstream os;
    view.write(os);
    EXPECT_NE(os.str().find("<sub_views>\n<media_view_detail>\n</media_view_detail>\n<media_view_playlist>\n"
                            "</media_view_playlist>\n<media_view_thumbnail>\n</media_view_thumbnail>\n\n"
                            "</sub_views>\n\n</media_view>\n"),
              std::string::npos);
    media_view read;
    std::istringstream in(os.str());
    read.read(in);
    EXPECT_EQ(read.get_view_preferences().view_mode, 3);
    for (const auto& sub_view : read.get_sub_views())
        EXPECT_TRUE(sub_view->needs_refresh);
    EXPECT_TRUE(messages_at(2).empty());
}

// ------------------------------------------------------ media and playlists

TEST_F(media_xml_test, a_media_item_round_trips_and_multi_line_values_stay_whole)
{
    media m;
    m.set_property<std::string>(media::name, "Clip.mov");
    m.set_property(media::duration, timing::time(2.5e6));
    m.set_property(media::resolution, math::vector<2, int>(1920, 1080));
    std::ostringstream os;
    m.write(os);
    media read;
    std::istringstream in(os.str());
    read.read(in);
    std::ostringstream again;
    read.write(again);
    EXPECT_EQ(again.str(), os.str());
    EXPECT_EQ(read.get_property(media::duration)->to_string(), m.get_property(media::duration)->to_string());

    std::ostringstream empty;
    media().write(empty);
    EXPECT_EQ(empty.str(), "<media>\n\n</media>\n");
}

TEST_F(media_xml_test, playlist_names_of_two_lines_and_empty_media_lines)
{
    media_playlist p;
    p.id = 10005;
    p.name = "Two\nlines";
    p.creation_time = 1234;
    p.media_names = {"a.vci", "b.png"};
    std::ostringstream os;
    p.write(os);
    EXPECT_EQ(os.str(),
              "<media_playlist>\n<playlist_id>\n10005\n</playlist_id>\n<playlist_name>\nTwo\nlines\n"
              "</playlist_name>\n<playlist_creation_time>\n1234\n</playlist_creation_time>\n"
              "<media_name>\na.vci\n</media_name>\n<media_name>\nb.png\n</media_name>\n\n"
              "</media_playlist>\n");
    media_playlist read;
    std::istringstream in(os.str() + "");
    read.read(in);
    EXPECT_EQ(read.name, "Two\nlines");
    EXPECT_EQ(read.media_names, p.media_names);
    EXPECT_EQ(read.creation_time, 1234);

    media_playlist skip;
    std::istringstream empty_name("<media_playlist>\n<media_name>\n</media_name>\n</media_playlist>\n");
    skip.read(empty_name);
    EXPECT_TRUE(skip.media_names.empty());
}

} // namespace
} // namespace krel::media
