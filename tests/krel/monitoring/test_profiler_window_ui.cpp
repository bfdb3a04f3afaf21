// The profiler window's widgets through the real second-generation
// repository of the profiler holder: controls built by id, events sent by id
// as the application's dispatch sends them, the per-frame update, replay
// controls, the network settings panel, and the first generation's
// statistics panel. The plot is drawn on llvmpipe and read back.
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/list.h"
#include "krel/gl/ui/kglui/menu.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/monitoring/hierarchy_list_rows.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/monitoring/profiler_recorder.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v1.h"
#include "krel/monitoring/profiler_repository_v2.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/server_message.h"
#include "krel/socket/mesh_network.h"
#include "krel/system/system_info.h"
#include "krel/threading/thread_id.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/gpu_test_support.h"
#include "tests/support/show_network.h"

#include <GL/glew.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace krel::monitoring
{
namespace
{

using view::profiler_window;
using w = profiler_window;

constexpr int32_t base = 5000;

// The holder with the second generation active, its exchange driven by the
// test (no timers, no mesh), its window built into a host container.
class window_environment : public kglui::test::ui_environment
{
  protected:
    void set_up_window()
    {
        set_up_ui();
        previous_directory_ = directory_manager::instance()->get_directory(dir_monitoring);
        directory_manager::instance()->set_directory(dir_monitoring, folder_.file("monitoring") + "/");
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, true);
        holder_ = profiler_repository::instance();
        holder_->configure_network(
            "local",
            {{"local", "127.0.0.1", false}, {"remote", "127.0.0.2", false}, {"offline", "127.0.0.3", true}});
        network().set_timers_used(false);
        network().set_mesh_used(false);
        host_ = add_window(base, "Profiler");
        holder_->get_v2().build_window(host_);
        window().set_file_chooser(
            [this](const std::string& title, const std::vector<win32::file_filter>& filters,
                   const std::string& start, std::string& chosen)
            {
                asked_.push_back(title + " in " + start + " for " + filters.at(0).pattern);
                chosen = chooser_answer_;
                return !chosen.empty();
            });
    }

    void tear_down_window()
    {
        // The widgets call into the window: they go first.
        tear_down_ui();
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, false);
        directory_manager::instance()->set_directory(dir_monitoring, previous_directory_);
    }

    profiler_window& window() { return holder_->get_v2().get_window(); }
    profiler_network_manager& network() { return holder_->get_v2().get_network(); }

    template <typename T = kglui::item> T* find(int32_t offset)
    {
        return dynamic_cast<T*>(root()->find_item_by_id(base + offset));
    }

    // An event of the window's item, as the dispatch hands it over.
    bool send(int32_t offset, bool value = false, const std::string& text = "", bool from_network = false)
    {
        kglui::event e(0, base + offset, value);
        e.s = text;
        e.ne = from_network;
        return window().handle_event(e);
    }
    bool send_slider(double value)
    {
        kglui::event e(0, base + w::frame_slider, value);
        return window().handle_event(e);
    }

    // Regions on this thread, then the local header and frame messages.
    void profile_and_exchange()
    {
        holder_->set_enabled(true);
        holder_->start_profiler("frame");
        holder_->start_profiler("draw");
        holder_->stop_profiler("draw");
        holder_->stop_profiler("frame");
        network().send_header();
        network().send_frame();
    }
    std::string thread_path() { return "local\\" + std::to_string(threading::get_current_thread_id()); }

    kglui::item* menu_entry(int32_t offset)
    {
        auto menu = find<kglui::container>(w::window_widget)->get_menu();
        kglui::item* found = menu ? menu->find_item_by_id(base + offset, 0) : nullptr;
        EXPECT_NE(found, nullptr) << offset;
        return found;
    }

    kglui::list& rows() { return *find<kglui::list>(w::hierarchy_list); }
    std::vector<std::string> captions()
    {
        std::vector<std::string> out;
        for (kglui::list_item* row : rows().get_list_items())
            out.push_back(std::string(size_t(row->depth_), ' ') + row->get_label());
        return out;
    }
    kglui::list_item* row_of(const std::string& caption)
    {
        for (kglui::list_item* row : rows().get_list_items())
            if (row->get_label() == caption)
                return row;
        return nullptr;
    }

    void close_boxes()
    {
        std::vector<kglui::message_box*> boxes;
        boxes.swap(root()->modal_boxes_);
        for (kglui::message_box* box : boxes)
            delete box;
    }

    krel::test::temp_directory folder_;
    std::string previous_directory_;
    profiler_repository* holder_ = nullptr;
    kglui::widget* host_ = nullptr;
    std::vector<std::string> asked_;
    std::string chooser_answer_;
};

