// The model's undo snapshots: the whole document or the servers alone, taken
// before a change and restored by undo exactly as they were written.
#include "app/orvane_model.h"
#include "krel/config_singleton_impl.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{

class model_undo_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::config_singleton::instance();
        undo().clear();
        undo().is_enable_ = true;
    }
    void TearDown() override
    {
        undo().clear();
        undo().is_enable_ = true;
        log_capture::TearDown();
    }
    static krel::undo_manager& undo() { return *krel::undo_manager::instance(); }
    static std::string text_of(krel::orvane_model& model)
    {
        std::ostringstream out;
        model.get_project().write(out);
        return out.str();
    }
    // Names a hand-written reader could lose: markup characters and blanks
    // at the start.
    static void fill(krel::orvane_model& model)
    {
        krel::project_data& project = model.get_project();
        model.local_orvane_data().add_output(true)->name = "  front & <centre>";
        model.local_orvane_data().add_output(true)->name = "a&amp;b </name>";
        project.get_or_create_orvane_data("stage <2> & co")->add_output(true);
        project.master_names = {"  dmx & <light>", "", "io", "", "x"};
        krel::opaque_element& mappings = project.get_opaque_elements()["mappings"];
        mappings.present = true;
        mappings.inner = "\n<mapping_manager>\n<name>\n  in & <out>\n</name>\n</mapping_manager>\n";
        project.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
        project.show_interface().get_settings().get_sequence_interface().create_sequence(false);
    }
};

TEST_F(model_undo_test, undo_of_a_document_snapshot_gives_back_the_same_bytes_and_redo_the_change)
{
    krel::orvane_model model;
    fill(model);
    const std::string before = text_of(model);

    undo().push_action(model.create_save_data_action());
    const std::string snapshot = undo().get_last_undo_action()->get_undo_data();
    EXPECT_EQ(snapshot.rfind("<save_data>\nV2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n<data>\n", 0), 0u);
    EXPECT_NE(
        snapshot.find("</data>\nV2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n\n<_io_mappings>\n<mapping_manager>\n"),
        std::string::npos);
    const std::string end = "</mapping_manager>\n</_io_mappings>\n\n</save_data>\n";
    EXPECT_EQ(snapshot.substr(snapshot.size() - end.size()), end);

    krel::project_data& project = model.get_project();
    project.local_orvane_data()->outputs[0].name = "renamed";
    project.local_orvane_data()->remove_output(1);
    project.get_or_create_orvane_data("added later");
    project.master_names[0] = "other";
    project.vsync_fps = 24.0;
    project.get_opaque_elements()["mappings"].inner = "\n<mapping_manager>\n</mapping_manager>\n";
    const std::string after = text_of(model);
    ASSERT_NE(after, before);

    undo().undo();
    EXPECT_EQ(text_of(model), before);
    EXPECT_EQ(project.local_orvane_data()->outputs[0].name, "  front & <centre>");
    EXPECT_EQ(project.find_orvane_data("added later"), nullptr);
    EXPECT_EQ(project.get_opaque_elements()["mappings"].inner,
              "\n<mapping_manager>\n<name>\n  in & <out>\n</name>\n</mapping_manager>\n");
    ASSERT_EQ(undo().get_redo_count(), 1u);
    undo().redo();
    EXPECT_EQ(text_of(model), after);
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());
}

TEST_F(model_undo_test, undo_of_a_server_snapshot_restores_the_servers_alone)
{
    krel::orvane_model model;
    fill(model);
    krel::project_data& project = model.get_project();
    const std::string before = text_of(model);

    undo().push_action(model.create_save_orvane_data_action());
    const std::string snapshot = undo().get_last_undo_action()->get_undo_data();
    EXPECT_EQ(snapshot.rfind("<save_orvane_data>\n<orvane_data_map_size> 2 </orvane_data_map_size>\n", 0),
              0u);
    const std::string end = "</orvane_data_map_list>\n\n</save_orvane_data>\n";
    EXPECT_EQ(snapshot.substr(snapshot.size() - end.size()), end);

    project.local_orvane_data()->outputs[1].name = "  changed & <more>";
    project.local_orvane_data()->canvas_width = 640;
    project.remove_orvane_data("stage <2> & co");
    project.get_or_create_orvane_data("new one");
    project.master_names[0] = "kept"; // not a server's: undo leaves it
    undo().undo();
    project.master_names[0] = "  dmx & <light>";
    EXPECT_EQ(text_of(model), before);
    EXPECT_EQ(project.get_orvane_ids().size(), 2u);
    EXPECT_EQ(project.find_orvane_data("new one"), nullptr);
    ASSERT_NE(project.find_orvane_data("stage <2> & co"), nullptr);

    // A selection the snapshot does not hold falls back to this server.
    undo().push_action(model.create_save_orvane_data_action());
    project.get_or_create_orvane_data("gone soon");
    project.set_selected_id("gone soon");
    undo().undo();
    EXPECT_EQ(project.get_selected_id(), model.get_local_orvane_id());
}

TEST_F(model_undo_test, other_actions_and_disabled_undo_make_no_snapshot)
{
    krel::orvane_model model;
    fill(model);
    EXPECT_EQ(model.type_id(), "Global");
    const std::string before = text_of(model);
    krel::undo_action other(&model, "something_else");
    other.set_undo_data("<save_data>\n\n</_io_mappings>\n\n</save_data>\n");
    EXPECT_EQ(model.create_opposite_action(other), nullptr);
    model.apply_undo(other);
    EXPECT_EQ(text_of(model), before);

    // A snapshot text that is not one is reported and changes nothing.
    krel::undo_action broken(&model, "save_orvane_data");
    broken.set_undo_data("<save_orvane_data>\n<orvane_data_map_size> 1");
    EXPECT_FALSE(model.apply_save_orvane_data(broken));
    EXPECT_EQ(text_of(model), before);

    model.set_undo_enabled(false);
    EXPECT_EQ(model.create_save_data_action(), nullptr);
    EXPECT_EQ(model.create_save_orvane_data_action(), nullptr);
    model.set_undo_enabled(true);
    undo().is_enable_ = false;
    EXPECT_EQ(model.create_save_data_action(), nullptr);
    undo().is_enable_ = true;
    EXPECT_NE(model.create_save_orvane_data_action(), nullptr);
}

TEST_F(model_undo_test, the_server_role_sets_the_shows_control_role)
{
    krel::orvane_model model;
    krel::show::show_interface& show = model.get_project().show_interface();
    for (const auto& [role, control] :
         std::vector<std::pair<int32_t, bool>>{{0, true}, {1, true}, {2, false}, {3, true}, {4, false}})
    {
        model.set_local_server_role(role);
        EXPECT_EQ(model.local_orvane_data().orvane_type, role);
        EXPECT_EQ(show.get_control_role(), control) << role;
    }
}

} // namespace
