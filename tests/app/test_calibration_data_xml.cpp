// The older calibration texts: the colour-correction, calibration, preset and
// projector preset readers, the document's preset list, and the older
// projectors read into outputs.
#include "app/calibration_data_xml.h"
#include "app/orvane_data.h"
#include "app/project_data.h"
#include "krel/config_singleton_impl.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <sstream>
#include <tuple>

namespace
{

using namespace krel;

class calibration_data_xml_test : public test::log_capture
{
  protected:
    static std::string calibration_text(int32_t mode)
    {
        calibration_tools::calibration_3d_interface c;
        c.set_calibration_mode(mode);
        std::ostringstream os;
        os << "<calibration_data>\n<calib_interface>\n";
        c.write(os);
        os << "</calib_interface>\n</calibration_data>\n";
        return os.str();
    }

    static std::string map_entry(int32_t key)
    {
        return "<multi_calibration_data_map_list_iter>\n<key>\n" + std::to_string(key) +
               "\n</key>\n<multi_calibration_data>\n" + calibration_text(0) +
               "</multi_calibration_data>\n</multi_calibration_data_map_list_iter>\n";
    }
};

TEST_F(calibration_data_xml_test, color_correction_gammas_are_inverted)
{
    struct row
    {
        std::string body;
        double proj_gamma;
        double alpha_gamma;
        bool reported;
    };
    const row rows[] = {
        {"<proj_gamma>\n2\n</proj_gamma>\n", 0.5, 2.2, false},
        {"<proj_gamma>\n0\n</proj_gamma>\n", 1.0, 2.2, false},
        {"<proj_gamma>\n-3\n</proj_gamma>\n", 1.0, 2.2, false},
        {"<proj_gamma_new>\n2\n</proj_gamma_new>\n", 2.0, 2.2, false},
        {"<alpha_gamma>\n4\n</gamma>\n", 1.0, 0.25, false},
        {"<gamma>\n4\n</alpha_gamma>\n", 1.0, 0.25, false},
        {"<alpha_gamma>\n4\n</oops>\n", 1.0, 0.25, true},
        {"<alpha_gamma_new>\n3\n</alpha_gamma_new>\n", 1.0, 3.0, false},
    };
    for (const row& r : rows)
    {
        krel::log_manager::destroy_instance();
        blending::blending_parameters_data b;
        std::istringstream is("<color_correction_data>\n" + r.body + "</color_correction_data>\n");
        EXPECT_TRUE(read_color_correction_data(is, b));
        EXPECT_DOUBLE_EQ(b.proj_gamma_new, r.proj_gamma) << r.body;
        EXPECT_DOUBLE_EQ(b.alpha_gamma_new, r.alpha_gamma) << r.body;
        EXPECT_EQ(logged("token == \"</alpha_gamma>\" || token == \"</gamma>\""), r.reported) << r.body;
    }

    blending::blending_parameters_data b;
    std::istringstream plain(
        "<color_correction_data>\n<brightness>\n0.1\n</brightness>\n<black_level>\n0.2\n"
        "</black_level>\n<alpha_offset_y>\n3\n</alpha_offset_y>\n<unknown>\n9\n</unknown>\n"
        "</color_correction_data>\n");
    read_color_correction_data(plain, b);
    EXPECT_EQ(b.brightness, 0.1);
    EXPECT_EQ(b.black_level, 0.2);
    EXPECT_EQ(b.alpha_offset_y, 3.0);

    // Not its element: nothing read, the stream stays.
    std::istringstream other("<blending_parameters_data>\n</blending_parameters_data>\n");
    EXPECT_FALSE(read_color_correction_data(other, b));
    std::string token;
    other >> token;
    EXPECT_EQ(token, "<blending_parameters_data>");
}

TEST_F(calibration_data_xml_test, presets_and_their_counts)
{
    const std::string data =
        "<calibration_preset_data>\n<calibration_preset_data_name>\nLeft "
        "wall\n</calibration_preset_data_name>\n"
        "<calibration_preset_data_id>\n4\n</"
        "calibration_preset_data_id>\n<calibration_preset_data_orvane_id>\n"
        "10.0.0.2\n</calibration_preset_data_orvane_id>\n<calibration_preset_data_projector_id>\n2\n"
        "</calibration_preset_data_projector_id>\n<calibration_preset_data_preset_id>\n7\n"
        "</calibration_preset_data_preset_id>\n<calibration_preset_data_cc_data>\n<color_correction_data>\n"
        "<proj_gamma>\n4\n</proj_gamma>\n</color_correction_data>\n</calibration_preset_data_cc_data>\n"
        "<calibration_preset_data_selected>\n1\n</calibration_preset_data_selected>\n</"
        "calibration_preset_data>\n";
    const auto preset_text = [&](const std::string& size, int iterations)
    {
        std::string text =
            "<calibration_preset>\n<calibration_preset_name>\nShow A\n</calibration_preset_name>\n"
            "<calibration_preset_id>\n3\n</calibration_preset_id>\n<calibration_preset_list_size>\n" +
            size + "\n</calibration_preset_list_size>\n<calibration_preset_list>\n";
        for (int i = 0; i < iterations; ++i)
            text += "<calibration_preset_list_iter>\n" + data + "</calibration_preset_list_iter>\n";
        return text + "</calibration_preset_list>\n</calibration_preset>\n";
    };

    calibration_preset preset;
    std::istringstream is(preset_text("2", 2));
    ASSERT_TRUE(read_calibration_preset(is, preset));
    EXPECT_EQ(preset.name, "Show A");
    EXPECT_EQ(preset.id, 3);
    ASSERT_EQ(preset.preset_list.size(), 2u);
    const calibration_preset_data& d = preset.preset_list[1];
    EXPECT_EQ(d.name, "Left wall");
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.server_key, "10.0.0.2");
    EXPECT_EQ(d.projector_id, 2);
    EXPECT_EQ(d.preset_id, 7);
    EXPECT_EQ(d.blending.proj_gamma_new, 0.25);
    EXPECT_TRUE(d.selected);
    EXPECT_FALSE(logged("iter"));

