// The server and output actions through the model's dispatcher: events as
// the panel, remote clients and peers send them, against the project's
// server records.
#include "app/model_frame.h"
#include "app/orvane_model.h"
#include "app/project_data.h"
#include "app/server_output_actions.h"
#include "krel/clipboard.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/sg/led/led_processor.h"
#include "krel/sg/projector.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/undo_manager_impl.h"
#include "krel/xml_stream.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
using krel::kglui::event;
using krel::kglui::message_box;

class server_output_actions_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        krel::kglui::kglui_interface::destroy_instance();
        char folder[] = "/tmp/velkran_outputs_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        krel::directory_manager::instance()->set_directory(6, folder_.string() + "/");
        krel::set_server_output_box_presenter([this](message_box* box) { boxes.emplace_back(box); });
        model = make_model(tcp_out, udp_out);
        local = model->get_local_orvane_id();
        doc().get_or_create_orvane_data("other")->orvane_type = 2;
        doc().update_orvane_ids();
        model->get_network().add_host("other");
    }
    void TearDown() override
    {
        model.reset();
        boxes.clear();
        krel::set_server_output_box_presenter({});
        krel::undo_manager::instance()->clear();
        krel::kglui::kglui_interface::destroy_instance();
        fs::remove_all(folder_);
        log_capture::TearDown();
    }

    // A model whose peer messages land in the given lists.
    std::unique_ptr<krel::orvane_model> make_model(std::vector<std::string>& tcp, std::vector<std::string>& udp)
    {
        auto made = std::make_unique<krel::orvane_model>();
        made->set_clock([this] { return now; });
        krel::orvane_model::exchange_channel channel;
        channel.send_tcp_message = [&tcp](const std::string& text) { tcp.push_back(text); };
        channel.send_udp_message = [&udp](const std::string& text) { udp.push_back(text); };
        made->set_exchange_channel(std::move(channel));
        return made;
    }

    krel::project_data& doc() { return model->get_project(); }
    krel::orvane_data& other() { return *doc().find_orvane_data("other"); }

    void run(event e) { model->execute_event(e); }
    // The server-keyed event of a panel.
    static event on(int32_t id, const std::string& key)
    {
        event e(0, id);
        e.s_id = key;
        return e;
    }
    static event with_i(int32_t id, const std::string& key, int32_t i)
    {
        event e = on(id, key);
        e.i = i;
        return e;
    }
    static event with_text(int32_t id, const std::string& key, const std::string& text)
    {
        event e = on(id, key);
        e.s = text;
        return e;
    }
    static event with_flag(int32_t id, const std::string& key, bool b)
    {
        event e = on(id, key);
        e.b = b;
        return e;
    }
    void add_outputs(krel::orvane_data& server, int n)
    {
        for (int k = 0; k < n; ++k)
            server.add_output(true);
    }
    // Presses the button of the newest box at `place`: its event goes
    // through the dispatcher as the toolkit sends it.
    void press(size_t place)
    {
        ASSERT_FALSE(boxes.empty());
        event e = boxes.back()->buttons_[place].event;
        if (e.id > 0)
            run(e);
    }
    std::vector<std::string> names(const krel::orvane_data& server)
    {
        std::vector<std::string> found;
        for (const auto& output : server.outputs)
            found.push_back(output.name);
        return found;
    }

    fs::path folder_;
    int64_t now = 100000;
    std::unique_ptr<krel::orvane_model> model;
    std::string local;
    std::vector<std::string> tcp_out, udp_out;
    std::vector<std::unique_ptr<message_box>> boxes;
};

