// The show's DMX control types: module ids, the catalogue of clip parameters
// and time controls, channel counts, and a second registration.
#include "krel/io/dmx/dmx_manager.h"
#include "krel/show/clip_parameter_table.h"
#include "krel/show/show_dmx_control_types.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

class show_dmx_control_types_test : public test::log_capture
{
};

TEST_F(show_dmx_control_types_test, media_and_timeline_modules_hold_their_control_types)
{
    const dmx_module_ids ids = register_show_dmx_control_types();
    auto& manager = *io::dmx::dmx_manager::instance();
    EXPECT_EQ(ids.media, io::dmx::module_id_of("Media"));
    EXPECT_EQ(manager.get_module_name(ids.media), "Media");
    EXPECT_EQ(manager.get_module_name(ids.timeline), "Timeline");
    // The one-at-a-time hash of "a" (a known value of that hash).
    EXPECT_EQ(uint32_t(io::dmx::module_id_of("a")), 0xca2e9442u);

    const auto media = manager.get_control_types(ids.media);
    ASSERT_FALSE(media.empty());
    EXPECT_EQ(media.front().category, "Selection");
    EXPECT_EQ(media.back().name, "VP Index");
    EXPECT_EQ(media.back().index, 175);
    EXPECT_EQ(media.back().format.maximum, 255.0);
    const auto find = [&](int32_t index) -> const io::dmx::control_type*
    {
        for (const auto& t : media)
            if (t.index == index)
                return &t;
        return nullptr;
    };
    for (auto [id, channels] : {std::pair{141, 1}, {140, 2}, {4, 1}, {0, 2}})
    {
        const clip_parameter_descriptor* p = clip_parameter_table::find(id);
        if (!p)
        {
            EXPECT_EQ(find(id), nullptr) << "missing parameters are skipped";
            continue;
        }
        const auto* t = find(id);
        ASSERT_NE(t, nullptr) << id;
        EXPECT_EQ(t->format.channel_count, channels) << id;
        EXPECT_EQ(t->name, p->name);
        EXPECT_EQ(t->format.minimum, p->minimum);
        EXPECT_EQ(t->format.maximum, p->maximum);
        EXPECT_EQ(t->format.default_value, p->default_value);
    }
    EXPECT_EQ(find(141)->category, "Cropping");

    const auto timeline = manager.get_control_types(ids.timeline);
    ASSERT_EQ(timeline.size(), 6u);
    EXPECT_EQ(timeline[0].name, "time strobe");
    EXPECT_EQ(timeline[0].format.minimum, -5.0);
    EXPECT_EQ(timeline[0].format.channel_count, 2);
    EXPECT_EQ(timeline[5].name, "marker sub id");
    EXPECT_EQ(timeline[5].index, 4);
    EXPECT_EQ(timeline[5].format.maximum, 65535.0);

    // A second show root adds nothing; a duplicate index is refused.
    register_show_dmx_control_types();
    EXPECT_EQ(manager.get_control_types(ids.media).size(), media.size());
    EXPECT_FALSE(manager.add_control_type({"other", {}, ids.timeline, 0, "Time Control"}));
    EXPECT_TRUE(logged("it == control_type_collection_.end()"));
    EXPECT_EQ(manager.get_control_types(ids.timeline)[0].name, "time strobe");
}

} // namespace
} // namespace krel::show
