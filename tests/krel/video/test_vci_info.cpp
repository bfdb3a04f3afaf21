// The records of the system's own video containers: what the getters take
// from the H.264 information, sharing between copies, and the writer state's
// close with a real data file.
#include "krel/video/vci_info.h"
#include "krel/video/vci_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <filesystem>
#include <gtest/gtest.h>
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

} // namespace
} // namespace krel::video