TEST_F(server_output_actions_test, resolution_presets_and_typed_sizes_follow_the_store_rule)
{
    add_outputs(other(), 2);
    const struct
    {
        event e;
        int32_t width, height;
        bool custom;
    } rows[] = {
        {with_i(40008, "other", 40016), 1920, 1080, false},
        {with_i(40008, "other", 40018), 1920, 1080, true},
        {with_i(40008, "other", 40049), 4096, 2160, false},
        // Triple-wide with two outputs: nothing changes.
        {with_i(40008, "other", 10003066), 4096, 2160, false},
        {with_i(40008, "other", 12345), 4096, 2160, false},
        {with_i(40008, "other", 40009), 500, 500, false},
        // Typed: clamped to the sizes a window may have; unreadable text changes nothing.
        {with_text(40019, "other", "50"), 128, 500, false},
        {with_text(40019, "other", "20000"), 16384, 500, false},
        {with_text(40020, "other", "1080"), 16384, 1080, false},
        {with_text(40020, "other", "tall"), 16384, 1080, false},
        {with_text(40020, "other", "nan"), 16384, 1080, false},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.e.id * 100000000LL + r.e.i);
        run(r.e);
        EXPECT_EQ(other().ui.projector_resolution_x, r.width);
        EXPECT_EQ(other().ui.projector_resolution_y, r.height);
        EXPECT_EQ(other().ui.custom_projector_resolution, r.custom);
    }
    // The typed size also went to the selected output.
    EXPECT_EQ(other().outputs[0].c_width, 16384);
    EXPECT_EQ(other().outputs[0].c_height, 1080);
    EXPECT_EQ(other().outputs[1].c_width, -1);

    // Controller presets and typed sizes.
    run(with_i(40021, "other", 40023));
    EXPECT_EQ(other().ui.controller_resolution_x, 2048);
    EXPECT_EQ(other().ui.controller_resolution_y, 768);
    run(with_i(40021, "other", 40038));
    EXPECT_TRUE(other().ui.custom_controller_resolution);
    run(with_text(40039, "other", "1600"));
    run(with_text(40040, "other", "99999"));
    EXPECT_EQ(other().ui.controller_resolution_x, 1600);
    EXPECT_EQ(other().ui.controller_resolution_y, 16384);

    // A third output allows triple-wide widths, which place the outputs
    // after the controller's screen; a display master always does.
    add_outputs(other(), 1);
    run(with_i(40008, "other", 10003067));
    EXPECT_EQ(other().ui.projector_resolution_x, 12803);
    EXPECT_EQ(other().ui.projector_resolution_y, 1024);
    EXPECT_EQ(other().ui.projector_x_offset, 1600);
    // Removing the third output falls back to one 1280 output width.
    event remove = with_i(10003016, "other", 2);
    remove.et = 0;
    run(remove);
    EXPECT_EQ(other().output_count(), 2);
    EXPECT_EQ(other().ui.projector_resolution_x, 1280);
    other().orvane_type = 1;
    run(with_i(40021, "other", 40034));
    EXPECT_EQ(other().ui.projector_x_offset, 1920);

    // An unknown server changes nothing; the selection still names it.
    run(with_i(40008, "missing", 40016));
    EXPECT_EQ(doc().get_selected_id(), "missing");
    EXPECT_EQ(other().ui.projector_resolution_x, 1280);
}

