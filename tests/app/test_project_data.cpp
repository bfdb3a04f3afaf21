// The project document: servers and their outputs, the "<data>" text with
// the elements kept as text, and the compression and string helpers.
#include "app/orvane_utils.h"
#include "app/project_data.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/media/media_system.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/scheduler/media_event.h"
#include "krel/scheduler/scheduler_interface.h"
#include "krel/show/sequence_interface_impl.h"
#include "krel/show/show_interface.h"
#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <zlib.h>

namespace
{

using krel::orvane_data;
using krel::project_data;

class project_data_test : public krel::test::log_capture
{
  protected:
    static std::string text_of(project_data& data)
    {
        std::ostringstream out;
        data.write(out);
        return out.str();
    }
    static int32_t read_into(project_data& data, const std::string& text)
    {
        std::istringstream in(text);
        return data.read(in);
    }
};

TEST_F(project_data_test, outputs_are_named_and_numbered_by_the_server)
{
    orvane_data srv("srv");
    for (int n = 0; n < 10; ++n)
        ASSERT_NE(srv.add_output(true), nullptr);
    EXPECT_EQ(srv.outputs[0].name, "srv 01");
    EXPECT_EQ(srv.outputs[2].id, 2);
    EXPECT_EQ(srv.outputs[8].name, "srv 09");
    EXPECT_EQ(srv.outputs[9].name, "srv 10");
    EXPECT_EQ(srv.outputs[9].default_name, "srv 10");
    EXPECT_EQ(srv.next_generate_projector_id, 10);

    orvane_data controller("c");
    controller.orvane_type = 0;
    EXPECT_EQ(controller.add_output(false), nullptr);
    EXPECT_TRUE(controller.outputs.empty());
    controller.add_output(true);
    controller.remove_output(5); // out of range: nothing removed
    EXPECT_EQ(controller.output_count(), 1);
    controller.remove_output(0);
    EXPECT_EQ(controller.next_generate_projector_id, 0);
    EXPECT_EQ(controller.add_output(true)->id, 0);
}

TEST_F(project_data_test, server_text_repairs_ids_and_reads_older_forms)
{
    // Ids 4, 4 and -1 with the counter at 2, an older projector record, an
    // older controller flag, a "no_name" output and an empty name.
    const std::string text =
        "<orvane_data>\n<next_generate_projector_id> 2 </next_generate_projector_id>\n<outputs>\n"
        "<output_iter>\n<orvane_output>\n<name>\nno_name\n</name>\n<id>\n4\n</id>\n"
        "</orvane_output>\n</output_iter>\n"
        "<output_iter>\n<projector_data>\n<name>\n  Left & <wall>\n</name>\n<id>\n4\n</id>\n"
        "<c_width>\n800\n</c_width>\n<linked_output>\n3\n</linked_output>\n</projector_data>\n"
        "</output_iter>\n"
        "<output_iter>\n<orvane_output>\n<name>\n</name>\n<id>\n-1\n</id>\n</orvane_output>\n"
        "</output_iter>\n</outputs>\n<ip_id>\nsrv\n</ip_id>\n<controller>\n1\n</controller>\n"
        "</orvane_data>\n";
    orvane_data data;
    std::istringstream in(text);
    data.read(in);
    ASSERT_EQ(data.output_count(), 3);
    EXPECT_EQ(data.outputs[0].id, 4);
    EXPECT_EQ(data.outputs[1].id, 5);
    EXPECT_EQ(data.outputs[2].id, 6);
    EXPECT_EQ(data.next_generate_projector_id, 7);
    EXPECT_EQ(data.outputs[0].name, "");
    EXPECT_EQ(data.outputs[1].name, "  Left & <wall>");
    EXPECT_EQ(data.outputs[1].c_width, 800);
    EXPECT_EQ(data.outputs[1].linked_output, 3);
    EXPECT_EQ(data.outputs[2].name, "");
    EXPECT_EQ(data.orvane_type, 0);
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());