    // More iterations than the size: the extra ones are read past and reported.
    std::istringstream extra(preset_text("1", 3));
    read_calibration_preset(extra, preset);
    EXPECT_EQ(preset.preset_list.size(), 1u);
    EXPECT_TRUE(logged("preset_list_size == iter"));

    // A negative size is reported and taken as 0; a huge one is capped.
    krel::log_manager::destroy_instance();
    std::istringstream negative(preset_text("-5", 0));
    read_calibration_preset(negative, preset);
    EXPECT_TRUE(preset.preset_list.empty());
    EXPECT_TRUE(logged("calibration_preset_list_size >= 0"));
    std::istringstream huge(preset_text("2000000000", 1));
    read_calibration_preset(huge, preset);
    EXPECT_EQ(preset.preset_list.size(), size_t(max_legacy_list_size));
    EXPECT_TRUE(logged("calibration_preset_list_size <= 65536"));

    // The document's list: two presets, in order.
    std::vector<calibration_preset> presets(5);
    const std::string list = "<calibration_presets_list_iter>\n" + preset_text("1", 1) +
                             "</calibration_presets_list_iter>\n<calibration_presets_list_iter>\n" +
                             preset_text("0", 0) +
                             "</calibration_presets_list_iter>\n</calibration_presets_list>\n";
    std::istringstream list_stream(list);
    EXPECT_FALSE(read_calibration_presets("<other>", list_stream, 2, presets));
    EXPECT_TRUE(read_calibration_presets("<calibration_presets_list>", list_stream, 2, presets));
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].preset_list.size(), 1u);
    EXPECT_TRUE(presets[1].preset_list.empty());
    krel::log_manager::destroy_instance();
    std::istringstream again(list);
    read_calibration_presets("<calibration_presets_list>", again, -1, presets);
    EXPECT_TRUE(presets.empty());
    EXPECT_TRUE(logged("calibration_presets_size >= 0"));
}

TEST_F(calibration_data_xml_test, projector_presets_keep_the_keys_the_text_names)
{
    multi_calibration_data preset;
    preset.calibrations[2] = std::make_shared<calibration_tools::calibration_3d_interface>();
    const std::string text = "<multi_calibration_data>\n<multi_calibration_data_name>\nFront\n"
                             "</multi_calibration_data_name>\n<multi_calibration_data_id>\n5\n"
                             "</multi_calibration_data_id>\n<multi_calibration_data_mode_flat>\n1\n"
                             "</multi_calibration_data_mode_flat>\n<multi_calibration_data_map_size>\n2\n"
                             "</multi_calibration_data_map_size>\n<current_calibration_data_id>\n3\n"
                             "</current_calibration_data_id>\n<mcd_view_rotation>\n90\n</mcd_view_rotation>\n"
                             "<multi_calibration_data_map_list>\n" +
                             map_entry(1) + map_entry(-4) + map_entry(3) +
                             "</multi_calibration_data_map_list>\n</multi_calibration_data>\n";
    std::istringstream is(text);
    ASSERT_TRUE(read_multi_calibration_data(is, preset));
    EXPECT_EQ(preset.name, "Front");
    EXPECT_EQ(preset.id, 5);
    EXPECT_TRUE(preset.flat_mode);
    EXPECT_EQ(preset.current_calibration_id, 3);
    EXPECT_EQ(preset.view_rotation, 90);
    std::vector<int32_t> keys;
    for (const auto& [key, calibration] : preset.calibrations)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 3}));
    // Three iterations against a size of 2.
    EXPECT_TRUE(logged("calibration_data_map_size == iter"));
}