TEST_F(server_output_actions_test, offsets_window_options_and_this_machines_options)
{
    add_outputs(other(), 2);
    event select = with_i(10003016, "other", 1);
    select.et = 13;
    run(select);
    for (const auto& [text, stored] : std::vector<std::pair<std::string, int32_t>>{{"12", 12}, {"-5", -1}, {"x", -1}, {"99999999999", -1}})
    {
        run(with_text(40046, "other", text));
        EXPECT_EQ(other().outputs[1].o_x, stored) << text;
    }
    run(with_text(40047, "other", "30"));
    EXPECT_EQ(other().outputs[1].o_y, 30);
    EXPECT_EQ(other().outputs[0].o_x, -1);

    run(with_flag(10100241, "other", true));
    EXPECT_FALSE(other().auto_window_creation);
    run(with_flag(10003401, "other", false));
    EXPECT_FALSE(other().ui.draw_canvas_view);
    run(with_flag(10100294, "other", true));
    EXPECT_TRUE(other().letter_boxed_window);
    run(with_flag(10003422, "other", false));
    EXPECT_FALSE(other().triple_buffering);
    run(with_flag(10003116, "other", false));
    EXPECT_FALSE(other().msaa);
    // Only this machine's MSAA reaches the interface's drawing.
    krel::kglui::kglui_interface* ui = krel::kglui::kglui_interface::instance();
    ui->multisample_ = false;
    run(with_flag(10003116, "other", true));
    EXPECT_FALSE(ui->multisample_);
    for (bool on : {false, true})
    {
        run(with_flag(10003116, model->get_local_orvane_id(), on));
        EXPECT_EQ(ui->multisample_, on);
    }
    other().context_type = 3;
    run(with_i(10003117, "other", 2));
    EXPECT_EQ(other().context_type, 0);

    // Options of this machine alone.
    const struct
    {
        int32_t id;
        bool b;
        std::function<bool()> value;
    } local_rows[] = {
        {10003087, false, [&] { return model->local_orvane_data().ui.auto_move_windows; }},
        {10003410, true, [&] { return model->local_orvane_data().ui.force_foreground_application; }},
        {10003411, false, [&] { return model->local_orvane_data().ui.disable_sleep_mode; }},
    };
    for (const auto& r : local_rows)
    {
        run(with_flag(r.id, "", r.b));
        EXPECT_EQ(r.value(), r.b) << r.id;
    }
    run(on(10113800, ""));
    EXPECT_TRUE(model->local_orvane_data().ui.runtime_output_flag);
    run(on(1013799, ""));
    EXPECT_FALSE(model->local_orvane_data().ui.runtime_output_flag);
    EXPECT_TRUE(other().ui.auto_move_windows);

    run(on(10003055, ""));
    EXPECT_EQ(model->local_orvane_data().ui.layout_mode, 3);
    run(on(10003054, ""));
    EXPECT_EQ(model->local_orvane_data().ui.layout_mode, 1);
}

TEST_F(server_output_actions_test, the_output_list_selects_renames_removes_and_moves_within_the_list)
{
    add_outputs(other(), 4);
    const auto list_event = [](int32_t et, int32_t i, double ad = -1.0, double cd = -1.0)
    {
        event e = with_i(10003016, "other", i);
        e.et = et;
        e.ad = ad;
        e.cd = cd;
        return e;
    };
    // Towards the end it lands before the drop position, towards the start at it.
    run(list_event(14, 0, 2.0, 1.0));
    EXPECT_EQ(names(other()), (std::vector<std::string>{"other 02", "other 03", "other 01", "other 04"}));
    run(list_event(14, 3, 0.0, 0.0));
    EXPECT_EQ(names(other()), (std::vector<std::string>{"other 04", "other 02", "other 03", "other 01"}));
    run(list_event(14, 1, 100.0, 0.0));
    EXPECT_EQ(names(other()), (std::vector<std::string>{"other 04", "other 03", "other 01", "other 02"}));

    event rename = list_event(7, 2);
    rename.s = "Stage left";
    run(rename);
    EXPECT_EQ(other().outputs[2].name, "Stage left");
    run(list_event(13, 3));
    EXPECT_EQ(other().selected_output, 3);

    // Indices from remote clients and peers outside the list do nothing.
    const auto before = names(other());
    for (const int32_t bad : {-1, 4, 1 << 30})
    {
        run(list_event(13, bad));
        run(list_event(7, bad));
        run(list_event(0, bad));
        run(list_event(14, bad, 0.0, 0.0));
        event link = on(41000, "other " + std::to_string(bad));
        link.i = 5;
        run(link);
    }
    event nan_drop = list_event(14, 0, std::nan(""), 0.0);
    run(nan_drop);
    EXPECT_EQ(names(other()), before);
    EXPECT_EQ(other().selected_output, 3);
    for (const auto& output : other().outputs)
        EXPECT_EQ(output.linked_output, -1);

    run(list_event(0, 0));
    EXPECT_EQ(names(other()), (std::vector<std::string>{"other 03", "Stage left", "other 02"}));

    // Links: the text holds the server and the output index.
    event link = on(41042, "other 1");
    link.i = 17;
    run(link);
    EXPECT_EQ(other().outputs[1].linked_output, 17);
}