    // An id or a counter past the largest is taken as missing.
    std::istringstream big(
        "<orvane_data>\n<next_generate_projector_id> 2147483647 </next_generate_projector_id>\n"
        "<outputs>\n<output_iter>\n<orvane_output>\n<id>\n2147483647\n</id>\n</orvane_output>\n"
        "</output_iter>\n</outputs>\n<controller>\n0\n</controller>\n</orvane_data>\n");
    data.read(big);
    ASSERT_EQ(data.output_count(), 1);
    EXPECT_GE(data.outputs[0].id, 0);
    EXPECT_LT(data.outputs[0].id, 2147483647);
    EXPECT_LT(data.next_generate_projector_id, 2147483647);
    EXPECT_EQ(data.orvane_type, 2);
}

TEST_F(project_data_test, server_map_operations)
{
    project_data doc;
    EXPECT_EQ(doc.get_selected_id(), "-1");
    EXPECT_EQ(doc.get_default_settings_id(), "-1");
    EXPECT_FALSE(doc.autosave_enable);
    EXPECT_EQ(doc.autosave_frequency, 5.0f);
    EXPECT_TRUE(doc.gsync_time && doc.individual_genlock && doc.alt_tab_fix);

    doc.set_local_orvane_id("b");
    doc.local_orvane_data()->canvas_width = 99;
    doc.set_local_orvane_id("b"); // an existing entry keeps its data
    EXPECT_EQ(doc.local_orvane_data()->canvas_width, 99);
    doc.get_or_create_orvane_data("a")->add_output(true);
    doc.get_or_create_orvane_data("c");
    doc.local_orvane_data()->add_output(true);
    doc.local_orvane_data()->add_output(true);
    doc.update_orvane_ids();
    EXPECT_EQ(doc.get_orvane_ids(), (std::vector<std::string>{"a", "b", "c"}));
    const auto outputs = doc.get_all_outputs();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0]->name, "a 01");

    // Background colours end on the outputs linked to the projector only.
    outputs[1]->linked_output = 7;
    outputs[1]->background_color = outputs[2]->background_color = {0.5, 0.5, 0.5};
    doc.set_output_background_color(7, {0.5, 0.5, 0.5});
    EXPECT_EQ(outputs[1]->background_color, (std::array<double, 3>{0.5, 0.5, 0.5}));
    EXPECT_EQ(outputs[2]->background_color, (std::array<double, 3>{0.0, 0.0, 0.0}));

    doc.remove_orvane_data("b"); // the local entry stays
    EXPECT_NE(doc.find_orvane_data("b"), nullptr);
    doc.set_selected_id("a");
    doc.remove_orvane_data("a"); // the successor is selected
    EXPECT_EQ(doc.get_selected_id(), "b");
    doc.set_selected_id("c");
    doc.remove_orvane_data("c"); // the last: back to the local key
    EXPECT_EQ(doc.get_selected_id(), "b");
    EXPECT_EQ(doc.find_orvane_data("c"), nullptr);

    doc.reset_orvane_data();
    ASSERT_EQ(doc.get_map().size(), 1u);
    EXPECT_EQ(doc.local_orvane_data()->ip_id, "b");
    EXPECT_EQ(doc.local_orvane_data()->canvas_width, 1280);
}