class window_ui_test : public krel::test::log_capture, public window_environment
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        set_up_window();
    }
    void TearDown() override
    {
        tear_down_window();
        log_capture::TearDown();
    }
};

TEST_F(window_ui_test, the_window_builds_its_controls_and_answers_only_its_own_event_ids)
{
    for (int32_t offset :
         {w::window_widget, w::content_widget, w::hierarchy_panel, w::header_row, w::plot_panel, w::plot_area,
          w::axis_column, w::control_bar, w::live_controls, w::replay_controls})
        EXPECT_NE(find<kglui::container>(offset), nullptr) << offset;
    EXPECT_NE(find<kglui::list>(w::hierarchy_list), nullptr);
    EXPECT_NE(find<kglui::label>(w::search_field), nullptr);
    EXPECT_EQ(find<kglui::label>(w::top_axis_label)->get_label(), "100");
    EXPECT_TRUE(find<kglui::toggle>(w::enable_toggle)->value_);
    EXPECT_EQ(find<kglui::toggle>(w::record_toggle)->get_skin_type(), 86);
    EXPECT_FALSE(find(w::frame_slider)->is_enabled()) << "replay controls start disabled";
    window().update();
    EXPECT_FALSE(menu_entry(w::resume_button)->is_enabled()) << "no recording to leave";
    EXPECT_TRUE(find(w::reset_button)->is_enabled());
    auto* window_widget = find<kglui::container>(w::window_widget);
    EXPECT_EQ(window_widget->get_min_size().x(), window_widget->get_max_size().x()) << "fixed width";
    // Ctrl+Alt+N on the window opens the network settings.
    const auto keys = root()->item_keys_[base + w::window_widget];
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].event_id, base + w::network_settings_button);
    EXPECT_TRUE(keys[0].ctrl && keys[0].alt && !keys[0].shift);
    EXPECT_EQ(keys[0].key, 'N');

    // Ids the window does not use, inside and outside its range.
    EXPECT_FALSE(send(19));
    EXPECT_FALSE(send(-1));
    EXPECT_FALSE(send(w::last_offset + 1));
    EXPECT_TRUE(send(w::reset_button));
    // Resizes: only the resize kind counts.
    kglui::event resize(0, base + w::hierarchy_panel, 0);
    resize.et = 9;
    EXPECT_TRUE(window().handle_event(resize));
    EXPECT_NE(window().get_plots().get_flags() & view::plot_view::match_hierarchy_height, 0);
    resize.et = 12;
    EXPECT_FALSE(window().handle_event(resize));
}