TEST_F(calibration_data_xml_test, older_projectors_become_outputs)
{
    const std::string preset =
        "<projector_preset_list>\n<projector_preset_list_iter>\n<multi_calibration_data>\n"
        "<multi_calibration_data_map_size>\n1\n</multi_calibration_data_map_size>\n"
        "<multi_calibration_data_map_list>\n" +
        map_entry(1) +
        "</multi_calibration_data_map_list>\n</multi_calibration_data>\n"
        "</projector_preset_list_iter>\n</projector_preset_list>\n";
    const auto projector = [&](const std::string& name, int id, const std::string& more)
    {
        return "<projector_data_list_iter>\n<projector_data>\n<name>\n" + name + "\n</name>\n<id>\n" +
               std::to_string(id) + "\n</id>\n" + more + "</projector_data>\n</projector_data_list_iter>\n";
    };
    const std::string text = "<orvane_data>\n<orvane_data>\n<canvas_width>\n800\n</canvas_width>\n"
                             "<projector_data_list>\n" +
                             projector("Linked", 4, preset + "<linked_output>\n12\n</linked_output>\n") +
                             projector("no_name", 5, "") + projector("Stage", 6, preset) +
                             "</projector_data_list>\n</orvane_data>\n</orvane_data>\n";
    orvane_data entry("10.0.0.2");
    legacy_projector_state state;
    std::istringstream is(text);
    const uint64_t before = assertion_report_count();
    ASSERT_TRUE(read_legacy_projector_data(is, entry, state));
    ASSERT_EQ(entry.outputs.size(), 3u);
    EXPECT_EQ(entry.outputs[0].name, "Linked");
    EXPECT_EQ(entry.outputs[0].id, 4);
    EXPECT_EQ(entry.outputs[0].linked_output, 12);
    EXPECT_EQ(entry.outputs[1].name, "");
    EXPECT_EQ(entry.outputs[1].id, 5);
    EXPECT_EQ(entry.outputs[2].name, "Stage");

    // Only the unlinked projector with presets waits for the scene.
    EXPECT_TRUE(state.older_projectors);
    ASSERT_EQ(state.pending.size(), 1u);
    EXPECT_EQ(state.pending[0].entry, &entry);
    EXPECT_EQ(state.pending[0].output_index, 2u);
    EXPECT_EQ(state.pending[0].presets.size(), 1u);
    EXPECT_EQ(assertion_report_count() - before, 0u);

    // A current text changes nothing.
    orvane_data current("10.0.0.3");
    std::ostringstream os;
    current.write(os);
    std::istringstream current_text("<orvane_data>\n" + os.str() + "</orvane_data>\n");
    legacy_projector_state untouched;
    read_legacy_projector_data(current_text, current, untouched);
    EXPECT_TRUE(current.outputs.empty());
    EXPECT_FALSE(untouched.older_projectors);

    // An iteration without a projector ends the reading of the entry.
    orvane_data broken("b");
    std::istringstream bad("<orvane_data>\n<orvane_data>\n<projector_data_list>\n<projector_data_list_iter>\n"
                           "<other>\n</projector_data_list_iter>\n</projector_data_list>\n</orvane_data>\n"
                           "</orvane_data>\n");
    EXPECT_FALSE(read_legacy_projector_data(bad, broken, untouched));
    EXPECT_TRUE(broken.outputs.empty());
}