TEST_F(project_data_test, document_round_trips_byte_for_byte_with_every_kept_element)
{
    // The configuration exists in the program (its block is written only then).
    krel::config_singleton::instance();
    project_data doc;
    doc.set_local_orvane_id("local");
    doc.reset_orvane_data();
    for (const char* key : {"alpha", "zulu"})
        doc.get_or_create_orvane_data(key)->add_output(true);
    doc.local_orvane_data()->add_output(true)->name = "  front & <centre>";
    doc.set_default_settings_id("alpha");
    doc.master_names = {"", "calib", "dmx host", "", "io"};
    doc.vsync_fps = 50.0;
    doc.autosave_frequency = 2.5f;
    // A show always holds a time-code source once read (an empty list reads
    // as one new source).
    doc.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    krel::show::sequence_interface& sequences = doc.show_interface().get_settings().get_sequence_interface();
    sequences.create_sequence(false);
    sequences.create_sequence(true);
    for (const std::string& tag : krel::opaque_element_tags())
    {
        auto& element = doc.get_opaque_elements()[tag];
        element.present = true;
        element.inner =
            "\n<" + tag + ">\n<x> 1 </x>\n<" + tag + ">\nnested\n</" + tag + ">\n</" + tag + ">\n";
    }
    const std::string first = text_of(doc);
    ASSERT_EQ(first.substr(first.size() - 45), "</data>\nV2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n");
    // The rows stand in the document's order.
    size_t at = 0;
    for (const char* row : {"<version>",
                            "<data_config_singleton>",
                            "<orvane_data_map_size>",
                            "<selected_orvane>",
                            "<default_orvane_settings_id>",
                            "<media_system>",
                            "<data_cc_interface>",
                            "\n\n<show_interface>\n<show_interface>",
                            "<monitoring>",
                            "<data_cue_interface>",
                            "<mappings>",
                            "<scene_graph>",
                            "<custom_ui_manager>",
                            "<display_ident_manager>",
                            "<undo_manager>",
                            "<tessik_master>\n\n</tessik_master>",
                            "<local_network_id>",
                            "<autocalib_master>",
                            "<dmx_master>",
                            "<ds_master>",
                            "<io_master>",
                            "<accurate_vsync>",
                            "<vsync_fps>",
                            "<gl_threaded>",
                            "<gsync_time>",
                            "<individual_genlock>",
                            "<alt_tab_fix>",
                            "<autosave_enable>",
                            "<autosave_frequency>",
                            "<show_linked_displays_only>",
                            "<network_log_manager>",
                            "<scheduler>",
                            "</data>"})
    {
        const size_t found = first.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        at = found;
    }

    project_data again;
    again.set_local_orvane_id("local");
    again.reset_orvane_data();
    EXPECT_EQ(read_into(again, first), 0);
    EXPECT_EQ(text_of(again), first);
    EXPECT_EQ(again.show_interface().get_settings().get_sequence_interface().get_sequences_size(),
              sequences.get_sequences_size());
    EXPECT_EQ(again.local_orvane_data()->outputs[0].name, "  front & <centre>");
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());
}

TEST_F(project_data_test, the_media_library_travels_in_the_project_and_the_show_uses_the_live_documents)
{
    krel::config_singleton::instance();
    auto doc = std::make_unique<project_data>();
    doc->set_local_orvane_id("local");
    doc->reset_orvane_data();
    doc->show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    // The items themselves come from the media folder when it is read; the
    // playlists and preferences are the project's.
    krel::media::media_library& library = doc->get_media_system().get_library();
    const int32_t id = library.take_next_user_playlist_id();
    library.create_user_playlist(id, "Act one", {"intro.mov"});
    EXPECT_EQ(krel::show::show_interface::get_media_system(), &doc->get_media_system());
    const std::string text = text_of(*doc);
    EXPECT_EQ(text.find("<media_system>\n<media_system>\n"), text.find("<media_system>"));

    // A new project is made while the old one still lives: the new one takes
    // over, and the old one going leaves it in place.
    {
        project_data again;
        again.set_local_orvane_id("local");
        again.reset_orvane_data();
        EXPECT_EQ(read_into(again, text), 0);
        doc.reset();
        EXPECT_EQ(krel::show::show_interface::get_media_system(), &again.get_media_system());
        krel::media::media_library& read = again.get_media_system().get_library();
        ASSERT_NE(read.find_playlist(id), nullptr);
        EXPECT_EQ(read.find_playlist(id)->name, "Act one");
        EXPECT_TRUE(read.find_playlist(id)->contains("intro.mov", false));
        EXPECT_EQ(text_of(again), text);
    }
    EXPECT_EQ(krel::show::show_interface::get_media_system(), nullptr);
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());
}

// An editor that records undo, named for the undo manager's section.
struct recording_editor : krel::undoable_object
{
    std::string type_id() const override { return "test editor"; }
    std::unique_ptr<krel::undo_action> create_opposite_action(const krel::undo_action&) override
    {
        return nullptr;
    }
    void apply_undo(const krel::undo_action&) override {}
};