TEST_F(window_ui_test, header_and_frame_messages_become_rows_with_value_cells)
{
    profile_and_exchange();
    window().update();
    const std::string thread = std::to_string(threading::get_current_thread_id());
    EXPECT_EQ(captions(), (std::vector<std::string>{"(LOCAL) local", " " + thread, "  frame", "   draw"}));
    kglui::list_item* draw = row_of("draw");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(uint32_t(draw->custom_id_), profiler_path_hash(thread_path() + "\\frame\\draw"));
    // Four ancestors (root, host, tree, frame): 380 - 40.
    EXPECT_EQ(draw->get_width(), 340);
    const auto cells = view::hierarchy_list_rows::get_cells(draw);
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[0]->get_label(), "    1") << "one call in the frame";
    EXPECT_EQ(cells[5]->get_label(), "-") << "no GPU time";
    EXPECT_EQ(cells[0]->position_.x(), 384);
    EXPECT_EQ(cells[9]->position_.x(), 384 + 9 * 80);
    EXPECT_TRUE(view::hierarchy_list_rows::get_cells(row_of("(LOCAL) local")).empty());

    // The search field filters the rows; a text of blanks hides them all.
    find<kglui::label>(w::search_field)->set_text("DRAW");
    EXPECT_TRUE(send(w::search_field));
    window().update();
    EXPECT_EQ(captions(), (std::vector<std::string>{"(LOCAL) local", " " + thread, "  frame", "   draw"}));
    find<kglui::label>(w::search_field)->set_text("   ");
    send(w::search_field);
    window().update();
    EXPECT_TRUE(captions().empty());
    find<kglui::label>(w::search_field)->set_text("");
    send(w::search_field);
    window().update();
    EXPECT_EQ(captions().size(), 4u);

    // Plot/unplot of the selected row colours its plot cell.
    rows().set_selected_index(3);
    EXPECT_TRUE(send(w::plot_unplot_button));
    window().update();
    const auto colour = view::hierarchy_list_rows::get_cells(row_of("draw"))[9]->color_;
    EXPECT_EQ(colour, (kglui::color{1.0, 0.0, 0.0, 1.0}));
    EXPECT_TRUE(window().get_plots().has_source(uint32_t(row_of("draw")->custom_id_)));

    // "Reset" empties the hierarchy; the plot stays; the next header message
    // brings the rows back.
    EXPECT_TRUE(send(w::reset_button));
    window().update();
    EXPECT_TRUE(captions().empty());
    EXPECT_EQ(window().get_plots().sources_.size(), 1u);
    holder_->start_profiler("frame");
    holder_->stop_profiler("frame");
    network().send_header();
    window().update();
    EXPECT_EQ(captions().size(), 3u) << "the pruned region is gone";
}

TEST_F(window_ui_test, enable_record_and_visibility_drive_profiling_and_the_recorder)
{
    profile_and_exchange();
    window().update();
    ASSERT_TRUE(holder_->get_v2().is_enabled());
    EXPECT_TRUE(send(w::record_toggle, true));
    EXPECT_TRUE(window().get_recorder().is_recording());
    EXPECT_EQ(find(w::record_toggle)->get_skin_type(), 87);

    // "Enable" off: the recording stops, the record toggle is disabled.
    EXPECT_TRUE(send(w::enable_toggle, false));
    EXPECT_FALSE(holder_->get_v2().is_enabled());
    EXPECT_FALSE(window().get_recorder().is_recording());
    EXPECT_FALSE(find(w::record_toggle)->is_enabled());
    EXPECT_EQ(find(w::record_toggle)->get_skin_type(), 86);
    // Recording needs profiling on.
    send(w::record_toggle, true);
    EXPECT_FALSE(window().get_recorder().is_recording());

    // With "Enable" on again, the update asks for profiling.
    find<kglui::toggle>(w::enable_toggle)->value_ = true;
    send(w::enable_toggle, true);
    window().update();
    EXPECT_TRUE(holder_->get_v2().is_enabled());
    send(w::record_toggle, true);
    ASSERT_TRUE(window().get_recorder().is_recording());

    // Hidden: the recording stops and profiling goes off; shown again with
    // "Enable" on, it comes back within one update.
    host_->set_visible(false);
    window().update();
    EXPECT_FALSE(window().get_recorder().is_recording());
    EXPECT_FALSE(holder_->get_v2().is_enabled());
    host_->set_visible(true);
    window().update();
    EXPECT_TRUE(holder_->get_v2().is_enabled());
}