TEST_F(calibration_data_xml_test, an_older_document_reads_its_presets_and_projectors)
{
    krel::config_singleton::instance();
    project_data doc;
    doc.set_local_orvane_id("local");
    doc.reset_orvane_data();
    std::ostringstream os;
    doc.write(os);
    std::string text = os.str();
    // The older elements: two document presets and an older projector.
    const std::string presets =
        "<calibration_presets_size>\n2\n</calibration_presets_size>\n<calibration_presets_list>\n"
        "<calibration_presets_list_iter>\n<calibration_preset>\n<calibration_preset_name>\nDay\n"
        "</calibration_preset_name>\n</calibration_preset>\n</calibration_presets_list_iter>\n"
        "<calibration_presets_list_iter>\n<calibration_preset>\n<calibration_preset_name>\nNight\n"
        "</calibration_preset_name>\n</calibration_preset>\n</calibration_presets_list_iter>\n"
        "</calibration_presets_list>\n";
    const size_t map_at = text.find("<orvane_data_map_size>");
    ASSERT_NE(map_at, std::string::npos);
    text.insert(map_at, presets);
    const std::string projector =
        "<projector_data_list>\n<projector_data_list_iter>\n<projector_data>\n<name>\nOld\n</name>\n<id>\n3\n"
        "</id>\n</projector_data>\n</projector_data_list_iter>\n</projector_data_list>\n";
    const size_t close_at = text.find("</orvane_data>", text.find("<context_type>"));
    ASSERT_NE(close_at, std::string::npos);
    text.insert(close_at, projector);

    project_data read_back;
    read_back.set_local_orvane_id("local");
    std::istringstream is(text);
    EXPECT_EQ(read_back.read(is), 0);
    ASSERT_EQ(read_back.get_calibration_presets().size(), 2u);
    EXPECT_EQ(read_back.get_calibration_presets()[0].name, "Day");
    EXPECT_EQ(read_back.get_calibration_presets()[1].name, "Night");
    const orvane_data* local = read_back.local_orvane_data();
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->outputs.size(), 1u);
    EXPECT_EQ(local->outputs[0].name, "Old");
    EXPECT_EQ(local->outputs[0].id, 3);
    EXPECT_FALSE(read_back.get_legacy_projectors().older_projectors); // no presets: nothing to convert
}

// Builds the older texts of the conversion: projector presets with their
// calibrations, and the document's presets naming them.
struct older_text
{
    // A calibration in a mode with `active` active points.
    static std::string calibration(int32_t mode, int active)
    {
        calibration_tools::calibration_3d_interface c;
        c.set_calibration_mode(mode);
        c.set_points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {}, false);
        for (int i = 0; i < active; ++i)
            c.is_active[size_t(i)] = true;
        std::ostringstream os;
        os << "<calibration_data>\n<calib_interface>\n";
        c.write(os);
        os << "</calib_interface>\n</calibration_data>\n";
        return os.str();
    }
    // One projector preset: (primitive key, calibration text) entries.
    static std::string preset(int32_t id, const std::string& name,
                              const std::vector<std::pair<int32_t, std::string>>& entries)
    {
        std::string text = "<projector_preset_list_iter>\n<multi_calibration_data>\n"
                           "<multi_calibration_data_name>\n" +
                           name + "\n</multi_calibration_data_name>\n<multi_calibration_data_id>\n" +
                           std::to_string(id) + "\n</multi_calibration_data_id>\n<multi_calibration_data_map_size>\n" +
                           std::to_string(entries.size()) +
                           "\n</multi_calibration_data_map_size>\n<multi_calibration_data_map_list>\n";
        for (const auto& [key, body] : entries)
            text += "<multi_calibration_data_map_list_iter>\n<key>\n" + std::to_string(key) +
                    "\n</key>\n<multi_calibration_data>\n" + body +
                    "</multi_calibration_data>\n</multi_calibration_data_map_list_iter>\n";
        return text + "</multi_calibration_data_map_list>\n</multi_calibration_data>\n"
                      "</projector_preset_list_iter>\n";
    }
    // A document preset: (server key, projector id, preset id) records.
    static std::string document_preset(const std::string& name,
                                       const std::vector<std::tuple<std::string, int32_t, int32_t>>& records)
    {
        std::string text = "<calibration_presets_list_iter>\n<calibration_preset>\n<calibration_preset_name>\n" +
                           name + "\n</calibration_preset_name>\n<calibration_preset_list_size>\n" +
                           std::to_string(records.size()) +
                           "\n</calibration_preset_list_size>\n<calibration_preset_list>\n";
        for (const auto& [server, projector, preset] : records)
            text += "<calibration_preset_list_iter>\n<calibration_preset_data>\n"
                    "<calibration_preset_data_orvane_id>\n" +
                    server + "\n</calibration_preset_data_orvane_id>\n<calibration_preset_data_projector_id>\n" +
                    std::to_string(projector) +
                    "\n</calibration_preset_data_projector_id>\n<calibration_preset_data_preset_id>\n" +
                    std::to_string(preset) +
                    "\n</calibration_preset_data_preset_id>\n</calibration_preset_data>\n"
                    "</calibration_preset_list_iter>\n";
        return text + "</calibration_preset_list>\n</calibration_preset>\n</calibration_presets_list_iter>\n";
    }
};