TEST_F(server_output_actions_test, new_outputs_are_asked_for_then_added_except_on_a_controller)
{
    run(on(10003017, "other"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->title_, "Create Display");
    EXPECT_EQ(boxes[0]->text_, "Do you want to create a display in the 3D Scene and link it to this output?");
    EXPECT_EQ(boxes[0]->buttons_[0].caption, "Create Projector");
    EXPECT_EQ(boxes[0]->buttons_[1].caption, "Create LED Processor");
    EXPECT_EQ(boxes[0]->buttons_[2].caption, "No, Let Me Link");
    EXPECT_EQ(boxes[0]->buttons_[2].key, 27);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(boxes[0]->buttons_[k].event.id, 10003400);
        EXPECT_EQ(boxes[0]->buttons_[k].event.i, int32_t(k == 2 ? 0 : k + 1));
        EXPECT_EQ(boxes[0]->buttons_[k].event.s_id, "other");
    }
    press(2);
    ASSERT_EQ(other().output_count(), 1);
    EXPECT_EQ(other().outputs[0].name, "other 01");
    EXPECT_EQ(other().outputs[0].c_width, -1);
    EXPECT_EQ(other().outputs[0].linked_output, -1);
    EXPECT_EQ(other().next_generate_projector_id, 1);

    // A peer's box request shows nothing here.
    event peer = on(10003017, "other");
    peer.id += 1000000000;
    model->execute_peer_event(peer);
    EXPECT_EQ(boxes.size(), 1u);

    other().orvane_type = 0;
    run(with_i(10003400, "other", 0));
    EXPECT_EQ(other().output_count(), 1);
}

TEST_F(server_output_actions_test, servers_are_selected_given_roles_masters_and_removed)
{
    const std::vector<std::string> keys = doc().get_orvane_ids();
    ASSERT_EQ(keys.size(), 2u);
    event pick = on(43007, "");
    pick.c_id = 1;
    run(pick);
    EXPECT_EQ(doc().get_selected_id(), keys[1]);
    pick.c_id = 2;
    run(pick);
    pick.c_id = -1;
    run(pick);
    EXPECT_EQ(doc().get_selected_id(), keys[1]);

    run(with_i(10003077, "other", 4));
    EXPECT_EQ(other().orvane_type, 4);
    run(with_i(10003077, "missing", 1));
    EXPECT_EQ(other().orvane_type, 4);

    const std::string names[] = {"tessik", "autocalib", "io", "dmx", "ds"};
    // The project's order of the master names: tessik, autocalib, dmx, ds, io.
    const size_t slot[] = {0, 1, 4, 2, 3};
    for (int32_t k = 0; k < 5; ++k)
    {
        run(with_text(10003301 + k, "", names[k]));
        EXPECT_EQ(doc().master_names[slot[k]], names[k]);
        run(with_text(10003301 + k, "", "-default-"));
        EXPECT_EQ(doc().master_names[slot[k]], "");
    }
    run(with_flag(36004, "", true));
    EXPECT_TRUE(doc().show_linked_displays_only);

    run(on(10003031, ""));
    ASSERT_EQ(udp_out.size(), 1u);
    EXPECT_EQ(udp_out[0], "<get_local_orvane_id> </get_local_orvane_id>");

    // Another server's record and host go; this machine saves and quits
    // after the fade.
    run(on(10003032, "other"));
    EXPECT_EQ(doc().find_orvane_data("other"), nullptr);
    const std::vector<std::string>& hosts = model->get_network().hosts;
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "other"), 0) << ::testing::PrintToString(hosts);
    EXPECT_FALSE(model->get_frame().deferred_pending());
    run(on(10003032, local));
    EXPECT_NE(doc().find_orvane_data(local), nullptr);
    EXPECT_TRUE(model->get_frame().deferred_pending());
}