TEST_F(window_ui_test, a_recording_opens_only_for_the_local_user_and_steps_within_its_frames)
{
    profile_and_exchange();
    window().update();
    send(w::record_toggle, true);
    for (int i = 0; i < 3; ++i)
    {
        network().send_frame();
        window().update();
    }
    send(w::record_toggle, false);
    const std::string recording = window().get_recorder().get_header_path();
    ASSERT_TRUE(std::filesystem::exists(recording));

    // From the network, the open-recording reply and the dialogs do nothing.
    EXPECT_TRUE(send(w::open_recording_reply, true, recording, true));
    EXPECT_FALSE(window().get_data().is_replaying());
    chooser_answer_ = recording;
    EXPECT_TRUE(send(w::open_recording_button, false, "", true));
    EXPECT_TRUE(send(w::load_network_settings_event, false, "", true));
    EXPECT_TRUE(asked_.empty());

    // The local user's menu entry asks for a recording and queues the reply.
    root()->event_queue_.clear();
    EXPECT_TRUE(send(w::open_recording_button));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], "Open profiler recording session in " + get_recording_directory() + " for *.pmr");
    ASSERT_EQ(root()->event_queue_.size(), 1u);
    const kglui::event reply = root()->event_queue_[0];
    EXPECT_EQ(reply.id, base + w::open_recording_reply);
    EXPECT_TRUE(window().handle_event(reply));
    ASSERT_TRUE(window().get_data().is_replaying());
    EXPECT_FALSE(holder_->get_v2().is_enabled()) << "profiling goes off for a replay";

    window().update();
    // The plot takes its replay form: 8 pixels a frame, at least 300.
    auto* area = find<kglui::container>(w::plot_area);
    ASSERT_EQ(area->items_.size(), 1u);
    EXPECT_EQ(area->items_[0]->get_width(),
              std::max<int32_t>(300, 8 * int32_t(window().get_data().replay_frames_->size())));
    auto* frames = find<kglui::slider>(w::frame_slider);
    EXPECT_TRUE(frames->is_enabled());
    EXPECT_FALSE(find(w::reset_button)->is_enabled());
    EXPECT_TRUE(menu_entry(w::resume_button)->is_enabled());
    const int64_t last = window().get_last_replay_index();
    ASSERT_GE(last, 2);
    EXPECT_EQ(frames->min_value_, 0.0);
    EXPECT_EQ(frames->max_value_, double(last));
    // Previous at the first frame and next at the last change nothing.
    auto index = [&] { return *window().get_data().replay_index_; };
    send(w::previous_button);
    EXPECT_EQ(index(), 0);
    send(w::next_button);
    EXPECT_EQ(index(), 1);
    EXPECT_TRUE(send_slider(double(last) + 0.4));
    EXPECT_EQ(index(), last);
    send(w::next_button);
    EXPECT_EQ(index(), last);
    window().update();
    EXPECT_EQ(frames->get_value(), double(last));
    // The update does not switch profiling on during a replay.
    EXPECT_FALSE(holder_->get_v2().is_enabled());

    send(w::resume_button);
    window().update();
    EXPECT_FALSE(window().get_data().is_replaying());
    EXPECT_FALSE(frames->is_enabled());
    EXPECT_TRUE(find(w::reset_button)->is_enabled());
}

TEST_F(window_ui_test, the_plot_menu_and_the_typed_maximum_relabel_the_axis)
{
    auto axis = [&]
    {
        std::vector<std::string> texts;
        for (kglui::item* label : find<kglui::container>(w::axis_column)->items_)
            texts.push_back(label->get_label());
        return texts;
    };
    EXPECT_EQ(axis(), (std::vector<std::string>{"0", "50", "100"}));
    EXPECT_TRUE(send(w::first_column_button + 0));
    EXPECT_EQ(axis(), (std::vector<std::string>{"0", "500", "1000"}));
    auto* menu = find<kglui::container>(w::plot_panel)->get_menu().get();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->sub_menus_.at(0)->get_label(), "Calls/Sec");
    EXPECT_TRUE(send(w::first_column_button + 2));
    EXPECT_EQ(axis().back(), "50");
    EXPECT_EQ(find<kglui::container>(w::plot_panel)->get_menu()->sub_menus_.at(0)->get_label(), "Avg");

    find<kglui::label>(w::top_axis_label)->set_text("20");
    EXPECT_TRUE(send(w::top_axis_label));
    EXPECT_EQ(axis(), (std::vector<std::string>{"0", "10", "20"}));
    // Text that is no number keeps the scale.
    find<kglui::label>(w::top_axis_label)->set_text("lots");
    send(w::top_axis_label);
    EXPECT_EQ(axis(), (std::vector<std::string>{"0", "10", "20"}));
}