TEST_F(calibration_data_xml_test, older_presets_become_scene_projectors_keys_views_and_scene_presets)
{
    krel::config_singleton::instance();
    project_data doc;
    doc.set_local_orvane_id("local");
    doc.reset_orvane_data();
    std::ostringstream os;
    doc.write(os);
    std::string text = os.str();
    // "Day" selects the projector's preset 2, "Night" its preset 7 (no
    // calibrations, so no key) and a preset of a server the map lacks.
    const std::string presets = "<calibration_presets_size>\n2\n</calibration_presets_size>\n"
                                "<calibration_presets_list>\n" +
                                older_text::document_preset("Day", {{"local", 3, 2}}) +
                                older_text::document_preset("Night", {{"local", 3, 7}, {"elsewhere", 3, 2}}) +
                                "</calibration_presets_list>\n";
    text.insert(text.find("<orvane_data_map_size>"), presets);
    using older_text_entries = std::vector<std::pair<int32_t, std::string>>;
    const std::string projector =
        "<projector_data_list>\n<projector_data_list_iter>\n<projector_data>\n<name>\nOld\n</name>\n<id>\n3\n"
        "</id>\n<projector_preset_list>\n" +
        older_text::preset(7, "Empty", {}) +
        older_text::preset(2, "Front",
                           older_text_entries{{1, older_text::calibration(0, 4)},
                                              {5, older_text::calibration(1, 5)}}) +
        older_text::preset(9, "Back", older_text_entries{{4, older_text::calibration(0, 3)}}) +
        "</projector_preset_list>\n</projector_data>\n</projector_data_list_iter>\n</projector_data_list>\n";
    text.insert(text.find("</orvane_data>", text.find("<context_type>")), projector);

    project_data read_back;
    read_back.set_local_orvane_id("local");
    std::istringstream is(text);
    EXPECT_EQ(read_back.read(is), 0);
    sg::scene_graph& scene = read_back.scene_graph();
    const std::vector<sg::primitive*> projectors = scene.get_projectors(true, true, true);
    ASSERT_EQ(projectors.size(), 1u) << "one scene projector for the older projector";
    sg::primitive* made = projectors[0];
    const orvane_data* local = read_back.local_orvane_data();
    ASSERT_EQ(local->outputs.size(), 1u);
    EXPECT_EQ(local->outputs[0].linked_output, made->id_);

    // A key per preset that holds calibrations, named after it; a view per
    // usable calibration (automatic, four active points) after the key's own.
    sg::primitive_key_list& keys = made->get_keys();
    ASSERT_EQ(keys.size(), 2);
    auto* front = dynamic_cast<sg::projector_animation_key*>(keys.get_key(0));
    auto* back = dynamic_cast<sg::projector_animation_key*>(keys.get_key(1));
    ASSERT_TRUE(front && back);
    EXPECT_EQ(front->name, "Front");
    EXPECT_EQ(back->name, "Back");
    ASSERT_EQ(front->view_control_count(), 2);
    EXPECT_EQ(front->views[1].get_prim_ref_id(), 1);
    EXPECT_EQ(front->views[1].get_calibration_interface().count_active_points(), 4);
    EXPECT_EQ(back->view_control_count(), 1);

    // The document presets are the scene presets, told apart by their ids;
    // each selects the key made from the preset it names (an earlier preset
    // without calibrations made no key, so positions would pick the wrong one).
    std::vector<sg::scene_state_key>& scene_presets = scene.get_key_interface().get_state_keys();
    ASSERT_EQ(scene_presets.size(), 2u);
    EXPECT_EQ(scene_presets[0].name_, "Day");
    EXPECT_EQ(scene_presets[1].name_, "Night");
    EXPECT_NE(scene_presets[0].id_, scene_presets[1].id_);
    const sg::sg_animation_key_data* day = scene_presets[0].find_key_data(made->id_);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->primitive_animation_key_id, front->id);
    if (const sg::sg_animation_key_data* night = scene_presets[1].find_key_data(made->id_))
        EXPECT_NE(night->primitive_animation_key_id, front->id);

    // Saved, the converted project is a current one: read again, nothing is
    // converted twice.
    std::ostringstream saved;
    read_back.write(saved);
    project_data again;
    again.set_local_orvane_id("local");
    std::istringstream saved_in(saved.str());
    EXPECT_EQ(again.read(saved_in), 0);
    EXPECT_EQ(again.scene_graph().get_projectors(true, true, true).size(), 1u);
    EXPECT_EQ(again.local_orvane_data()->outputs.at(0).linked_output, made->id_);
    EXPECT_EQ(again.scene_graph().get_key_interface().get_state_keys().size(), 2u);
}

} // namespace