TEST_F(project_data_test, configuration_profiler_undo_and_network_log_sections_go_to_their_owners)
{
    krel::config_singleton* config = krel::config_singleton::instance();
    auto* profiler = krel::monitoring::profiler_repository::instance();
    recording_editor editor;
    config->set_toggle(22, true);
    profiler->red_threshold = 7.5;
    editor.set_undo_enabled(false);

    project_data doc;
    doc.set_local_orvane_id("local");
    doc.reset_orvane_data();
    doc.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    const std::string text = text_of(doc);
    for (const char* section :
         {"<data_config_singleton>\n<config_singleton>", "<monitoring>\n", "<profiler_settings>",
          "<undo_manager>\n<undo_manager>", "<type_id>\ntest editor\n</type_id>\n<is_enabled>\n0\n",
          "<network_log_manager>\n<network_log_manager>\n<network>"})
        EXPECT_NE(text.find(section), std::string::npos) << section;

    config->set_toggle(22, false);
    profiler->red_threshold = 1.0;
    editor.set_undo_enabled(true);
    project_data again;
    again.set_local_orvane_id("local");
    again.reset_orvane_data();
    EXPECT_EQ(read_into(again, text), 0);
    EXPECT_TRUE(config->get_toggle(22));
    EXPECT_EQ(profiler->red_threshold, 7.5);
    EXPECT_FALSE(editor.is_undo_enabled());
    EXPECT_EQ(text_of(again), text);

    // The synchronisation values a configuration may carry reach the show's
    // clock; the audio offset is given in seconds and kept in frames.
    krel::show::show_data& settings = again.show_interface().get_settings();
    project_data without;
    without.set_local_orvane_id("local");
    std::string bare = text;
    const size_t config_at = bare.find("<data_config_singleton>");
    const size_t config_end = bare.find("</data_config_singleton>\n") + 25;
    bare.erase(config_at, config_end - config_at);
    without.show_interface().get_settings().max_audio_seek_offset = -1.0;
    EXPECT_EQ(read_into(without, bare), 0);
    // As the show element has it.
    EXPECT_EQ(without.show_interface().get_settings().get_clock().get_max_frame_offset(), 0.5);
    EXPECT_EQ(without.show_interface().get_settings().max_audio_seek_offset, -1.0);

    std::string tuned = text;
    tuned.insert(tuned.find("</config_singleton>"), "<max_sync_frame_diff>\n3.5\n</max_sync_frame_diff>\n"
                                                    "<max_audio_seek_time_offset>\n0.5\n"
                                                    "</max_audio_seek_time_offset>\n");
    EXPECT_EQ(read_into(again, tuned), 0);
    EXPECT_EQ(settings.get_clock().get_max_frame_offset(), 3.5);
    EXPECT_DOUBLE_EQ(settings.max_audio_seek_offset, settings.get_clock().get_framerate() / 1000.0 * 0.5);
    EXPECT_TRUE(config->get_toggle(22));
    config->set_toggle(22, false);
    profiler->red_threshold = 1.0;
}