TEST_F(window_ui_test, the_network_panel_lists_servers_and_checks_address_and_port)
{
    EXPECT_EQ(find(w::network_panel), nullptr);
    EXPECT_TRUE(send(w::network_settings_button, false, "", true));
    EXPECT_EQ(find(w::network_panel), nullptr) << "not from the network";
    EXPECT_TRUE(send(w::network_settings_button));
    ASSERT_NE(find(w::network_panel), nullptr);
    socket::mesh_network& mesh = network().get_mesh();
    mesh.set_destination("remote", "local", true);
    window().update(); // the mesh's change reaches the list on this thread

    std::vector<std::string> servers;
    for (kglui::item* server : find<kglui::container>(w::servers_widget)->items_)
    {
        auto* toggle = static_cast<kglui::toggle*>(server);
        servers.push_back(toggle->get_label() + "|" + toggle->get_string_id() + "|" +
                          (toggle->value_ ? "on" : "off") +
                          (toggle->get_skin_type() == 18 ? "|flagged" : ""));
    }
    EXPECT_EQ(servers,
              (std::vector<std::string>{"(local) local|local local|on", "offline|offline local|off|flagged",
                                        "remote|remote local|on"}));
    EXPECT_EQ(find<kglui::label>(w::multicast_field)->get_label(), "236.10.10.19");
    EXPECT_EQ(find<kglui::label>(w::port_field)->get_label(), "47624");

    struct field_case
    {
        int32_t field;
        std::string text;
        bool accepted;
    };
    const field_case cases[] = {
        {w::multicast_field, "224.0.0.0", true},
        {w::multicast_field, "239.255.255.255", true},
        {w::multicast_field, "240.0.0.1", false},
        {w::multicast_field, "223.1.1.1", false},
        {w::multicast_field, "0.0.0.0", false},
        {w::multicast_field, "230.1.2", false},
        {w::multicast_field, "a.b.c.d", false},
        {w::port_field, "5000", true},
        {w::port_field, "65534", true},
        {w::port_field, "4999", false},
        {w::port_field, "65535", false},
        {w::port_field, "port", false},
        {w::port_field, "18446744073709557000", false},
    };
    for (const field_case& c : cases)
    {
        close_boxes();
        const std::string before =
            c.field == w::port_field ? std::to_string(mesh.get_port()) : mesh.get_multicast_ip();
        find<kglui::label>(c.field)->set_text(c.text);
        EXPECT_TRUE(send(c.field, false, c.text));
        const std::string now =
            c.field == w::port_field ? std::to_string(mesh.get_port()) : mesh.get_multicast_ip();
        EXPECT_EQ(now, c.accepted ? c.text : before) << c.text;
        ASSERT_EQ(root()->modal_boxes_.size(), c.accepted ? 0u : 1u) << c.text;
        if (!c.accepted)
        {
            EXPECT_EQ(find<kglui::label>(c.field)->get_label(), before)
                << "the field shows the mesh's value again";
            EXPECT_EQ(
                root()->modal_boxes_[0]->text_,
                c.field == w::port_field
                    ? "Invalid port value. Please choose from the range 5000 to 65534 inclusive."
                    : "Invalid multicast address. Please choose from the range 224.0.0.0 to 239.255.255.255 "
                      "inclusive.")
                << c.text;
        }
    }
    // An address typed on another server is not taken.
    close_boxes();
    send(w::multicast_field, false, "231.1.1.1", true);
    EXPECT_NE(mesh.get_multicast_ip(), "231.1.1.1");

    // Saved into the recording folder, and loaded back through the open
    // dialog (the local user's only).
    const std::string saved = get_recording_directory() + "default_project.pm";
    EXPECT_TRUE(send(w::save_network_settings_event));
    ASSERT_TRUE(std::filesystem::exists(saved)) << saved;
    send(w::port_field, false, "6000");
    ASSERT_EQ(mesh.get_port(), 6000);
    chooser_answer_ = saved;
    send(w::load_network_settings_event);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], "Open in " + get_recording_directory() + " for *.pm");
    EXPECT_EQ(mesh.get_port(), 65534);

    // Closed, then shown again (refreshed) by the menu entry.
    auto* panel = find<kglui::container>(w::network_panel);
    panel->hide();
    send(w::network_settings_button);
    EXPECT_EQ(find<kglui::container>(w::network_panel), panel);
    EXPECT_TRUE(panel->is_visible());
    EXPECT_EQ(find<kglui::label>(w::port_field)->get_label(), "65534");
}

