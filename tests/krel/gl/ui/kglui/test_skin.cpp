// The skin on a real context: the generated picture set loads whole, missing
// pictures fall back or are reported (once per key for the run, unknown types
// at most every 10 s), the pictureless types, the unscaled colour grid, and
// reloads from the keyboard.
#include "krel/gl/cg/cg_program.h"
#include "krel/gl/texture_impl.h"
#include "krel/gl/ui/kglui/skin_file_table.h"
#include "krel/system/system_info.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace krel::kglui::test
{
namespace
{

namespace fs = std::filesystem;

// The pictures the build generated, in the skin folder beside the programs.
std::string generated_skin_directory()
{
    return system::get_executable_directory() + "/../skin/";
}

class skin_test : public gl::test::gpu_fixture, public ui_environment
{
  protected:
    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        set_up_ui();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        partial_ = fs::temp_directory_path() / ("velkran_skin_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(partial_);
        fs::create_directories(partial_);
        baseline_ = messages().size();
    }

    // What was logged since the context was made.
    std::vector<log_message> new_messages() const
    {
        const std::vector<log_message> all = messages();
        return std::vector<log_message>(all.begin() + std::ptrdiff_t(std::min(baseline_, all.size())),
                                        all.end());
    }

    void TearDown() override
    {
        tear_down_ui();
        fs::remove_all(partial_);
        gl::test::gpu_fixture::TearDown();
    }

    // A skin folder with every generated picture but the named ones.
    std::string copy_without(const std::set<std::string>& left_out)
    {
        for (const auto& entry : fs::directory_iterator(generated_skin_directory()))
            if (entry.path().extension() == ".png" && left_out.count(entry.path().filename().string()) == 0)
                fs::copy_file(entry.path(), partial_ / entry.path().filename());
        return partial_.string();
    }

    skin& the_skin() { return root()->skin_; }

    fs::path partial_;
    size_t baseline_ = 0;
};

TEST_F(skin_test, every_row_of_the_generated_set_loads_one_texture_per_key_and_nothing_is_logged)
{
    std::set<int32_t> keys;
    for (const skin_file_row& row : skin_file_table)
        keys.insert(row.type * 4 + row.state);
    the_skin().load(generated_skin_directory());
    EXPECT_EQ(the_skin().textures_.size(), keys.size());
    for (const skin_file_row& row : skin_file_table)
    {
        gl::texture* texture = nullptr;
        ASSERT_TRUE(the_skin().get_texture(row.type, row.state, 0, texture)) << row.file;
        ASSERT_NE(texture, nullptr) << row.file;
        EXPECT_TRUE(texture->is_valid()) << row.file;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(the_skin().get_texture_size(row.type, row.state, width, height));
        if (row.file == unscaled_skin_file)
            EXPECT_EQ(vector2i(width, height), vector2i(40, 20)) << "the colour grid keeps its pixel size";
        else
            EXPECT_EQ(vector2i(width, height), vector2i(16, 16)) << row.file;
    }
    EXPECT_TRUE(new_messages().empty());
    EXPECT_EQ(skin_file_table.size(), 375u);

    // Another scale divides the pictures differently, never the grid.
    the_skin().ui_scale_ = 2;
    the_skin().load(generated_skin_directory());
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(the_skin().get_texture_size(1, 1, width, height));
    EXPECT_EQ(vector2i(width, height), vector2i(32, 32));
    ASSERT_TRUE(the_skin().get_texture_size(105, 1, width, height));
    EXPECT_EQ(vector2i(width, height), vector2i(40, 20));
}

TEST_F(skin_test, a_missing_hover_picture_falls_back_to_the_free_one_silently)
{
    the_skin().load(copy_without({"button_hover.png"}));
    gl::texture* free_picture = nullptr;
    gl::texture* hover_picture = nullptr;
    ASSERT_TRUE(the_skin().get_texture(1, 1, 0, free_picture));
    EXPECT_TRUE(the_skin().get_texture(1, 2, 0, hover_picture));
    EXPECT_EQ(hover_picture, free_picture);
    EXPECT_TRUE(new_messages().empty());
}

TEST_F(skin_test, a_missing_picture_is_reported_once_per_key_for_the_run_also_after_a_reload)
{
    the_skin().load(copy_without({"go_free.png", "play_free.png", "play_selected.png"}));
    gl::texture* texture = nullptr;
    EXPECT_FALSE(the_skin().get_texture(33, 1, 0, texture));
    EXPECT_EQ(texture, nullptr) << "the output is not written";
    EXPECT_EQ(count_logged("Could not find texture for skin : 33 (go_free.png)"), 1);
    EXPECT_FALSE(the_skin().get_texture(33, 1, 0, texture));
    the_skin().load(the_skin().name_);
    EXPECT_FALSE(the_skin().get_texture(33, 1, 0, texture));
    EXPECT_EQ(count_logged("Could not find texture for skin : 33"), 1) << "not again after the reload";
    EXPECT_TRUE(the_skin().get_texture(33, 3, 0, texture)) << "the selected picture is there";

    EXPECT_FALSE(the_skin().get_texture(25, 3, 0, texture));
    EXPECT_EQ(count_logged("Could not find texture for skin : 25 (play_selected.png)"), 1)
        << "the state asked for names its own file";
    for (const log_message& message : new_messages())
        EXPECT_EQ(message.level, log_level_warning);
}

TEST_F(skin_test, unknown_types_are_reported_at_most_every_10_seconds_and_pictureless_types_answer_found)
{
    the_skin().load(generated_skin_directory());
    gl::texture* texture = nullptr;
    for (int32_t type : {4, 5, 46, 54, 68, 137})
        for (int32_t state : {1, 2, 3})
        {
            texture = reinterpret_cast<gl::texture*>(1);
            EXPECT_TRUE(the_skin().get_texture(type, state, 0, texture)) << type;
            EXPECT_EQ(texture, nullptr) << type;
        }
    EXPECT_TRUE(new_messages().empty());

    EXPECT_FALSE(the_skin().get_texture(999, 1, 0, texture));
    EXPECT_EQ(
        count_logged("Skin type 999 could not be found in the list of available skins!\n(Note: This issue "
                     "may have been triggered several times.)"),
        1);
    clock_->advance_ms(9999);
    the_skin().load(generated_skin_directory());
    EXPECT_FALSE(the_skin().get_texture(998, 1, 0, texture));
    EXPECT_EQ(count_logged("Skin type"), 1) << "within 10 s, whatever the type and the reloads";
    clock_->advance_ms(1);
    EXPECT_FALSE(the_skin().get_texture(998, 1, 0, texture));
    EXPECT_EQ(count_logged("Skin type 998"), 1);
}

TEST_F(skin_test, an_empty_directory_loads_bare_file_names_from_the_working_directory)
{
    fs::copy_file(fs::path(generated_skin_directory()) / "button_free.png", partial_ / "button_free.png");
    const fs::path previous = fs::current_path();
    fs::current_path(partial_);
    the_skin().load("");
    fs::current_path(previous);
    EXPECT_EQ(the_skin().textures_.size(), 1u);
    gl::texture* texture = nullptr;
    EXPECT_TRUE(the_skin().get_texture(1, 1, 0, texture));
}

TEST_F(skin_test, ctrl_alt_shift_f9_reloads_the_skin_from_its_own_directory)
{
    root()->init_skin_and_font(copy_without({}));
    EXPECT_TRUE(root()->get_ui_program().is_loaded());
    EXPECT_EQ(root()->default_font_.scale, 1.0f);
    EXPECT_FALSE(root()->default_font_.distance_field);
    gl::texture* texture = nullptr;
    ASSERT_TRUE(root()->skin_.get_texture(12, 1, 0, texture));
    fs::remove(partial_ / "widget_close_free.png");
    system::set_modifier_keys(true, true, true);
    EXPECT_TRUE(root()->handle_key(120, 1));
    system::set_modifier_keys(false, false, false);
    EXPECT_FALSE(root()->skin_.get_texture(12, 1, 0, texture)) << "reloaded without the removed picture";
    EXPECT_TRUE(root()->skin_.get_texture(11, 1, 0, texture));
}

} // namespace
} // namespace krel::kglui::test
