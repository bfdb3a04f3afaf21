#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/file_browser.h"
#include "krel/gl/ui/kglui/table.h"
#include "krel/mapping/mapping_manager.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/krel/system/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace krel::mapping
{
namespace
{

class mapping_preset_dialog_test : public kglui::test::ui_fixture
{
  protected:
    void SetUp() override
    {
        ui_fixture::SetUp();
        root()->screen_width_ = 1200;
        root()->screen_height_ = 800;
        record_application_events();
        old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.path().c_str(), 1);
        cwd_ = file_utils::get_current_directory();
        std::filesystem::create_directories(project_.path() + "/config");
        for (const char* name : {"stage.iop", "desk.iop", "notes.txt"})
            std::ofstream(project_.path() + "/config/" + name) << "x";
        ASSERT_TRUE(file_utils::change_directory(project_.path()));
    }
    void TearDown() override
    {
        file_utils::change_directory(cwd_);
        setenv("HOME", old_home_.c_str(), 1);
        ui_fixture::TearDown();
    }

    kglui::file_dialog* browser()
    {
        return root()->modal_boxes_.empty() ? nullptr
                                            : dynamic_cast<kglui::file_dialog*>(root()->modal_boxes_.back());
    }

    std::vector<kglui::event> answers(int32_t id)
    {
        root()->process_events();
        std::vector<kglui::event> found;
        for (const kglui::event& e : received_)
            if (e.id == id)
                found.push_back(e);
        return found;
    }

    test::temp_folder home_;
    test::temp_folder project_;
    std::string cwd_;
    std::string old_home_;
};

TEST_F(mapping_preset_dialog_test, import_lists_presets_in_the_project_config_and_answers_base_plus_46)
{
    const mapping_manager manager(5000);
    manager.show_import_preset_dialog();
    kglui::file_dialog* dialog = browser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title_, "Import preset");
    EXPECT_EQ(dialog->buttons_[0].caption, "Import");
    EXPECT_EQ(dialog->mode_, 1);
    ASSERT_NE(dialog->current_folder_, nullptr);
    EXPECT_EQ(std::filesystem::path(dialog->current_folder_->get_full_path()),
              std::filesystem::path(project_.path() + "/config"));
    ASSERT_EQ(dialog->filters_.size(), 2u);
    EXPECT_EQ(dialog->filters_[0].name, "Preset (*.iop)");
    EXPECT_EQ(dialog->filters_[0].patterns, std::vector<std::string>{"*.iop"});
    EXPECT_EQ(dialog->filters_[1].name, "All files");
    EXPECT_EQ(dialog->filters_[1].patterns, std::vector<std::string>{"*.*"});

    // Only presets until the filter says "All files".
    EXPECT_EQ(dialog->file_table_->get_row_count(), 2);
    ASSERT_NE(dialog->filter_combo_, nullptr);
    dialog->filter_combo_->set_selected_index(1);
    kglui::event change;
    dialog->on_filter_event(change);
    EXPECT_EQ(dialog->file_table_->get_row_count(), 3);

    dialog->select_path(project_.path() + "/config/stage.iop");
    dialog->on_key(13, 1);
    const std::vector<kglui::event> found = answers(5046);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].b);
    EXPECT_EQ(std::filesystem::path(found[0].s), std::filesystem::path(project_.path() + "/config/stage.iop"));
}

TEST_F(mapping_preset_dialog_test, export_saves_under_the_event_its_trigger_chose)
{
    const mapping_manager manager(5000);
    EXPECT_EQ(manager.get_export_event_id(5010), 5048);
    EXPECT_EQ(manager.get_export_event_id(5011), 5047);
    EXPECT_EQ(manager.get_export_event_id(0), 5047);
    EXPECT_EQ(mapping_manager(INT32_MAX - 50).get_export_event_id(INT32_MAX - 40), INT32_MAX - 2);

    manager.show_export_preset_dialog(manager.get_export_event_id(5010));
    kglui::file_dialog* dialog = browser();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title_, "Export preset");
    EXPECT_EQ(dialog->buttons_[0].caption, "Export");
    EXPECT_EQ(dialog->mode_, 3);
    EXPECT_EQ(std::filesystem::path(dialog->current_folder_->get_full_path()),
              std::filesystem::path(project_.path() + "/config"));
    EXPECT_EQ(dialog->file_table_->get_row_count(), 2);
    dialog->on_key(27, 1);
    const std::vector<kglui::event> found = answers(5048);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].b);
}

} // namespace
} // namespace krel::mapping
