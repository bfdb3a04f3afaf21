// The records of the system's own video containers: what the getters take
// from the H.264 information, sharing between copies, and the writer state's
// close with a real data file.
#include "krel/video/vci_info.h"
#include "krel/video/vci_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace krel::video
{
namespace
{

class vci_info_test : public krel::test::log_capture
{
};

TEST_F(vci_info_test, a_new_record_holds_the_defaults)
{
    const vci_info info;
    EXPECT_EQ(info.vci_version, 131072);
    EXPECT_EQ(info.get_type(), vci_type_uncompressed);
    EXPECT_EQ(info.get_frame_rate(), 0.0);
    EXPECT_EQ(info.get_h264_info(), nullptr);
    EXPECT_EQ(info.get_split_parameters(), nullptr);
    EXPECT_EQ(info.primaries, color_correction::color_primaries({0.64f, 0.33f}, {0.30f, 0.60f},
                                                                {0.15f, 0.06f}, {0.3127f, 0.3290f}))
        << "Rec-709";
}

TEST_F(vci_info_test, the_h264_information_wins_over_the_stored_size_and_count)
{
    vci_info info;
    info.video_width = 1920;
    info.video_height = 1088;
    info.frame_count = 12;
    info.original_video_width = 3840;
    info.original_video_height = 2160;
    info.vcd_count = 3;
    EXPECT_EQ(info.get_width(), 1920);
    EXPECT_EQ(info.get_height(), 1088);
    EXPECT_EQ(info.get_frame_count(), 12);

    auto h264 = std::make_shared<vci_h264_info>();
    h264->format.coded_width = 1920;
    h264->format.coded_height = 1088;
    h264->format.display_left = 8;
    h264->format.display_top = 4;
    h264->format.display_right = 1928;
    h264->format.display_bottom = 1084;
    h264->frame_positions = {0, 5000, 9000};
    info.vci_type = vci_type_h264_alpha;
    info.set_h264_info(h264);
    EXPECT_EQ(info.get_width(), 1920);
    EXPECT_EQ(info.get_height(), 1080);
    EXPECT_EQ(info.get_frame_count(), 3);
    EXPECT_TRUE(info.has_alpha());
    // The other getters keep the stored values.
    EXPECT_EQ(info.get_original_width(), 3840);
    EXPECT_EQ(info.get_original_height(), 2160);
    EXPECT_EQ(info.get_vcd_count(), 3);

    // An empty position list counts as no frames, not as the stored count.
    h264->frame_positions.clear();
    EXPECT_EQ(info.get_frame_count(), 0);

    // Copies share the sub-records.
    vci_info copy = info;
    copy.get_h264_info()->frame_positions.push_back(42);
    EXPECT_EQ(info.get_frame_count(), 1);
    auto split = std::make_shared<vci_split_parameters>();
    copy.set_split_parameters(split);
    EXPECT_EQ(info.get_split_parameters(), nullptr);
}

class vci_writer_test : public krel::test::log_capture
{
  protected:
    krel::test::temp_directory folder_;
};

TEST_F(vci_writer_test, closing_an_unopened_writer_only_resets_it)
{
    vci_writer writer;
    int written_infos = 0;
    writer.write_info_file = [&](const std::string&, const vci_info&) { ++written_infos; };
    writer.width = 640;
    writer.frames_written = 9;
    writer.frame_positions = {1, 2, 3};
    writer.frame_rate = 50.0;
    writer.frame_index = 4;
    writer.info_path = folder_.file("clip.vci");
    writer.close_and_reset();
    EXPECT_EQ(written_infos, 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.file("clip.vci")));
    EXPECT_EQ(writer.width, 0);
    EXPECT_EQ(writer.frames_written, 0);
    EXPECT_TRUE(writer.frame_positions.empty());
    EXPECT_EQ(writer.frame_rate, 29.97);
    EXPECT_EQ(writer.frame_index, -1);
    EXPECT_EQ(writer.video_format, -1);
    EXPECT_EQ(writer.data_file_size, 52'428'800u);
    EXPECT_TRUE(writer.info_path.empty());
}

TEST_F(vci_writer_test, closing_cuts_the_data_file_to_what_was_written_and_hands_out_the_information)
{
    const std::string data_path = folder_.file("clip0.vcd");
    vci_info written;
    std::string written_path;
    {
        vci_writer writer;
        writer.write_info_file = [&](const std::string& path, const vci_info& info)
        {
            written_path = path;
            written = info;
        };
        ASSERT_TRUE(writer.data_stream.open(data_path, system::open_mode_write));
        writer.open = true;
        // Room for a whole data file is taken at the start.
        writer.data_stream.set_file_size(1 << 20);
        const std::vector<uint8_t> frame(10'000, 7);
        writer.data_stream.write(frame.data(), frame.size());
        writer.data_stream.write(frame.data(), 345);
        writer.info_path = folder_.file("clip.vci");
        writer.file_path = folder_.path();
        writer.base_name = "clip";
        writer.video_format = 5;
        writer.width = 320;
        writer.height = 180;
        writer.frames_written = 7;
        writer.frames_per_data_file = 3;
        writer.largest_frame_count = 9;
        writer.frame_rate = 25.0;
        writer.close_and_reset();
        EXPECT_FALSE(writer.open);
        EXPECT_FALSE(writer.data_stream.is_open());
    }
    EXPECT_EQ(std::filesystem::file_size(data_path), 10'345u);
    EXPECT_EQ(written_path, folder_.file("clip.vci"));
    EXPECT_EQ(written.get_type(), vci_type_uncompressed);
    EXPECT_EQ(written.vcd_count, 3) << "7 frames in files of 3";
    EXPECT_EQ(written.frame_count, 9) << "the larger frame counter";
    EXPECT_EQ(written.video_max_block_length, 3);
    EXPECT_EQ(written.get_width(), 320);
    EXPECT_EQ(written.video_format, 5);
    EXPECT_EQ(written.base_name, "clip");
    EXPECT_EQ(written.get_frame_rate(), 25.0);

    // Without a block size the container has one data file.
    vci_writer unsplit;
    unsplit.frames_written = 4;
    EXPECT_EQ(unsplit.make_info().vcd_count, 1);
}

// The information file: its two forms, raw H.264 sections kept byte for
// byte, and the writer of finished containers.
class vci_file_test : public krel::test::log_capture
{
  protected:
    static vci_info read_text(const std::string& text)
    {
        std::istringstream in(text, std::ios::binary);
        vci_info info;
        read_vci_info(info, in);
        return info;
    }
    static std::string written(const vci_info& info)
    {
        std::ostringstream out(std::ios::binary);
        write_vci_info(info, out);
        return out.str();
    }
    static std::string raw(const void* data, size_t size)
    {
        return std::string(static_cast<const char*>(data), size);
    }
    static vci_info h264_record()
    {
        vci_info info;
        info.vci_type = vci_type_h264;
        info.vcd_count = 1;
        info.original_video_width = 640;
        info.original_video_height = 360;
        info.frame_rate = 23.976023976;
        auto h264 = std::make_shared<vci_h264_info>();
        h264->format.codec = 4;
        h264->format.coded_width = 640;
        h264->format.coded_height = 368;
        h264->format.display_right = 640;
        h264->format.display_bottom = 360;
        h264->format.seqhdr_data_length = 0x0a0d0a0d; // line breaks inside the raw bytes
        h264->frame_positions = {0, 0x0a3c2f0a, 0x200000000ull, 0x0d0a0d0a0d0a0d0aull};
        info.set_h264_info(h264);
        info.primaries = color_correction::get_color_primaries(color_correction::primaries::rec_2020);
        info.sequence_start = 86400;
        return info;
    }
};

TEST_F(vci_file_test, an_h264_file_is_written_byte_for_byte_and_reads_back_whole)
{
    const vci_info info = h264_record();
    const auto& h264 = *info.get_h264_info();
    const std::string expected =
        "<vci_info>\n<vci_type>\nh264\n</vci_type>\n<vci_version>\n131072\n</vci_version>\n"
        "<color_info>\n<primaries>\nRec-2020\n</primaries>\n</color_info>\n"
        "<sequence_start>\n86400\n</sequence_start>\n<vcd_count>\n1\n</vcd_count>\n"
        "<original_video_width>\n640\n</original_video_width>\n<original_video_height>\n360\n"
        "</original_video_height>\n<frame_rate>\n23.976\n</"
        "frame_rate>\n<codec_specific>\n<h264_info>\n<format>\n" +
        raw(&h264.format, 64) + "</format>\n<num_frames>\n4\n</num_frames>\n<frame_offsets>\n" +
        raw(h264.frame_positions.data(), 32) +
        "</frame_offsets>\n</h264_info>\n\n</codec_specific>\n</vci_info>\n";
    const std::string text = written(info);
    EXPECT_EQ(text, expected);

    const vci_info back = read_text(text);
    EXPECT_EQ(back.get_type(), vci_type_h264);
    ASSERT_NE(back.get_h264_info(), nullptr);
    EXPECT_EQ(std::memcmp(&back.get_h264_info()->format, &h264.format, 64), 0);
    EXPECT_EQ(back.get_h264_info()->frame_positions, h264.frame_positions);
    EXPECT_EQ(back.get_frame_count(), 4);
    EXPECT_EQ(back.get_width(), 640);
    EXPECT_EQ(back.get_height(), 360);
    EXPECT_EQ(back.frame_rate, 23.976) << "six significant digits";
    EXPECT_EQ(back.sequence_start, 86400u);
    EXPECT_EQ(color_correction::find_primaries(back.primaries), color_correction::primaries::rec_2020);
    EXPECT_EQ(written(back), text) << "written again, the same bytes";
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // The display area and the offsets decide, whatever the plain fields say.
    std::string odd = text;
    odd.insert(odd.find("<vcd_count>"),
               "<video_width>\n99\n</video_width>\n<frame_count>\n77\n</frame_count>\n");
    const vci_info overridden = read_text(odd);
    EXPECT_EQ(overridden.get_width(), 640);
    EXPECT_EQ(overridden.get_frame_count(), 4);
}

TEST_F(vci_file_test, elements_come_in_any_order_and_missing_ones_keep_their_defaults)
{
    const vci_info bare = read_text("<vci_info>\n</vci_info>\n");
    EXPECT_EQ(bare.get_type(), vci_type_uncompressed);
    EXPECT_EQ(color_correction::find_primaries(bare.primaries), color_correction::primaries::rec_601_525);
    EXPECT_EQ(color_correction::find_primaries(vci_info().primaries), color_correction::primaries::rec_709);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    EXPECT_EQ(
        read_text("<vci_info> <vci_type> h264 </vci_type> <vcd_count> 3 </vcd_count> </vci_info>").vcd_count,
        3);
    EXPECT_EQ(
        read_text("<vci_info> <vcd_count> 3 </vcd_count> <vci_type> h264 </vci_type> </vci_info>").vcd_count,
        1);

    // An uncompressed record with split parameters, file names with blanks
    // and carriage returns as white space.
    vci_info info;
    info.vcd_count = 4;
    info.video_format = 3;
    info.video_width = 1920;
    info.video_height = 1080;
    info.original_video_width = 3840;
    info.original_video_height = 2160;
    info.frame_count = 250;
    info.video_max_block_length = 100;
    info.file_path = "D:/shows/my show";
    info.base_name = "clip one";
    info.frame_rate = 50.0;
    auto split =
        std::make_shared<vci_split_parameters>(vci_split_parameters{3840, 2160, 1920, 1080, 1920, 0});
    info.set_split_parameters(split);
    std::string text = written(info);
    const vci_info back = read_text(text);
    EXPECT_EQ(written(back), text);
    EXPECT_EQ(back.file_path, "D:/shows/my show");
    EXPECT_EQ(back.base_name, "clip one");
    ASSERT_NE(back.get_split_parameters(), nullptr);
    EXPECT_EQ(back.get_split_parameters()->stream_start_x, 1920);
    EXPECT_EQ(back.get_split_parameters()->video_height, 2160);
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const vci_info windows = read_text(crlf);
    EXPECT_EQ(written(windows), text) << "a file written through a Windows text stream";

    // Sizes below 1 of the original take the derived size; a sound record.
    const vci_info sizes = read_text("<vci_info> <video_width>\n320\n</video_width>\n<video_height> 180 "
                                     "</video_height> </vci_info>");
    EXPECT_EQ(sizes.original_video_width, 320);
    EXPECT_EQ(sizes.original_video_height, 180);
    vci_info sound;
    sound.vci_type = vci_type_sound;
    sound.frame_count = 48000;
    sound.frame_rate = 24.0;
    EXPECT_EQ(written(sound),
              "<vci_info>\n<vci_type>\naci\n</vci_type>\n<vci_version>\n131072\n</vci_version>\n"
              "<color_info>\n<primaries>\nRec-709\n</primaries>\n</color_info>\n"
              "<sequence_start>\n0\n</sequence_start>\n<frame_count>\n48000\n</frame_count>\n"
              "<frame_rate>\n24\n</frame_rate>\n</vci_info>\n");
}

TEST_F(vci_file_test, colour_information_names_a_standard_or_brings_its_chromaticities)
{
    vci_info custom;
    custom.primaries =
        color_correction::color_primaries({0.7f, 0.3f}, {0.2f, 0.7f}, {0.1f, 0.05f}, {0.32f, 0.33f});
    const std::string text = written(custom);
    EXPECT_NE(text.find("<chromaticities>"), std::string::npos);
    const vci_info back = read_text(text);
    EXPECT_EQ(back.primaries, custom.primaries);
    size_t logs = 0;
    for (const auto& m : messages())
        logs += m.message.find("Custom chromaticities were found : [<chromaticities>") != std::string::npos;
    EXPECT_EQ(logs, 1u);

    const vci_info unknown =
        read_text("<vci_info> <color_info> <primaries> Rec-999 </primaries> </color_info> </vci_info>");
    EXPECT_EQ(color_correction::find_primaries(unknown.primaries), color_correction::primaries::rec_709);
    EXPECT_TRUE(logged("primaries::unknown != P"));
    EXPECT_TRUE(logged("Unknown colorspace enum : -1. Will use default instead"));

    const vci_info wrong = read_text("<vci_info> <vci_type> mpeg </vci_type> </vci_info>");
    EXPECT_EQ(wrong.get_type(), vci_type_uncompressed);
    EXPECT_TRUE(logged("Unrecognized codec type : 'mpeg'"));
}

TEST_F(vci_file_test, an_offset_count_beyond_the_file_is_cut_to_what_the_file_holds)
{
    const vci_info info = h264_record();
    std::string text = written(info);
    const size_t at = text.find("<num_frames>\n4\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "<num_frames>\n1099511627776\n");
    const vci_info back = read_text(text);
    ASSERT_NE(back.get_h264_info(), nullptr);
    // Every remaining byte of the file could at most be an offset.
    EXPECT_LT(back.get_h264_info()->frame_positions.size(), 20u);
    EXPECT_EQ(std::vector<uint64_t>(back.get_h264_info()->frame_positions.begin(),
                                    back.get_h264_info()->frame_positions.begin() + 4),
              info.get_h264_info()->frame_positions);

    // A file cut inside the offsets keeps what it holds.
    const std::string cut = written(info).substr(0, written(info).find("<frame_offsets>") + 16 + 12);
    const vci_info partial = read_text(cut);
    ASSERT_NE(partial.get_h264_info(), nullptr);
    EXPECT_EQ(partial.get_h264_info()->frame_positions[0], 0u);
    EXPECT_EQ(partial.get_h264_info()->frame_positions[1], 0x0a3c2f0au);
    EXPECT_TRUE(logged("end_token == token"));
}

TEST_F(vci_file_test, legacy_files_read_each_kind)
{
    vci_info h264 = read_text("<vci_type> h264 </vci_type>" + std::string("\n") +
                              []
                              {
                                  cuvideo_format format;
                                  format.display_right = 320;
                                  format.display_bottom = 180;
                                  std::string bytes(reinterpret_cast<const char*>(&format), 64);
                                  const uint64_t offsets[3] = {0, 5000, 12345};
                                  bytes += std::string(reinterpret_cast<const char*>(offsets), 24) + "abc";
                                  return bytes;
                              }());
    EXPECT_EQ(h264.get_type(), vci_type_h264);
    ASSERT_NE(h264.get_h264_info(), nullptr);
    EXPECT_EQ(h264.get_h264_info()->frame_positions, (std::vector<uint64_t>{0, 5000, 12345}));
    EXPECT_EQ(h264.frame_count, 3);
    EXPECT_EQ(h264.video_width, 320);
    EXPECT_EQ(h264.original_video_height, 180);

    const vci_info plain =
        read_text("<vcd_count> 2 </vcd_count>\n3 720 576 100 50 rest of the line\n"
                  "ignored one\nignored two\n1 1440 576 720 576 720 0\n<frame_rate> 25 </frame_rate>\n");
    EXPECT_EQ(plain.get_type(), vci_type_uncompressed);
    EXPECT_EQ(plain.vcd_count, 2);
    EXPECT_EQ(plain.video_format, 3);
    EXPECT_EQ(plain.get_width(), 720);
    EXPECT_EQ(plain.frame_count, 100);
    EXPECT_EQ(plain.video_max_block_length, 50);
    ASSERT_NE(plain.get_split_parameters(), nullptr);
    EXPECT_EQ(plain.get_split_parameters()->video_width, 1440);
    EXPECT_EQ(plain.get_split_parameters()->stream_start_x, 720);
    EXPECT_EQ(plain.frame_rate, 25.0);
    EXPECT_EQ(plain.original_video_width, 720);

    const vci_info sound = read_text("<vci_type> aci </vci_type> <frame_rate> 48000 </frame_rate> "
                                     "<frame_count> 96000 </frame_count>");
    EXPECT_EQ(sound.get_type(), vci_type_sound);
    EXPECT_EQ(sound.frame_count, 96000);
    EXPECT_EQ(sound.frame_rate, 48000.0);

    const vci_info odd = read_text("<vci_type> mpeg </vci_type> <vcd_count> 5 </vcd_count>");
    EXPECT_EQ(odd.get_type(), vci_type_uncompressed);
    EXPECT_EQ(odd.vcd_count, 0) << "nothing else is read";
}

TEST_F(vci_file_test, a_finished_writer_leaves_an_information_file_that_reads_back)
{
    krel::test::temp_directory folder;
    vci_writer writer;
    ASSERT_TRUE(writer.data_stream.open(folder.file("rec0.vcd"), system::open_mode_write));
    writer.open = true;
    const std::vector<uint8_t> frame(4096, 1);
    writer.data_stream.write(frame.data(), frame.size());
    writer.info_path = folder.file("rec.vci");
    writer.base_name = "rec";
    writer.video_format = 8;
    writer.width = 64;
    writer.height = 32;
    writer.frames_written = 1;
    writer.frame_rate = 60.0;
    writer.close_and_reset();
    std::ifstream in(folder.file("rec.vci"), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    vci_info info;
    read_vci_info(info, in);
    EXPECT_EQ(info.get_type(), vci_type_uncompressed);
    EXPECT_EQ(info.video_format, 8);
    EXPECT_EQ(info.get_width(), 64);
    EXPECT_EQ(info.frame_count, 1);
    EXPECT_EQ(info.frame_rate, 60.0);
    EXPECT_EQ(info.base_name, "rec");

    // A target that cannot be written is reported and leaves nothing.
    EXPECT_FALSE(write_vci_info_file(folder.file("missing/dir/x.vci"), info));
    EXPECT_TRUE(logged("vci_info : could not write the information file"));
}

} // namespace
} // namespace krel::video
