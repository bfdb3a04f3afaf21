// The texture manager's debug panel in a real toolkit container: one icon
// and one label per registered texture with storage, in name order, sized
// and captioned, refreshed as textures come and go, emptied while hidden or
// folded.
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/icon.h"
#include "krel/gl/ui/kglui/label.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <memory>

namespace krel::kglui::test
{
namespace
{

class debug_panel_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
    }

    void TearDown() override
    {
        tear_down_ui();
        gl::test::gpu_fixture::TearDown();
    }
};

TEST_F(debug_panel_test, one_icon_and_one_label_per_texture_while_the_panel_is_shown)
{
    gl::tex_manager* manager = gl::tex_manager::instance();
    ASSERT_EQ(manager->get_registered_count(), 0u);
    widget* panel = add_window(5);
    panel->set_size(300, 100);

    auto wide = std::make_unique<gl::texture_rectangle>(true);
    wide->put_data(300, 150, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    auto small = std::make_unique<gl::texture_2d>(true);
    small->put_data(64, 32, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    gl::texture_rectangle unmanaged(false);
    unmanaged.put_data(8, 8, nullptr, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE, false);
    // A plain copy shares the storage and name but is not registered.
    gl::texture_2d copy(*small);

    manager->fill_debug_panel(panel);
    EXPECT_EQ(panel->get_size().y(), 600);
    EXPECT_EQ(panel->get_size().x(), 300);
    EXPECT_EQ(panel->spacing_, 18);
    EXPECT_EQ(panel->margin_, 18);
    ASSERT_EQ(panel->get_child_count(), 4);
    const bool wide_first = wide->get_id() < small->get_id();
    struct shown
    {
        const gl::texture* tex;
        int icon_width;
        int icon_height;
    };
    const shown wide_row{wide.get(), 200, 100};
    const shown small_row{small.get(), 64, 32};
    const shown rows[2] = {wide_first ? wide_row : small_row, wide_first ? small_row : wide_row};
    for (int i = 0; i < 2; ++i)
    {
        auto* picture = dynamic_cast<icon*>(panel->get_child(2 * i));
        auto* caption = dynamic_cast<label*>(panel->get_child(2 * i + 1));
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(picture->id_, -999999999);
        EXPECT_EQ(picture->texture_->get_id(), rows[i].tex->get_id());
        EXPECT_EQ(picture->get_size(), vector2i(rows[i].icon_width, rows[i].icon_height));
        EXPECT_EQ(caption->get_label(), "id: " + std::to_string(rows[i].tex->get_id()) +
                                            " size: " + std::to_string(rows[i].tex->get_width()) + "x" +
                                            std::to_string(rows[i].tex->get_height()));
        EXPECT_EQ(caption->get_size(), vector2i(200, 20));
    }

    // A texture that goes takes its pair with it.
    small.reset();
    manager->fill_debug_panel(panel);
    ASSERT_EQ(panel->get_child_count(), 2);
    EXPECT_EQ(dynamic_cast<icon*>(panel->get_child(0))->texture_->get_id(), wide->get_id());

    // Hidden or folded, the panel holds nothing.
    panel->minimised_ = true;
    manager->fill_debug_panel(panel);
    EXPECT_EQ(panel->get_child_count(), 0);
    panel->minimised_ = false;
    manager->fill_debug_panel(panel);
    EXPECT_EQ(panel->get_child_count(), 2);
    panel->set_visible(false);
    manager->fill_debug_panel(panel);
    EXPECT_EQ(panel->get_child_count(), 0);
}

} // namespace
} // namespace krel::kglui::test