TEST_F(server_output_actions_test, canvas_sizes_are_even_and_applied_to_one_or_every_server)
{
    event width = on(10003085, "other");
    width.d = 1921.7;
    run(width);
    EXPECT_EQ(other().canvas_width, 1920);
    event height = on(10003086, "other");
    height.d = 1081;
    run(height);
    EXPECT_EQ(other().canvas_height, 1080);
    for (const double bad : {std::nan(""), 1e300, -1e300})
    {
        height.d = bad;
        run(height);
        EXPECT_EQ(other().canvas_height, 1080);
    }
    run(on(10003084, "other"));
    EXPECT_EQ(model->local_orvane_data().canvas_width, 1920);
    EXPECT_EQ(model->local_orvane_data().canvas_height, 1080);
}

TEST_F(server_output_actions_test, sync_from_a_server_and_the_projects_share_reach_the_peers_once)
{
    event sync = on(340, "");
    sync.cs_id = local;
    run(sync);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->text_, "Are you sure you want to sync from : \"" + local + "\" ?");
    EXPECT_EQ(boxes[0]->buttons_[0].caption, "Yes");
    EXPECT_EQ(boxes[0]->buttons_[1].caption, "Cancel");
    tcp_out.clear();
    press(0);
    // The project from the server named, and the event forwarded so the
    // other servers check it too.
    ASSERT_EQ(tcp_out.size(), 2u);
    EXPECT_EQ(tcp_out[0].rfind("1 ", 0), 0u);
    EXPECT_EQ(tcp_out[1].rfind("2\n", 0), 0u);
    event forwarded;
    std::istringstream(tcp_out[1].substr(2)) >> forwarded;
    EXPECT_EQ(forwarded.id, 1000000341);
    EXPECT_EQ(forwarded.s_id, local);

    tcp_out.clear();
    event named_other = with_flag(341, "other", true);
    named_other.id += 1000000000;
    model->execute_peer_event(named_other);
    EXPECT_TRUE(tcp_out.empty());

    run(on(42003, ""));
    ASSERT_EQ(tcp_out.size(), 1u);
    EXPECT_EQ(tcp_out[0].rfind("1 ", 0), 0u);
}

