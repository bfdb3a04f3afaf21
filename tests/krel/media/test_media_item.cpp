// The media item: properties by id, display texts, deep copies, ordering by
// a property and the media kind.
#include "krel/media/media_item.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::media
{
namespace
{

class media_item_test : public test::log_capture
{
};

TEST_F(media_item_test, properties_by_id_and_their_display_texts)
{
    media item;
    item.set_property(media::size, uint64_t(1000));
    item.create_property(media::size);
    EXPECT_EQ(item.get_size(), 0u) << "create_property replaces with a default";
    item.create_property(21);
    EXPECT_FALSE(item.has_property(21));
    EXPECT_EQ(item.get_info_string(media::codec), "-");

    for (auto [bytes, text] : {std::pair<uint64_t, const char*>{512, "0.5 KB"},
                               {1048576, "1024.0 KB"},
                               {1048577, "1.0 MB"},
                               {uint64_t(1) << 60, "1048576.0 TB"}})
    {
        item.set_property(media::size, bytes);
        EXPECT_EQ(item.get_info_string(media::size), text) << bytes;
    }
    for (auto [code, text] : {std::pair{4, "Unknown"}, {6, "Uncompressed"}, {2, "H264"}, {11, "Cineform"}})
    {
        item.set_property(media::codec, video_codec(code));
        EXPECT_EQ(item.get_info_string(media::codec), text);
    }
    item.set_property(media::resolution, math::vector<2, int>(1920, 1080));
    EXPECT_EQ(item.get_info_string(media::resolution), "1920x1080");
    item.set_property(media::net, true);
    EXPECT_EQ(item.get_info_string(media::net), "1");
    item.set_property(media::fps, 25.0);
    item.set_property(media::duration, timing::time(2'000'000.0));
    EXPECT_EQ(item.get_info_string(media::duration), "00:00:02:00");

    item.set_property(media::name, std::string("shot_.png"));
    system::sequence_info sequence("/media", "shot_", ".png", 250, 1, 4);
    ASSERT_TRUE(sequence.is_valid());
    item.set_property(media::file_sequence, sequence);
    EXPECT_EQ(item.get_info_string(media::name), "shot_.png [0001-0250] - PNG");

    // A wrong type under an id: the default, logged once.
    item.set_property(media::net, 3.0);
    EXPECT_TRUE(item.get_net_flag());
    EXPECT_TRUE(logged("Media Property: Invalid type"));
}

TEST_F(media_item_test, copies_order_and_media_kind)
{
    media original;
    original.set_property(media::name, std::string("clip.mov"));
    media copy(original);
    copy.set_property(media::name, std::string("other.mov"));
    EXPECT_EQ(original.get_name(), "clip.mov");

    media without;
    EXPECT_FALSE(without.less_by_property(media(), media::size));
    EXPECT_TRUE(without.less_by_property(original, media::name));
    EXPECT_FALSE(original.less_by_property(without, media::name));
    EXPECT_TRUE(original.less_by_property(copy, media::name));

    media mov;
    mov.set_property(media::name, std::string("a.mov"));
    mov.set_property(media::audio, 2u);
    EXPECT_EQ(mov.get_media_kind(), 3);
    mov.set_property(media::video, 1u);
    EXPECT_EQ(mov.get_media_kind(), 2);
    timing::time one_frame;
    one_frame.set_frame_rate(30000);
    one_frame.set_frame(1);
    mov.set_property(media::duration, one_frame);
    EXPECT_EQ(mov.get_media_kind(), 1);
    media png;
    png.set_property(media::name, std::string("clip.PNG"));
    EXPECT_EQ(png.get_media_kind(), 1);
}

} // namespace
} // namespace krel::media