TEST_F(project_data_test, reading_merges_and_applies_the_key_rules)
{
    project_data source;
    source.set_local_orvane_id("other");
    source.reset_orvane_data();
    source.local_orvane_data()->canvas_width = 640;
    source.local_orvane_data()->add_output(true);
    source.set_default_settings_id("other");
    source.set_selected_id("gone");
    const std::string text = text_of(source);

    // No entry for this server: it takes the default server's settings and
    // keeps its own identity; a selected key naming nothing becomes local.
    project_data joining;
    joining.set_local_orvane_id("me");
    joining.reset_orvane_data();
    joining.get_or_create_orvane_data("kept")->canvas_height = 77;
    read_into(joining, text);
    EXPECT_FALSE(joining.is_local_data_found());
    EXPECT_EQ(joining.local_orvane_data()->canvas_width, 640);
    EXPECT_EQ(joining.local_orvane_data()->ip_id, "me");
    EXPECT_EQ(joining.local_orvane_data()->output_count(), 1);
    EXPECT_EQ(joining.find_orvane_data("kept")->canvas_height, 77); // merged, not replaced
    EXPECT_EQ(joining.get_selected_id(), "me");
    // The show took the local canvas before the default settings were copied.
    EXPECT_EQ(joining.show_interface().get_settings().screen_size, (std::array<int32_t, 2>{1280, 1024}));

    // A count that does not match the entries is reported; the entries read.
    std::string counted = text;
    counted.replace(counted.find("<orvane_data_map_size> 1 "), 25, "<orvane_data_map_size> 3 ");
    project_data third;
    third.set_local_orvane_id("other");
    EXPECT_EQ(read_into(third, counted), 1);
    EXPECT_TRUE(logged("data_map_size == iter"));
    EXPECT_EQ(third.local_orvane_data()->canvas_width, 640);

    // Only the magics and an empty <data>: nothing read, the rules still act.
    project_data bare;
    bare.set_local_orvane_id("x");
    bare.reset_orvane_data();
    bare.set_selected_id("nobody");
    EXPECT_EQ(read_into(bare, std::string(krel::project_magic) + "\n<data>\n</data>\n" + krel::project_magic +
                                  "\n"),
              0);
    EXPECT_EQ(bare.get_selected_id(), "x");
}

TEST_F(project_data_test, show_only_import_changes_only_the_show)
{
    project_data source;
    source.set_local_orvane_id("s");
    source.reset_orvane_data();
    source.local_orvane_data()->canvas_width = 333;
    source.vsync_fps = 30.0;
    source.show_interface().get_settings().cross_fade_threshold_sec = 9.5;
    const std::string text = text_of(source);

    project_data target;
    target.set_local_orvane_id("t");
    target.reset_orvane_data();
    std::istringstream in(text);
    target.read_show_only(in);
    EXPECT_EQ(target.show_interface().get_settings().cross_fade_threshold_sec, 9.5);
    EXPECT_EQ(target.vsync_fps, 60.0);
    EXPECT_EQ(target.find_orvane_data("s"), nullptr);
}