TEST_F(server_output_actions_test, output_configurations_are_copied_and_pasted_with_the_line_end)
{
    EXPECT_EQ(krel::server_outputs::write_config("other"),
              "<server_outputs_config>\n<selected_orvane_id>\nother\n</selected_orvane_id>\n\n</server_outputs_config>\n");
    std::string key;
    ASSERT_TRUE(krel::server_outputs::read_config(krel::server_outputs::write_config("stage one"), key));
    EXPECT_EQ(key, "stage one");
    // The form with a literal "/n" after the key's closing tag.
    ASSERT_TRUE(krel::server_outputs::read_config(
        "<server_outputs_config>\n<selected_orvane_id>\nold\n</selected_orvane_id>/n\n</server_outputs_config>\n", key));
    EXPECT_EQ(key, "old");
    EXPECT_FALSE(krel::server_outputs::read_config("<calibration_preset>\n</calibration_preset>\n", key));

    add_outputs(other(), 2);
    other().outputs[0].c_width = 800;
    other().outputs[1].o_y = 40;
    other().outputs[1].linked_output = 9;
    other().ui.controller_resolution_x = 2560;
    other().msaa = false;
    other().letter_boxed_window = true;
    model->select_server("other");
    run(on(347, ""));
    const krel::clipboard_data copied = krel::clipboard::instance()->get_data();
    EXPECT_EQ(copied.get_type(), "server_outputs_config");

    // Onto a controller: refused, nothing changes.
    model->select_server(local);
    ASSERT_EQ(model->local_orvane_data().orvane_type, 0);
    run(on(348, ""));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->title_, "Mission Aborted");
    EXPECT_EQ(boxes[0]->text_, "You're attempting to paste outputs onto a Controller server. Mission aborted.");
    run(with_i(349, "", 1));
    EXPECT_EQ(model->local_orvane_data().output_count(), 0);

    krel::orvane_data& target = *doc().get_or_create_orvane_data("target");
    model->select_server("target");
    run(on(348, ""));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]->text_, "Would you like to assign the same projectors/LED processors to the copied outputs?");
    press(0);
    ASSERT_EQ(target.output_count(), 2);
    EXPECT_EQ(target.outputs[0].c_width, 800);
    EXPECT_EQ(target.outputs[1].o_y, 40);
    EXPECT_EQ(target.outputs[1].linked_output, 9);
    EXPECT_EQ(target.outputs[1].name, "target 02");
    EXPECT_EQ(target.ui.controller_resolution_x, 2560);
    EXPECT_FALSE(target.msaa);
    EXPECT_TRUE(target.letter_boxed_window);
    press(1);
    EXPECT_EQ(target.output_count(), 4);
    EXPECT_EQ(target.outputs[3].linked_output, -1);

    // Pasted onto the server it was copied from: its outputs once more.
    model->select_server("other");
    run(with_i(349, "", 0));
    EXPECT_EQ(other().output_count(), 4);
    EXPECT_EQ(other().outputs[2].c_width, 800);

    // Another kind of record on the clipboard: nothing.
    krel::clipboard::instance()->set_data(krel::clipboard_data("calibration preset"));
    run(with_i(349, "", 0));
    EXPECT_EQ(other().output_count(), 4);
}

TEST_F(server_output_actions_test, a_peers_output_change_applies_once_without_going_back)
{
    add_outputs(other(), 1);
    event e = with_i(40008, "other", 40011);
    e.id += 1000000000;
    tcp_out.clear();
    krel::undo_manager* undo = krel::undo_manager::instance();
    const size_t undo_before = undo->get_undo_count();
    model->execute_peer_event(e);
    EXPECT_EQ(other().ui.projector_resolution_x, 1280);
    EXPECT_EQ(other().ui.projector_resolution_y, 720);
    EXPECT_TRUE(tcp_out.empty());
    EXPECT_EQ(undo->get_undo_count(), undo_before);
}

// Two servers: A's output change travels as the forwarded event and B's
// record of the server follows.
TEST_F(server_output_actions_test, an_output_change_on_one_server_appears_on_the_other)
{
    std::vector<std::string> b_tcp, b_udp;
    std::unique_ptr<krel::orvane_model> b = make_model(b_tcp, b_udp);
    std::vector<std::string> to_b;
    krel::orvane_model::exchange_channel b_channel;
    b_channel.take_tcp_messages = [&to_b]
    {
        auto taken = std::move(to_b);
        to_b.clear();
        return taken;
    };
    b_channel.send_tcp_message = [&b_tcp](const std::string& text) { b_tcp.push_back(text); };
    b->set_exchange_channel(std::move(b_channel));
    b->get_project().get_or_create_orvane_data("other")->orvane_type = 2;

    tcp_out.clear();
    run(with_i(10003400, "other", 0));
    run(with_i(40008, "other", 40048));
    event rename = with_i(10003016, "other", 0);
    rename.et = 7;
    rename.s = "Balcony";
    run(rename);
    ASSERT_EQ(tcp_out.size(), 3u);
    to_b = tcp_out;
    b->receive_system_state();

    const krel::orvane_data& seen = *b->get_project().find_orvane_data("other");
    ASSERT_EQ(seen.output_count(), 1);
    EXPECT_EQ(seen.outputs[0].name, "Balcony");
    EXPECT_EQ(seen.ui.projector_resolution_x, 3840);
    EXPECT_EQ(seen.ui.projector_resolution_y, 2160);
    EXPECT_TRUE(b_tcp.empty()) << "B sent the events back";
}

