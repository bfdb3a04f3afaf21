// Names and small tables read early: side files of a project, the Replace
// Frames dialog's texts and position, cluster-aligned reads, registry names
// and the elements of stored records.
#include "krel/cluster_size.h"
#include "krel/project_side_files.h"
#include "krel/record_names.h"
#include "krel/registry_names.h"
#include "krel/replace_frames_constants.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel
{
namespace
{

TEST(project_side_files, replace_only_the_extension_of_the_file_name)
{
    struct row
    {
        const char* project;
        const char* io_file;
    };
    const row rows[] = {
        {"/shows/opening.ovd", "/shows/opening.io"},
        {"/shows/opening.v2.ovz", "/shows/opening.v2.io"}, // two points: the first stays
        {"/shows/opening", "/shows/opening.io"},           // no point: appended
        {"C:\\shows\\tour.2024\\opening",
         "C:\\shows\\tour.2024\\opening.io"}, // a point in a folder is no extension
        {"/shows/tour.2024/opening.ovd", "/shows/tour.2024/opening.io"},
        {"opening.ovd", "opening.io"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(get_side_file_path(r.project, io_file_extension), r.io_file) << r.project;
    EXPECT_EQ(get_side_file_path("/shows/opening.ovd", ui_state_file_extension), "/shows/opening.uuc");
}

TEST(replace_frames_dialog, first_opens_centred_then_where_the_last_one_closed)
{
    EXPECT_EQ(media::replace_frames_title, "Replace Frames");
    EXPECT_EQ(media::replace_frames_cancel_text, "Cancel");
    EXPECT_EQ(media::replace_frames_confirm_text, "Replace");
    EXPECT_EQ(media::get_replace_frames_dialog_position(), media::unset_dialog_position);

    // Halves rounded towards zero: 1921 / 2 - 301 / 2 = 960 - 150.
    EXPECT_EQ(media::place_replace_frames_dialog(1921, 1080, 301, 121), (media::dialog_position{810, 480}));
    EXPECT_EQ(media::get_replace_frames_dialog_position(), (media::dialog_position{810, 480}));
    media::remember_replace_frames_dialog_position({100, 40});
    EXPECT_EQ(media::place_replace_frames_dialog(1920, 1080, 300, 120), (media::dialog_position{100, 40}));
    // A dialog wider than the screen goes left of it.
    media::remember_replace_frames_dialog_position(media::unset_dialog_position);
    EXPECT_EQ(media::place_replace_frames_dialog(200, 100, 301, 50), (media::dialog_position{-50, 25}));
    media::remember_replace_frames_dialog_position(media::unset_dialog_position);
}

class cluster_size_test : public test::log_capture
{
};

TEST_F(cluster_size_test, reads_widen_to_whole_clusters)
{
    EXPECT_EQ(CLUSTER_SIZE, 4096);
    EXPECT_EQ(detect_cluster_size("D:\\media"), 4096);
    struct row
    {
        uint64_t start;
        uint64_t size;
        aligned_read read;
    };
    const row rows[] = {
        {5000, 10, {4096, 4096}}, {0, 4096, {0, 4096}}, {4096, 1, {4096, 4096}},
        {4095, 2, {0, 8192}},     {8192, 0, {8192, 0}}, {12288 + 100, 8000, {12288, 8192}},
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ(align_read(r.start, r.size), r.read) << r.start << " + " << r.size;
        EXPECT_TRUE(check_aligned_read(align_read(r.start, r.size).start, align_read(r.start, r.size).size));
    }
    EXPECT_EQ(get_read_buffer_size(100000), 100000u + 8192u);
    EXPECT_EQ(get_pixel_buffer_size(100000), 100000u + 4096u);
    EXPECT_TRUE(messages_at(log_level_error).empty());

    EXPECT_FALSE(check_aligned_read(5000, 4096));
    EXPECT_TRUE(logged("Assertion: (read_start) % CLUSTER_SIZE == 0"));
    EXPECT_FALSE(check_aligned_read(4096, 10));
    EXPECT_TRUE(logged("Assertion: read_size % CLUSTER_SIZE == 0"));
}

TEST(registry_names, values_of_the_product_keys)
{
    EXPECT_EQ(registry_software_key, "Software\\Qyx\\software");
    EXPECT_EQ(registry_current_project_value, "CurrentProject");
    EXPECT_EQ(registry_projects_dir_value, "ProjectsDir");
    EXPECT_EQ(registry_install_dir_value, "InstallDir");
    EXPECT_EQ(companion_install_dir_value, "InstallDir");
    EXPECT_EQ(registry_uninstall_path_value, "UninstallPath");
    EXPECT_EQ(default_cues_name, "default_cues");
    EXPECT_EQ(chromaticities_tag, "chromaticities");
    EXPECT_EQ(chromaticity_point_tags, (std::array<std::string_view, 4>{"r", "g", "b", "w"}));
}

class undo_record_test : public test::log_capture
{
};

TEST_F(undo_record_test, an_action_without_owner_writes_the_four_texts_even_when_empty)
{
    undo_action action(nullptr, "move", "");
    std::ostringstream os;
    action.write(os);
    EXPECT_EQ(os.str(), "<undo_action>\n"
                        "<action_type>\nmove\n</action_type>\n"
                        "<action_description>\n\n</action_description>\n"
                        "<undo_action_state>\n\n</undo_action_state>\n"
                        "<redo_action_state>\n\n</redo_action_state>\n"
                        "</undo_action>\n");
    EXPECT_EQ(os.str().find(std::string(undo_owner_id_tag)), std::string::npos);

    undo_action back;
    std::istringstream is(os.str());
    back.read(is);
    EXPECT_EQ(back.get_action_type(), "move");
    EXPECT_EQ(back.get_action_description(), "");
    EXPECT_EQ(back.get_owner(), nullptr);
}

} // namespace
} // namespace krel