TEST_F(window_ui_test, switching_a_server_off_removes_its_rows_at_once)
{
    profile_and_exchange();
    server_message remote;
    remote.host = "remote";
    remote.timestamp = 1;
    auto tree = std::make_shared<profiler_data_header>();
    tree->name = "9";
    auto region = std::make_shared<profiler_data_header>();
    region->name = "decode";
    tree->children = {region};
    remote.root.children = {tree};
    network().header_received.emit(std::make_shared<server_message>(remote));
    window().update();
    ASSERT_NE(row_of("remote"), nullptr);

    kglui::event off(0, base + w::server_toggle, false);
    off.s_id = "remote local";
    EXPECT_TRUE(window().handle_event(off));
    EXPECT_FALSE(network().get_mesh().has_destination("remote", "local"));
    window().update();
    EXPECT_EQ(row_of("remote"), nullptr);
    EXPECT_EQ(row_of("decode"), nullptr);
    EXPECT_NE(row_of("(LOCAL) local"), nullptr);

    // The local server's own toggle switches its profiling.
    kglui::event own(0, base + w::server_toggle, false);
    own.s_id = "local local";
    window().handle_event(own);
    EXPECT_FALSE(holder_->get_v2().is_enabled());
}

// The window's plot drawn by the toolkit into a framebuffer and read back.
class window_draw_test : public gl::test::gpu_fixture, public window_environment
{
  protected:
    static constexpr int canvas_width = 2000;
    static constexpr int canvas_height = 700;

    void SetUp() override
    {
        gl::test::gpu_fixture::SetUp();
        canvas_ = std::make_unique<gl::test::raw_target>(canvas_width, canvas_height);
        canvas_->bind();
        glViewport(0, 0, canvas_width, canvas_height);
        font_manager::destroy_instance();
        set_up_window();
        root()->init_skin_and_font(system::get_executable_directory() + "/../skin/");
        root()->set_screen_size(canvas_width, canvas_height);
        root()->init_ui_programs();
    }
    void TearDown() override
    {
        tear_down_window();
        font_manager::destroy_instance();
        canvas_.reset();
        gl::test::gpu_fixture::TearDown();
    }

    // One frame; pixel (x, y) in UI coordinates (y down).
    gl::test::rgba pixel(const std::vector<uint8_t>& raw, int x, int y)
    {
        const uint8_t* p = &raw[(size_t(canvas_height - 1 - y) * canvas_width + size_t(x)) * 4];
        return {p[0], p[1], p[2], 255};
    }
    std::vector<uint8_t> draw()
    {
        glClearColor(0.2f, 0.2f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        root()->draw();
        return gl::test::read_region(0, 0, canvas_width, canvas_height);
    }

    std::unique_ptr<gl::test::raw_target> canvas_;
};

TEST_F(window_draw_test, a_plotted_region_is_drawn_as_its_coloured_line_in_the_plot_area)
{
    profile_and_exchange();
    window().update();
    rows().set_selected_index(3);
    send(w::plot_unplot_button);
    send(w::first_column_button + 0); // calls: 0 to 1000
    const uint32_t id = uint32_t(row_of("draw")->custom_id_);
    // Samples above the top are drawn at the top edge.
    profiler record;
    record.set_id(id);
    record.num_iter = 5000;
    record.cpu_min = 0.1;
    for (int i = 0; i < 100; ++i)
        window().get_plots().update_source(id, record);
    window().update();
    root()->draw(); // lays out the first frame
    const std::vector<uint8_t> raw = draw();

    auto* area = find<kglui::container>(w::plot_area);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->items_.size(), 1u);
    const kglui::vector2i at = area->items_[0]->get_absolute_position();
    // Inside the plot: black background, the red line along the top edge
    // from x to x + 297, nothing red beyond.
    ASSERT_LE(at.x() + 320, canvas_width);
    ASSERT_LE(at.y() + 320, canvas_height);
    const gl::test::rgba inside = pixel(raw, at.x() + 150, at.y() + 165);
    EXPECT_TRUE(gl::test::near(inside, {0, 0, 0, 255}, 8))
        << int(inside[0]) << "," << int(inside[1]) << "," << int(inside[2]) << " at " << at.x() << ","
        << at.y();
    int red = 0;
    int last_red = -1;
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 3; ++y)
        {
            const gl::test::rgba p = pixel(raw, at.x() + x, at.y() + y);
            if (p[0] > 200 && p[1] < 60 && p[2] < 60)
            {
                ++red;
                last_red = std::max(last_red, x);
            }
        }
    EXPECT_GT(red, 200);
    EXPECT_GE(last_red, 295);
    EXPECT_LE(last_red, 298);

    // "Show all" lists the rows expanded; the plotted row's plot cell shows
    // the line's colour.
    send(w::show_all_button);
    window().update();
    root()->draw();
    const std::vector<uint8_t> listed = draw();
    const auto cells = view::hierarchy_list_rows::get_cells(row_of("draw"));
    ASSERT_EQ(cells.size(), 10u);
    ASSERT_TRUE(cells[9]->is_visible_in_tree());
    const kglui::vector2i cell = cells[9]->get_absolute_position();
    const gl::test::rgba plot_cell = pixel(listed, cell.x() + 40, cell.y() + 8);
    EXPECT_TRUE(gl::test::near(plot_cell, {255, 0, 0, 255}, 40))
        << int(plot_cell[0]) << "," << int(plot_cell[1]) << "," << int(plot_cell[2]) << " at " << cell.x()
        << "," << cell.y();
}