TEST_F(server_output_actions_test, a_new_output_gets_its_display_in_the_scene_linked_to_it)
{
    krel::sg::scene_graph& scene = doc().scene_graph();
    const struct
    {
        int32_t kind;
        int32_t type;
        std::string label;
    } rows[] = {{1, krel::sg::primitive_type_projector, "other 01 - PJ"},
                {2, krel::sg::primitive_type_led_processor, "other 02 - LED"}};
    for (const auto& r : rows)
    {
        scene.set_scene_changed(false);
        run(with_i(10003400, "other", r.kind));
        const krel::orvane_output& added = other().outputs.back();
        krel::sg::primitive* display = scene.get_primitive(added.linked_output);
        ASSERT_NE(display, nullptr) << r.kind;
        EXPECT_TRUE(display->is_a(r.type));
        EXPECT_EQ(display->get_label(), r.label);
        EXPECT_EQ(scene.editor_state().current_primitive_id, display->id_);
        EXPECT_TRUE(scene.is_scene_changed());
    }
    const size_t count = scene.get_all_primitives().size();
    run(with_i(10003400, "other", 0));
    EXPECT_EQ(scene.get_all_primitives().size(), count);
    EXPECT_EQ(other().outputs.back().linked_output, -1);

    run(with_flag(10003412, "", true));
    EXPECT_TRUE(scene.editor_state().display_identification);
}

TEST_F(server_output_actions_test, brightness_and_contrast_reach_the_listed_projectors_and_led_processors_only)
{
    krel::sg::scene_graph& scene = doc().scene_graph();
    auto* projector = dynamic_cast<krel::sg::projector*>(scene.add_projector());
    auto* led = dynamic_cast<krel::sg::led_processor*>(scene.add_led_processor());
    ASSERT_NE(projector, nullptr);
    ASSERT_NE(led, nullptr);
    const auto object = krel::sg::scene_graph::create_primitive(krel::sg::primitive_type_object, "Wall");
    scene.add_primitive(object, true);
    const std::string listed = std::to_string(projector->id_) + " " + std::to_string(led->id_) + " " +
                               std::to_string(object->id_) + " 9999";
    event brightness = with_text(227, listed, "");
    brightness.d = -40;
    run(brightness);
    event contrast = with_text(228, listed, "");
    contrast.d = 150;
    run(contrast);
    EXPECT_DOUBLE_EQ(projector->brightness_, -0.4);
    EXPECT_DOUBLE_EQ(led->brightness, -0.4);
    EXPECT_DOUBLE_EQ(projector->contrast_, 1.5);
    EXPECT_DOUBLE_EQ(led->contrast, 1.5);
    // Not finite, or no list: nothing.
    contrast.d = std::nan("");
    run(contrast);
    contrast.s_id.clear();
    contrast.d = 20;
    run(contrast);
    EXPECT_DOUBLE_EQ(projector->contrast_, 1.5);

    run(on(10003047, std::to_string(led->id_)));
    EXPECT_DOUBLE_EQ(led->brightness, 0.0);
    EXPECT_DOUBLE_EQ(led->contrast, 1.0);
    EXPECT_DOUBLE_EQ(projector->brightness_, -0.4);
}