std::string zlib_of(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(project_helpers, inflate_compress_and_replace_last)
{
    std::string out = "kept";
    EXPECT_EQ(krel::inflate_to_string("", out), -5);
    EXPECT_EQ(out, "kept");

    const std::string chunk(16384, 'q');
    out.clear();
    EXPECT_EQ(krel::inflate_to_string(zlib_of(chunk), out), 0);
    EXPECT_EQ(out, chunk);

    // Cut or damaged streams, and a text past the limit.
    const std::string packed = zlib_of(std::string(100000, 'z') + "end");
    out.clear();
    EXPECT_EQ(krel::inflate_to_string(packed.substr(0, packed.size() / 2), out), -5);
    std::string flipped = packed;
    flipped[2] = char(flipped[2] ^ 0x40);
    out.clear();
    EXPECT_NE(krel::inflate_to_string(flipped, out), 0);
    out.clear();
    EXPECT_EQ(krel::inflate_to_string(packed, out, nullptr, 16384, false, 50000), krel::inflate_too_large);
    EXPECT_LE(out.size(), 50000u);

    const std::string message = krel::compress_message(12, "");
    ASSERT_EQ(message.rfind("8 12 ", 0), 0u);
    out.clear();
    EXPECT_EQ(krel::inflate_to_string(message.substr(5), out), 0);
    EXPECT_EQ(out, "");
    const std::string text = "project & text";
    out.clear();
    EXPECT_EQ(krel::inflate_to_string(krel::compress_message(1, text).substr(4), out), 0);
    EXPECT_EQ(out, text);

    EXPECT_EQ(krel::replace_last("a.tmp.b.tmp.ovd", ".tmp", ""), "a.tmp.b.ovd");
    EXPECT_EQ(krel::replace_last("abc", "x", "y"), "abc");
    EXPECT_EQ(krel::replace_last("abc", "", "!"), "abc!");
}

// The scheduler's playlists travel inside the project as its <scheduler>
// element, events of both registered types included.
TEST_F(project_data_test, scheduler_playlists_are_saved_and_loaded_with_the_project)
{
    project_data doc;
    doc.set_local_orvane_id("local");
    doc.reset_orvane_data();
    doc.show_interface().get_controller().time_code_interface_.add_time_code_parameters();
    krel::scheduler::scheduler_playlist& playlist = doc.scheduler().get_manager().add_playlist();
    auto cue = doc.scheduler().create_event(krel::scheduler::cue_event_type);
    cue->name = "Go";
    cue->external_id = 4;
    playlist.append_event(std::move(cue));
    auto media = doc.scheduler().create_event(krel::scheduler::media_event_type);
    static_cast<krel::scheduler::media_event&>(*media).set_loop_count(2);
    playlist.append_event(std::move(media));
    const std::string text = text_of(doc);
    EXPECT_NE(text.find("<scheduler>\n<scheduler>\n<playlist_manager>"), std::string::npos);

    project_data again;
    again.set_local_orvane_id("local");
    again.reset_orvane_data();
    EXPECT_EQ(read_into(again, text), 0);
    ASSERT_EQ(again.scheduler().get_manager().get_playlist_count(), 1u);
    const krel::scheduler::scheduler_playlist& copy = *again.scheduler().get_manager().get_playlist(0);
    ASSERT_EQ(copy.get_event_count(), 2u);
    EXPECT_EQ(copy.get_event(0)->name, "Go");
    EXPECT_EQ(copy.get_event(0)->external_id, 4);
    EXPECT_EQ(static_cast<const krel::scheduler::media_event&>(*copy.get_event(1)).get_loop_count(), 2);
    // Reading renumbers the events from the stored counter.
    EXPECT_EQ(copy.get_event(0)->id, 2);
    EXPECT_EQ(copy.get_next_event_id(), 4);
    EXPECT_TRUE(messages_at(krel::log_level_error).empty());
}

} // namespace

namespace
{

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct scratch_folder
{
    scratch_folder()
    {
        char name[] = "/tmp/velkran_project_XXXXXX";
        path = mkdtemp(name);
    }
    ~scratch_folder() { std::filesystem::remove_all(path); }
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::filesystem::path path;
};

} // namespace

TEST_F(project_data_test, a_text_with_a_wrong_magic_is_kept_for_inspection_up_to_one_mebibyte)
{
    scratch_folder logs;
    krel::directory_manager* directories = krel::directory_manager::instance();
    const std::string previous = directories->get_directory(krel::dir_logs);
    directories->set_directory(krel::dir_logs, logs.path.string() + "/");
    logs.write("network_error.log", "an older dump");
    std::string text = "not a project\n<data>\n";
    text += std::string(3 << 20, 'x');
    project_data doc;
    read_into(doc, text);
    directories->set_directory(krel::dir_logs, previous);

    const std::string dump = file_text(logs.path / "network_error.log");
    EXPECT_EQ(dump.size(), project_data::max_error_dump);
    EXPECT_EQ(dump.compare(0, 22, "not a project\n<data>\nx"), 0);
    EXPECT_FALSE(messages_at(krel::log_level_error).empty());
    // Written whole through a temporary: nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs.path), std::filesystem::directory_iterator()),
              1);
}


namespace
{
TEST_F(project_data_test, the_remote_clients_are_kept_only_when_set)
{
    project_data plain;
    EXPECT_EQ(text_of(plain).find("<remote_clients>"), std::string::npos);

    project_data set;
    set.set_local_orvane_id("srv");
    set.remote_clients = {"10.77.0.0/24", "192.168.1.20"};
    const std::string text = text_of(set);
    EXPECT_NE(text.find("<remote_clients>\n10.77.0.0/24\n192.168.1.20\n</remote_clients>\n"), std::string::npos);
    project_data back;
    back.set_local_orvane_id("srv");
    EXPECT_EQ(read_into(back, text), 0);
    EXPECT_EQ(back.remote_clients, set.remote_clients);
}
} // namespace