// The first generation's statistics panel.
class statistics_panel_test : public krel::test::log_capture, public kglui::test::ui_environment
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        set_up_ui();
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, false);
        holder_ = profiler_repository::instance();
        panel_ = add_window(base, "Profiler");
    }
    void TearDown() override
    {
        tear_down_ui();
        profiler_repository::destroy_instance();
        log_capture::TearDown();
    }

    std::vector<std::vector<std::string>> table()
    {
        std::vector<std::vector<std::string>> out;
        auto* rows = dynamic_cast<kglui::container*>(panel_->find_item(base + 1, kglui::item_type::widget));
        if (rows == nullptr)
            return out;
        for (kglui::item* row : rows->items_)
        {
            std::vector<std::string> cells;
            for (kglui::item* cell : static_cast<kglui::container*>(row)->items_)
                cells.push_back(cell->get_label());
            out.push_back(cells);
        }
        return out;
    }
    std::string gpu_line()
    {
        kglui::item* line = panel_->find_item(base + 3, kglui::item_type::label);
        return line != nullptr ? line->get_label() : "(none)";
    }

    profiler_repository* holder_ = nullptr;
    kglui::widget* panel_ = nullptr;
};

TEST_F(statistics_panel_test, the_panel_shows_a_row_per_region_and_pauses)
{
    profiler_repository_v1& v1 = holder_->get_v1();
    v1.build_window(panel_);
    EXPECT_EQ(panel_->get_child_count(), 0) << "nothing while disabled";

    holder_->set_enabled(true);
    v1.build_window(panel_);
    EXPECT_EQ(panel_->get_child_count(), 3);
    EXPECT_EQ(gpu_line(), "GPU - frame: 0.0 ms (0 fps)  latency: 0.000 ms  wait: 0.000 ms");
    EXPECT_TRUE(table().empty());

    for (int i = 0; i < 63; ++i)
    {
        holder_->start_profiler("frame");
        holder_->stop_profiler("frame");
    }
    v1.build_window(panel_);
    const auto rows = table();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), 2u) << "a thread's root has its indentation and name only";
    // Indentation, name, calls, four CPU cells and four GPU cells.
    ASSERT_EQ(rows[1].size(), 11u);
    EXPECT_EQ(rows[1][1], "frame");
    EXPECT_EQ(rows[1][2], "   63");
    EXPECT_EQ(rows[1][7], "-") << "no GPU time";
    auto* calls =
        static_cast<kglui::container*>(
            static_cast<kglui::container*>(panel_->find_item(base + 1, kglui::item_type::widget))->items_[1])
            ->items_[2];
    EXPECT_EQ(calls->color_, (kglui::color{1.0, 0.0, 0.0, 1.0})) << "63 calls are red";

    // Paused: the rows stay; other ids of the panel are ignored.
    kglui::event other(0, base + 1, true);
    v1.handle_event(other);
    EXPECT_FALSE(v1.is_paused());
    kglui::event pause(0, base + 2, true);
    v1.handle_event(pause);
    EXPECT_TRUE(v1.is_paused());
    EXPECT_EQ(panel_->find_item(base + 2, kglui::item_type::toggle)->get_skin_type(), 25);
    v1.reset_window();
    v1.build_window(panel_);
    EXPECT_EQ(table(), rows);
    v1.handle_event(kglui::event(0, base + 2, false));
    EXPECT_EQ(panel_->find_item(base + 2, kglui::item_type::toggle)->get_skin_type(), 28);
}

} // namespace
} // namespace krel::monitoring