TEST_F(server_output_actions_test, deleting_primitives_asks_first_then_deletes_with_an_undo_snapshot)
{
    krel::sg::scene_graph& scene = doc().scene_graph();
    const auto wall = krel::sg::scene_graph::create_primitive(krel::sg::primitive_type_object, "Wall");
    const auto floor = krel::sg::scene_graph::create_primitive(krel::sg::primitive_type_object, "Floor");
    scene.add_primitive(wall, true);
    scene.add_primitive(floor, false);
    krel::undo_manager* undo = krel::undo_manager::instance();
    undo->clear();

    // One primitive by its id: asked once, nothing deleted yet.
    event one(0, 120000003);
    one.et = 0;
    one.i = wall->id_;
    run(one);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->title_, "Message Box");
    EXPECT_EQ(boxes[0]->text_, "Deleting this primitive will also erase its Timeline data.\nAre you sure you want to proceed?");
    EXPECT_EQ(boxes[0]->buttons_[0].caption, "OK");
    EXPECT_EQ(boxes[0]->buttons_[1].caption, "Cancel");
    EXPECT_NE(scene.get_primitive(wall->id_), nullptr);
    EXPECT_EQ(undo->get_undo_count(), 0u);
    press(0);
    EXPECT_EQ(scene.get_primitive(wall->id_), nullptr);
    EXPECT_NE(scene.get_primitive(floor->id_), nullptr);
    ASSERT_EQ(undo->get_undo_count(), 1u);
    EXPECT_EQ(undo->get_last_undo_action()->get_action_type(), "save_data");

    // The Delete key takes the selection; with a modifier it is no deletion.
    const auto third = krel::sg::scene_graph::create_primitive(krel::sg::primitive_type_object, "Roof");
    scene.add_primitive(third, false);
    event key(0, 120000003);
    key.et = 6;
    key.i = 46;
    key.ad = key.bd = key.cd = 0.0;
    event shifted = key;
    shifted.ad = 1.0;
    run(shifted);
    EXPECT_EQ(boxes.size(), 1u);
    run(key);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1]->text_,
              "Deleting theses primitives will also erase their Timeline data.\nAre you sure you want to proceed?");

    // A peer's request asks nothing here; its confirmed deletion deletes.
    event peer = one;
    peer.i = floor->id_;
    peer.id += 1000000000;
    model->execute_peer_event(peer);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_NE(scene.get_primitive(floor->id_), nullptr);
    event peer_confirmed = one;
    peer_confirmed.i = floor->id_;
    peer_confirmed.b = true;
    peer_confirmed.id += 1000000000;
    model->execute_peer_event(peer_confirmed);
    EXPECT_EQ(scene.get_primitive(floor->id_), nullptr);
    undo->clear();

    // The scene's synchronisation sends the project, then the io modules.
    tcp_out.clear();
    run(on(120014000, ""));
    ASSERT_GE(tcp_out.size(), 2u);
    EXPECT_EQ(tcp_out[0].rfind("1 ", 0), 0u);
    EXPECT_EQ(tcp_out[1].rfind("10 ", 0), 0u);
}
} // namespace

namespace
{
TEST_F(server_output_actions_test, the_scene_range_runs_the_preset_panels_with_their_undo_steps)
{
    krel::sg::sg_animation_key_interface& keys = model->get_project().scene_graph().get_key_interface();
    const size_t before = keys.get_state_keys().size();
    krel::undo_manager::instance()->clear();
    // "Create preset" of the preset list, 500 past the scene editor's ids.
    krel::kglui::event create(2, krel::orvane_model::scene_editor_id_base + 500 + 3);
    create.et = -1;
    model->execute_event(create);
    EXPECT_EQ(keys.get_state_keys().size(), before + 1);
    krel::undo_manager::instance()->undo();
    EXPECT_EQ(model->get_project().scene_graph().get_key_interface().get_state_keys().size(), before);
    krel::undo_manager::instance()->redo();
    EXPECT_EQ(model->get_project().scene_graph().get_key_interface().get_state_keys().size(), before + 1);
}
} // namespace
