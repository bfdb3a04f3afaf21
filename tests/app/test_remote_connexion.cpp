// The remote clients' service on its real port inside the test's own show
// network, with python clients on the other end.
#include "app/orvane_utils.h"
#include "app/project_data.h"
#include "app/remote_connexion.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/sg/model_3d.h"
#include "krel/sg/model_manager.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/socket/socket.h"
#include "krel/system/credential_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace
{
namespace fs = std::filesystem;
const std::string delimiter = krel::socket::inter_server_delimiter;

class remote_connexion_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        if (!krel::test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        ASSERT_TRUE(krel::test::add_show_address("10.77.0.5"));
        peer = std::make_unique<krel::test::python_peer>();
        remote = std::make_unique<krel::remote_connexion>();
        remote->set_data(&project);
        remote->set_clock([this] { return now; });
        remote->set_compression([this] { return zlib; });
        remote->set_relay([this](const std::string& text) { relayed.push_back(text); });
        remote->set_event_callback([this](krel::kglui::event& e) { events.push_back(e.id); });
        krel::remote_connexion::hooks& h = remote->get_hooks();
        h.layer_names = [] { return std::optional<std::vector<std::string>>({"Root", "Top layer"}); };
        h.media_names = [] { return std::vector<std::string>{"b.mov", "a.png", "b.mov"}; };
        h.current_artnet_preset = [] { return 1; };
        h.artnet_preset_names = [] { return std::vector<std::string>{"Warm", "Cold"}; };
        h.fixture_names = [] { return std::vector<std::string>{"Spot 1"}; };
        h.apply_artnet_preset = [this](int32_t n) { applied_presets.push_back(n); };
        h.dml_infos = [](int32_t n) -> std::optional<std::string>
        {
            if (n == 1)
                return std::string("<barco_dml_1200>\n<name>\nDML 1\n</name>\n</barco_dml_1200>\n");
            if (n == 2)
                return std::string();
            return std::nullopt;
        };
        h.point_size = [this] { return point_size; };
        h.set_point_size = [this](double v) { point_size = v; };
        h.set_calibration_enabled = [this](bool on) { calibration = on; };
        h.set_silent_calibration = [this](bool on) { silent = on; };
        h.set_editor_mode = [this](int32_t mode) { editor_mode = mode; };
        h.clear_calibration_display = [this](int32_t id) { cleared.push_back(id); };
    }
    // Connects a client once the service listens (its thread opens the port).
    bool connect(const std::string& line)
    {
        return krel::test::wait_until([&] { return peer->ok(line); }, 20000);
    }
    void TearDown() override
    {
        remote.reset();
        peer.reset();
        log_capture::TearDown();
    }

    // Sends one request from a client and runs frames until the service took
    // it and `replies` answers have come back; the answers.
    std::vector<std::string> request(const std::string& client, const std::string& text, size_t replies = 1)
    {
        EXPECT_TRUE(peer->ok("send " + client + " " + krel::test::to_hex(text + delimiter)));
        std::string received;
        std::vector<std::string> answers;
        const uint64_t before = remote->received_count();
        for (int frame = 0; frame < 2000; ++frame)
        {
            remote->update();
            const std::string drained = peer->command("drain " + client);
            if (drained.rfind("ok ", 0) == 0)
                received += krel::test::from_hex(drained.substr(3));
            size_t end = 0;
            while ((end = received.find(delimiter)) != std::string::npos)
            {
                // The server's keep-alive probe ("?") may come between replies.
                if (received.compare(0, end, "?") != 0)
                    answers.push_back(received.substr(0, end));
                received.erase(0, end + delimiter.size());
            }
            if (remote->received_count() > before && answers.size() >= replies)
                break;
        }
        return answers;
    }

    krel::project_data project;
    std::unique_ptr<krel::remote_connexion> remote;
    // Made once the test is in its own network.
    std::unique_ptr<krel::test::python_peer> peer;
    int64_t now = 1000000;
    bool zlib = false;
    std::vector<std::string> relayed;
    std::vector<int32_t> events;
    std::vector<int32_t> applied_presets;
    std::vector<int32_t> cleared;
    double point_size = 1.0;
    bool calibration = false;
    bool silent = false;
    int32_t editor_mode = 0;
};

TEST_F(remote_connexion_test, each_request_gets_its_exact_reply_and_is_relayed_to_the_peers)
{
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    const struct
    {
        std::string request;
        std::vector<std::string> replies;
    } cases[] = {
        {"</get_layer_list>", {"<layer_list>\n2\nRoot\nTop layer\n</layer_list>\n"}},
        {"  </get_media_list>", {"<media_list>\n2\na.png\nb.mov\n</media_list>\n"}},
        {"</get_cue_list> and more", {"<cue_list>\n0\n</cue_list>\n"}},
        {"</get_artnet_presets>",
         {"<artnet_presets>\n2\n<current_preset>\n1\n</current_preset>\n<presets>\nWarm\nCold\n</presets>\n"
          "<fixtures>\nSpot 1\n</fixtures>\n</artnet_presets>\n"}},
        {"</get_dml_infos>", {}},
        {"<get_dml_infos> 1 </get_dml_infos>", {"<barco_dml_1200>\n<name>\nDML 1\n</name>\n</barco_dml_1200>\n"}},
        // Only the whole text names the layer list.
        {"</get_layer_list> please", {}},
        {"</compute_blending>", {}},
        {"</get_thumb_list>", {}},
    };
    for (const auto& c : cases)
    {
        relayed.clear();
        EXPECT_EQ(request("c", c.request, c.replies.size()), c.replies) << c.request;
        EXPECT_EQ(relayed, std::vector<std::string>{"6 " + c.request}) << c.request;
    }

    // Every client gets every reply, two clients on one address too.
    ASSERT_TRUE(connect("tcp d 127.0.0.1 8765"));
    ASSERT_EQ(request("d", "</get_cue_list>").size(), 1u);
    const std::vector<std::string> cue_list{"<cue_list>\n0\n</cue_list>\n"};
    // c had the answer to d as well.
    EXPECT_EQ(request("c", "</get_cue_list>", 2), std::vector<std::string>(2, cue_list[0]));
    std::string at_d;
    EXPECT_TRUE(krel::test::wait_until(
        [&]
        {
            const std::string drained = peer->command("drain d");
            if (drained.rfind("ok ", 0) == 0)
                at_d += krel::test::from_hex(drained.substr(3));
            return at_d.find(delimiter) != std::string::npos;
        },
        20000));
    EXPECT_EQ(at_d.substr(0, at_d.find(delimiter)), cue_list[0]);

    // With zlib: "<zlib> size bytes", an empty reply compressed as well.
    zlib = true;
    for (const auto& [text, plain] : {std::pair<std::string, std::string>{"</get_cue_list>", "<cue_list>\n0\n</cue_list>\n"},
                                      {"<get_dml_infos> 2 </get_dml_infos>", ""}})
    {
        const auto replies = request("c", text);
        ASSERT_EQ(replies.size(), 1u) << text;
        const std::string& reply = replies[0];
        ASSERT_EQ(reply.rfind("<zlib> ", 0), 0u);
        const size_t space = reply.find(' ', 7);
        const std::string bytes = reply.substr(space + 1);
        EXPECT_EQ(std::stoul(reply.substr(7, space - 7)), bytes.size());
        std::string inflated;
        EXPECT_EQ(krel::inflate_to_string(bytes, inflated), 0);
        EXPECT_EQ(inflated, plain);
    }
}

TEST_F(remote_connexion_test, settings_requests_change_the_editor_within_its_bounds)
{
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    request("c", "</set_silent_registration_mode>", 0);
    EXPECT_TRUE(calibration);
    EXPECT_TRUE(silent);
    EXPECT_EQ(editor_mode, 1);
    request("c", "</set_normal_registration_mode>", 0);
    EXPECT_TRUE(calibration);
    EXPECT_FALSE(silent);
    editor_mode = 5;
    request("c", "</set_no_registration_mode>", 0);
    EXPECT_FALSE(calibration);
    EXPECT_EQ(editor_mode, 5);

    // The point size stays within the slider's 1.0 to 20.0.
    for (int k = 0; k < 10; ++k)
        request("c", "</decrease_pixels_size>", 0);
    EXPECT_EQ(point_size, 1.0);
    for (int k = 0; k < 100; ++k)
        remote->handle_request("</increase_pixels_size>");
    EXPECT_EQ(point_size, 20.0);

    // Presets by index: only those of the list.
    for (const char* text : {"<set_artnet_preset> 1 </set_artnet_preset>", "<set_artnet_preset> 2 </set_artnet_preset>",
                             "<set_artnet_preset> -1 </set_artnet_preset>"})
        remote->handle_request(text);
    EXPECT_EQ(applied_presets, std::vector<int32_t>{1});
    EXPECT_TRUE(logged("Art-Net preset 2 does not exist (2 presets); nothing is applied."));

    // An event request runs the event.
    krel::kglui::event e(4, 10003024, int32_t(1));
    std::ostringstream xml;
    xml << e;
    request("c", "<event> " + xml.str(), 0);
    EXPECT_EQ(events, std::vector<int32_t>{10003024});
}

TEST_F(remote_connexion_test, remote_activity_lasts_5000_ms)
{
    remote->touch_projector(7);
    now += 5000;
    remote->update();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(remote->get_remote_activity().count(7), 1u);
    now += 1;
    remote->update();
    EXPECT_EQ(cleared, std::vector<int32_t>{7});
    EXPECT_TRUE(remote->get_remote_activity().empty());
}

// A client speaks the protocol from its first byte: a web page's request to
// the loopback port (anything that does not open with a tag) ends the
// connection and runs nothing, even with a request after it.
TEST_F(remote_connexion_test, a_text_that_does_not_open_with_a_tag_ends_the_connection)
{
    ASSERT_TRUE(connect("tcp page 127.0.0.1 8765"));
    ASSERT_TRUE(connect("tcp tool 127.0.0.1 8765"));
    EXPECT_TRUE(request("page", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n<event> <kglui_event_v2>\n<id>\n242\n"
                                "</id>\n</kglui_event_v2>",
                        0)
                    .empty());
    for (int frame = 0; frame < 200; ++frame)
        remote->update();
    EXPECT_TRUE(peer->ok("closed page"));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(relayed.empty());
    EXPECT_TRUE(logged("not a remote-client request"));
    EXPECT_EQ(request("tool", "</get_cue_list>"), std::vector<std::string>{"<cue_list>\n0\n</cue_list>\n"});
}

TEST_F(remote_connexion_test, other_senders_are_heard_only_after_answering_the_challenge)
{
    const fs::path folder = fs::temp_directory_path() / ("velkran_remote_" + std::to_string(getpid()));
    fs::create_directories(folder);
    krel::system::credential_store* store = krel::system::credential_store::instance();
    store->set_file((folder / "credentials").string());
    const std::string key = "a remote client key";
    ASSERT_TRUE(store->set_password(krel::remote_connexion::key_credential, key));

    ASSERT_TRUE(connect("tcp far 10.77.0.1 8765 - 10.77.0.5"));
    // Not a configured client: dropped, one log line per minute.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(request("far", "<event> <kglui_event_v2> </kglui_event_v2>", 0).empty());
    EXPECT_TRUE(request("far", "</get_cue_list>", 0).empty());
    EXPECT_TRUE(relayed.empty());
    EXPECT_TRUE(events.empty());
    const auto refusals = [this]
    {
        size_t n = 0;
        for (const auto& m : messages())
            n += m.message.find("Remote connection TCP : texts from 10.77.0.5 are refused") != std::string::npos;
        return n;
    };
    EXPECT_EQ(refusals(), 1u);
    now += 60000;
    request("far", "</get_cue_list>", 0);
    EXPECT_EQ(refusals(), 2u);

    // A wrong answer, then the right one (python's hmac as the outside truth).
    auto challenge = request("far", "<auth_request/>");
    ASSERT_EQ(challenge.size(), 1u);
    EXPECT_TRUE(request("far", "<auth> 00 </auth>", 0).empty());
    EXPECT_TRUE(request("far", "</get_cue_list>", 0).empty());
    challenge = request("far", "<auth_request/>");
    ASSERT_EQ(challenge.size(), 1u);
    ASSERT_EQ(challenge[0].rfind("<auth_challenge> ", 0), 0u);
    const std::string nonce = challenge[0].substr(17, challenge[0].size() - 17 - std::string(" </auth_challenge>").size());
    EXPECT_EQ(nonce.size(), 32u);
    const std::string answer = krel::test::command_output(
        "/usr/bin/python3 -c 'import hmac,hashlib,sys; "
        "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha256).hexdigest(), end=\"\")' '" +
        key + "' " + nonce);
    EXPECT_EQ(answer, krel::remote_connexion::hmac_sha256_hex(key, nonce));
    EXPECT_EQ(request("far", "<auth> " + answer + " </auth>", 0), std::vector<std::string>{});
    EXPECT_EQ(request("far", "</get_cue_list>"), std::vector<std::string>{"<cue_list>\n0\n</cue_list>\n"});
    EXPECT_EQ(relayed, std::vector<std::string>{"6 </get_cue_list>"});

    store->set_file("");
    fs::remove_all(folder);
}

// A scene with a projector, a moving light and three objects: a remotely
// synchronised one with a one-triangle model, one without a model and one
// that is not synchronised.
class remote_calibration_test : public remote_connexion_test
{
  protected:
    void SetUp() override
    {
        remote_connexion_test::SetUp();
        if (IsSkipped())
            return;
        auto model = std::make_shared<krel::sg::model_3d>();
        model->set_name("remote_triangle");
        model->add_vertex({0, 0, 0});
        model->add_vertex({1, 0, 0});
        model->add_vertex({0, 1, 0});
        model->add_normal({0, 0, 1});
        model->add_texcoord({0, 0, 0});
        model->add_face(0, 1, 2);
        for (int h : model->face_halfedges(0))
            model->normal_wedges_[size_t(h)] = model->texcoord_wedges_[size_t(h)] = 0;
        // As every model maker does: the calibration views take their far plane
        // from this box.
        model->update_bounds();
        krel::sg::model_manager::instance()->add_model(model);

        projector = add(krel::sg::primitive_type_projector, "Proj A");
        light = add(krel::sg::primitive_type_projector, "Spot");
        static_cast<krel::sg::projector*>(light)->set_type(krel::sg::primitive_type_moving_light);
        light->set_label("Spot");
        wall = add(krel::sg::primitive_type_object, "Wall");
        wall->set_model_name("remote_triangle", false);
        wall->set_label("Wall");
        wall->set_rse(true);
        bare = add(krel::sg::primitive_type_object, "Bare");
        bare->set_rse(true);
        add(krel::sg::primitive_type_object, "Plain");
        scene.editor_state().display_calibration_grid = true;
        remote->set_scene_graph(&scene);
        remote->get_hooks().normalized_pan_tilt = [](int32_t) { return std::pair<double, double>{0.25, 0.75}; };
        remote->get_hooks().set_normalized_pan_tilt = [this](int32_t, double x, double y) { pan_tilt = {x, y}; };
    }
    krel::sg::primitive* add(int32_t type, const std::string& label)
    {
        const auto made = krel::sg::scene_graph::create_primitive(type, label);
        made->set_label(label);
        scene.add_primitive(made, true);
        return made.get();
    }
    krel::calibration_tools::calibration_3d_interface& calibration(krel::sg::primitive* p, int32_t reference)
    {
        return p->get_current_projector_key()->find_view_control(reference)->get_calibration_interface();
    }
    std::string ids(const std::string& body)
    {
        return "<projector_id> " + std::to_string(projector->id_) + " </projector_id> <sg_id> " +
               std::to_string(wall->id_) + " </sg_id> " + body;
    }

    krel::sg::scene_graph scene;
    krel::sg::primitive* projector = nullptr;
    krel::sg::primitive* light = nullptr;
    krel::sg::primitive* wall = nullptr;
    krel::sg::primitive* bare = nullptr;
    std::pair<double, double> pan_tilt{-1, -1};
};

TEST_F(remote_calibration_test, calibration_views_are_made_read_and_dropped_by_request)
{
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    const std::string p = std::to_string(projector->id_), w = std::to_string(wall->id_);
    // No view on the wall yet: an empty reply, the projector marked.
    EXPECT_EQ(request("c", "<get_output_data> " + ids("</get_output_data>")), std::vector<std::string>{""});
    EXPECT_TRUE(static_cast<krel::sg::virtual_camera*>(projector)->get_calibration_display());
    EXPECT_EQ(remote->get_remote_activity().count(projector->id_), 1u);

    const auto replies = request("c", "<get_output_data> " + ids("<add_if_not_exist> 1 </add_if_not_exist> </get_output_data>"));
    krel::sg::view_control* view = projector->get_current_projector_key()->find_view_control(wall->id_);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->fix_data_.linked_ids.size(), 1u);
    EXPECT_EQ(view->fix_data_.linked_ids[0].id, wall->id_);
    auto& c = view->get_calibration_interface();
    ASSERT_EQ(c.points_3d.size(), 3u) << "the wall's points are handed over";
    c.pixels[0] = {0.5, 0.25, 1};
    c.is_active[0] = true;
    c.points_3d[2] = {1e300 * 1e300, 2, 3}; // not finite: written as 0
    std::ostringstream points;
    points << "<pixels_list_iter>\n" << c.points_3d[0][0] << ' ' << c.points_3d[0][1] << ' ' << c.points_3d[0][2]
           << "\n0.5 0.25 1\n1\n</pixels_list_iter>\n<pixels_list_iter>\n" << c.points_3d[1][0] << ' '
           << c.points_3d[1][1] << ' ' << c.points_3d[1][2] << "\n0 0 1\n0\n</pixels_list_iter>\n"
           << "<pixels_list_iter>\n0 2 3\n0 0 1\n0\n</pixels_list_iter>\n";
    const std::string expected =
        "<output_data>\n<projector_id>\n" + p + "\n</projector_id>\n<sg_id>\n" + w +
        "\n</sg_id>\n<projector_name>\nProj A\n</projector_name>\n<calibration_mode_flat>\n0 "
        "</calibration_mode_flat>\n<draw_twist>\n0 </draw_twist>\n<current_preset>\n0\n</current_preset>\n"
        "<display_grid>\n1\n</display_grid>\n<calibration_enabled>\n0\n</calibration_enabled>\n<calib_lines>\n0\n"
        "</calib_lines>\n<blending_enabled>\n1\n</blending_enabled>\n<3d_pixels_list>\n" +
        points.str() +
        "</3d_pixels_list>\n<proj_matrix>\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n</proj_matrix>\n<model_matrix>\n"
        "1 0 0 0\n0 1 0 0\n0 0 1 0\n</model_matrix>\n</output_data>\n";
    EXPECT_EQ(remote->make_output_data(*projector, wall->id_), expected);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("<output_data>\n<projector_id>\n" + p + "\n", 0), 0u);
    EXPECT_EQ(remote->make_output_gl_matrices(*projector, wall->id_),
              "<output_gl_matrices>\n<projector_id>\n" + p + "\n</projector_id>\n<sg_id>\n" + w +
                  "\n</sg_id>\n<current_preset>\n0\n</current_preset>\n<proj_matrix>\n1 0 0 0\n0 1 0 0\n0 0 1 "
                  "0\n0 0 0 1\n</proj_matrix>\n<model_matrix>\n1 0 0 0\n0 1 0 0\n0 0 1 0\n</model_matrix>\n"
                  "</output_gl_matrices>\n");

    // A reference that names no primitive: a view without one, an empty reply.
    const int views = projector->get_current_projector_key()->view_control_count();
    remote->handle_request("<get_output_data> <projector_id> " + p +
                           " </projector_id> <sg_id> 999 </sg_id> <add_if_not_exist> 1 </add_if_not_exist> "
                           "</get_output_data>");
    EXPECT_EQ(projector->get_current_projector_key()->view_control_count(), views + 1);
    EXPECT_EQ(projector->get_current_projector_key()->views.back().get_prim_ref_id(), -1);
    // Deleting drops the wall's views.
    remote->handle_request("<get_output_data> " + ids("<delete_if_exist> 1 </delete_if_exist> </get_output_data>"));
    EXPECT_EQ(projector->get_current_projector_key()->find_view_control(wall->id_), nullptr);
    // Not a projector: nothing.
    remote->handle_request("<get_output_data> <projector_id> " + w +
                           " </projector_id> <add_if_not_exist> 1 </add_if_not_exist> </get_output_data>");
    EXPECT_EQ(wall->get_current_projector_key(), nullptr);
    // The mark expires with the remote activity.
    now += 5001;
    remote->update();
    EXPECT_FALSE(static_cast<krel::sg::virtual_camera*>(projector)->get_calibration_display());
}

TEST_F(remote_calibration_test, point_edits_replace_lists_of_equal_length_only)
{
    remote->handle_request("<get_output_data> " + ids("<add_if_not_exist> 1 </add_if_not_exist> </get_output_data>"));
    auto& c = calibration(projector, wall->id_);
    const auto before = c.points_3d;

    // Mismatched lists are refused whole: nothing of the calibration changes.
    remote->handle_request("<update_output_data> " +
                           ids("<pixel_id> 0 </pixel_id> <p3d_iter> 1 2 3 </p3d_iter> <p3d_iter> 4 5 6 </p3d_iter> "
                               "<pix_iter> 0.1 0.2 1 </pix_iter> <vp_iter> 1 </vp_iter> <vp_iter> 0 </vp_iter> "
                               "</update_output_data>"));
    EXPECT_EQ(c.points_3d, before);
    EXPECT_TRUE(logged("calibration lists of 2 points, 1 pixels and 2 flags are refused"));

    // Equal lists replace the calibration's; the point given is then edited,
    // and its state changing puts its pixel at the centre.
    remote->handle_request("<update_output_data> " +
                           ids("<pixel_id> 1 </pixel_id> <pixel> 0.7 0.8 1 </pixel> <activate> 1 </activate> "
                               "<p3d_iter> 1 2 3 </p3d_iter> <p3d_iter> 4 5 6 </p3d_iter> "
                               "<pix_iter> 0.1 0.2 1 </pix_iter> <pix_iter> 0.3 0.4 1 </pix_iter> "
                               "<vp_iter> 1 </vp_iter> <vp_iter> 0 </vp_iter> </update_output_data>"));
    ASSERT_EQ(c.points_3d.size(), 2u);
    EXPECT_EQ(c.points_3d[1], (krel::math::vector3d{4, 5, 6}));
    EXPECT_EQ(c.pixels[0], (krel::math::vector3d{0.1, 0.2, 1}));
    EXPECT_EQ(c.pixels[1], (krel::math::vector3d{0.5, 0.5, 1}));
    EXPECT_TRUE(c.is_active[1]);
    EXPECT_EQ(c.get_current_point(), 1);

    // Without lists the point is still edited; an unchanged state keeps the pixel.
    remote->handle_request("<update_output_data> " +
                           ids("<pixel_id> 0 </pixel_id> <pixel> 0.6 0.9 1 </pixel> <activate> 1 </activate> "
                               "</update_output_data>"));
    EXPECT_EQ(c.pixels[0], (krel::math::vector3d{0.6, 0.9, 1}));
    // A malformed value ends the reading: what came before is applied.
    remote->handle_request("<update_output_data> " +
                           ids("<pixel_id> 0 </pixel_id> <pixel> 0.2 0.3 1 </pixel> <activate> yes </activate> "
                               "</update_output_data>"));
    EXPECT_EQ(c.pixels[0], (krel::math::vector3d{0.5, 0.5, 1})) << "activate read as 0: the state changed";
    EXPECT_FALSE(c.is_active[0]);
    // Without <current_preset> the first key becomes current.
    projector->get_keys().add_key("Second");
    ASSERT_EQ(projector->get_keys().get_current_index(), 1);
    remote->handle_request("<update_output_data> " + ids("</update_output_data>"));
    EXPECT_EQ(projector->get_keys().get_current_index(), 0);

    // A moving light takes its pan and tilt as the pixel and always answers.
    remote->handle_request("<get_output_data> <projector_id> " + std::to_string(light->id_) + " </projector_id> <sg_id> " +
                           std::to_string(wall->id_) + " </sg_id> <add_if_not_exist> 1 </add_if_not_exist> </get_output_data>");
    project.get_or_create_orvane_data("a")->add_output(true);
    krel::orvane_output* output = project.get_all_outputs().at(0);
    output->linked_output = light->id_;
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    const auto replies = request(
        "c", "<update_output_data> <projector_id> " + std::to_string(light->id_) + " </projector_id> <sg_id> " +
                 std::to_string(wall->id_) + " </sg_id> <pixel_id> 0 </pixel_id> <pixel> 0.9 0.9 2 </pixel> "
                 "<activate> 1 </activate> <p3d_iter> 1 2 3 </p3d_iter> <pix_iter> 0 0 1 </pix_iter> <vp_iter> 1 </vp_iter> "
                 "<background_color> 0.5 0 0 </background_color> </update_output_data>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("<output_data>", 0), 0u);
    const auto& lc = calibration(light, wall->id_);
    EXPECT_EQ(lc.pixels[0], (krel::math::vector3d{0.25, 0.25, 2}));
    EXPECT_EQ(pan_tilt, (std::pair<double, double>{0.25, 0.75}));
    EXPECT_EQ(output->background_color, (std::array<double, 3>{0.5, 0, 0}));
    EXPECT_EQ(remote->get_remote_activity().count(light->id_), 0u) << "only projectors are marked";
}

// A projector looking at a unit cube from 5 units away: the projection that
// the solve must find, as numpy reads it.
const std::string cube_camera =
    "P=np.array([[-1.574,-0.105,0.587,-1.798],[-0.1,1.529,0.526,-3.095],[0.044,-0.033,0.998,-5.012]])\n";

// What a client must read back for that camera once the cube's corners are
// its calibration (the sixth inactive, its pixel snapped onto the camera's
// projection), worked out in numpy from the camera alone: the solved
// projection scaled to a unit third row with w < 0 in front, the camera
// split off its negation, the GL matrices built from that camera, their
// depth terms from the view's near plane (0.1) and a far plane reaching the
// farthest corner in front of the camera of the wall's box (its triangle
// spans x and y from 0 to 1 at z = 0).
// Arguments: projector id, reference id. Every number is checked to lie
// well away from a rounding step of its six digits, so that the solver's
// last bits cannot change the text.
const std::string cube_replies =
    "import sys\nimport numpy as np\n" + cube_camera + R"(X=[np.array([x,y,z,1.0]) for x in (0,1) for y in (0,1) for z in (0,1)]
active=[i!=5 for i in range(8)]
S=P/np.linalg.norm(P[2,:3])
if sum(1 for i in range(8) if active[i] and S[2]@X[i]>0)>sum(active)//2: S=-S
pix=[]
for i in range(8):
    p=P@X[i]; pix.append([p[0]/p[2],p[1]/p[2],1.0])
w=S@X[5]; pix[5]=[w[0]/w[2],w[1]/w[2],w[2]]
N=-S
q0,q1,q2=N[0,:3],N[1,:3],N[2,:3]
fy=np.linalg.norm(np.cross(q1,q2)); cy=q1@q2; r1=(q1-cy*q2)/fy
fx=abs(q0@np.cross(r1,q2)); cx=q0@q2; s=q0@r1; r0=(q0-cx*q2-s*r1)/fx
ty=(N[1,3]-cy*N[2,3])/fy; tx=(N[0,3]-cx*N[2,3]-s*ty)/fx; tz=N[2,3]
model=[list(r0)+[tx],list(-r1)+[-ty],list(-q2)+[-tz]]
centre=-np.linalg.solve(S[:,:3],S[:,3])
ahead=-np.linalg.solve(S[:,:3],np.array([0.5,0.5,1.0]))
far=-1.0
for q in [np.array([x,y,0.0]) for x in (0,1) for y in (0,1)]:
    if (q-centre)@ahead>=0: far=max(far,np.linalg.norm(centre-q))
if far<=0: far=500.0
near=0.1
proj=[[2*fx,-2*s,-2*(cx-0.5),0],[0,2*fy,2*(cy-0.5),0],[0,0,-(far+near)/(far-near),-2*far*near/(far-near)],[0,0,-1,0]]
def g(v):
    t="%g"%v
    if any("%g"%(v*(1+e))!=t for e in (1e-9,-1e-9)): sys.exit("%r is at a rounding step"%v)
    return t
rows=lambda m:"\n".join(" ".join(g(v) for v in r) for r in m)
mats="<proj_matrix>\n"+rows(proj)+"\n</proj_matrix>\n<model_matrix>\n"+rows(model)+"\n</model_matrix>\n"
ids="<projector_id>\n%s\n</projector_id>\n<sg_id>\n%s\n</sg_id>\n"%(sys.argv[1],sys.argv[2])
points="".join("<pixels_list_iter>\n"+rows([X[i][:3]])+"\n"+rows([pix[i]])+"\n%d\n</pixels_list_iter>\n"%active[i] for i in range(8))
sys.stdout.write("<output_data>\n"+ids+"<projector_name>\nProj A\n</projector_name>\n<calibration_mode_flat>\n0 </calibration_mode_flat>\n<draw_twist>\n0 </draw_twist>\n<current_preset>\n0\n</current_preset>\n<display_grid>\n1\n</display_grid>\n<calibration_enabled>\n0\n</calibration_enabled>\n<calib_lines>\n0\n</calib_lines>\n<blending_enabled>\n1\n</blending_enabled>\n<3d_pixels_list>\n"+points+"</3d_pixels_list>\n"+mats+"</output_data>\n")
sys.stdout.write("<output_gl_matrices>\n"+ids+"<current_preset>\n0\n</current_preset>\n"+mats+"</output_gl_matrices>\n")
)";

TEST_F(remote_calibration_test, a_solved_projector_snaps_the_edited_point_and_reads_back_as_numpy_says)
{
    // The cube's eight corners where the camera sees them.
    const std::string pixels = krel::test::command_output(
        "/usr/bin/python3 -c 'import numpy as np\n" + cube_camera +
        "for x in (0,1):\n for y in (0,1):\n  for z in (0,1):\n"
        "   p=P@np.array([x,y,z,1.0]); print(\"%.17g %.17g\" % (p[0]/p[2], p[1]/p[2]))'");
    std::istringstream is(pixels);
    std::string lists;
    std::vector<krel::math::vector3d> expected;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z)
            {
                double u = 0, v = 0;
                ASSERT_TRUE(bool(is >> u >> v)) << pixels;
                expected.push_back({u, v, 0});
                std::ostringstream one;
                one.precision(17);
                // The sixth point is off its place and takes no part.
                const bool off = expected.size() == 6;
                one << "<p3d_iter> " << x << ' ' << y << ' ' << z << " </p3d_iter> <pix_iter> " << u << ' '
                    << (off ? v + 0.2 : v) << " 1 </pix_iter> <vp_iter> " << (off ? 0 : 1) << " </vp_iter> ";
                lists += one.str();
            }
    remote->handle_request("<get_output_data> " + ids("<add_if_not_exist> 1 </add_if_not_exist> </get_output_data>"));
    remote->handle_request("<update_output_data> " + ids(lists + "</update_output_data>"));
    const auto& c = calibration(projector, wall->id_);
    ASSERT_TRUE(c.is_usable());
    ASSERT_NEAR(c.pixels[5][1], expected[5][1] + 0.2, 1e-12);
    // Editing it: the solved projection puts it back where the camera sees it,
    // and a client reads the calibration and its matrices back.
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    const auto replies = request("c", "<update_output_data> " +
                                          ids("<pixel_id> 5 </pixel_id> <pixel> 0.1 0.1 1 </pixel> <feedback> 1 "
                                              "</feedback> <get_gl_matrices> 1 </get_gl_matrices> " +
                                              lists + "</update_output_data>"),
                                 2);
    ASSERT_EQ(c.pixels.size(), 8u);
    EXPECT_NEAR(c.pixels[5][0], expected[5][0], 1e-9);
    EXPECT_NEAR(c.pixels[5][1], expected[5][1], 1e-9);
    EXPECT_FALSE(c.is_active[5]);

    int status = -1;
    const std::string texts = krel::test::command_output("/usr/bin/python3 - " + std::to_string(projector->id_) + " " +
                                                             std::to_string(wall->id_) + " 2>&1 <<'END'\n" +
                                                             cube_replies + "END\n",
                                                         &status);
    ASSERT_EQ(status, 0) << texts;
    const size_t split = texts.find("<output_gl_matrices>\n");
    ASSERT_NE(split, std::string::npos) << texts;
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], texts.substr(0, split));
    EXPECT_EQ(replies[1], texts.substr(split));
}

TEST_F(remote_calibration_test, scene_replies_list_only_remotely_synchronised_primitives)
{
    ASSERT_TRUE(connect("tcp c 127.0.0.1 8765"));
    const std::string w = std::to_string(wall->id_), b = std::to_string(bare->id_);
    std::ostringstream model;
    krel::write_model_3d(*wall->get_model(), model);
    EXPECT_EQ(model.str(),
              "<model_3d>\n<model_3d_name>\nremote_triangle\n</model_3d_name>\n<display_name>\nremote_triangle\n"
              "</display_name>\n<vertices_size>\n3\n</vertices_size>\n<vertices_list>\n<vertices_list_iter>\n0 0 0 "
              "</vertices_list_iter>\n<vertices_list_iter>\n1 0 0 </vertices_list_iter>\n<vertices_list_iter>\n0 1 0 "
              "</vertices_list_iter>\n</vertices_list>\n<normals_size>\n1\n</normals_size>\n<normals_list>\n"
              "<normals_list_iter>\n0 0 1 </normals_list_iter>\n</normals_list>\n<texture_size>\n1\n</texture_size>\n"
              "<texture_list>\n<texture_list_iter>\n0 0 0 </texture_list_iter>\n</texture_list>\n"
              "<polygon_indices_size>\n1\n</polygon_indices_size>\n<polygon_indices_list>\n"
              "<polygon_indices_list_iter>\n<polygon>\n<vi> 0 </vi>\n<vi> 1 </vi>\n<vi> 2 </vi>\n<ni> 0 </ni>\n"
              "<ni> 0 </ni>\n<ni> 0 </ni>\n<ti> 0 </ti>\n<ti> 0 </ti>\n<ti> 0 </ti>\n</polygon>\n"
              "</polygon_indices_list_iter>\n</polygon_indices_list>\n\n</model_3d>\n");
    const std::string identity = "1 0 0 0\n0 1 0 0\n0 0 1 0";
    const auto entry = [&](const std::string& id, const std::string& name, const std::string& mesh)
    {
        return "<scene_graph_list_iter>\n<sg_id> " + id + " </sg_id>\n<sg_name> " + name + "\n</sg_name>\n" + mesh +
               "<pf_trans> " + identity + "\n</pf_trans>\n<po_trans> " + identity +
               "\n</po_trans>\n</scene_graph_list_iter>\n";
    };
    EXPECT_EQ(request("c", "</get_scene_graph>"),
              std::vector<std::string>{"<scene_graph>\n<scene_graph_list>\n" +
                                       entry(w, "Wall", "<model_3d>\n" + model.str() + "\n</model_3d>\n") +
                                       "</scene_graph_list>\n</scene_graph>\n"});
    remote->send_scene_transforms();
    EXPECT_EQ(request("c", "</compute_blending>"),
              std::vector<std::string>{"<sg_transform>\n<scene_graph_list>\n" + entry(w, "Wall", "") +
                                       entry(b, "Bare", "") + "</scene_graph_list>\n</sg_transform>\n"});

    // Outputs: one entry per calibration view of each projector and light.
    const std::string p = std::to_string(projector->id_), l = std::to_string(light->id_);
    const auto output = [](const std::string& name, const std::string& id)
    {
        return "<outputs_list_iter>\n<projector_name>\n" + name + "\n</projector_name>\n<projector_id>\n" + id +
               "\n</projector_id>\n<sg_id>\n-1\n</sg_id>\n<preset_size>\n1\n</preset_size>\n<current_preset>\n0\n"
               "</current_preset>\n<current_calibration_data_id>\n-1\n</current_calibration_data_id>\n"
               "<calibration_mode_flat>\n0\n</calibration_mode_flat>\n<draw_twist>\n0\n</draw_twist>\n"
               "<preset_list>\n<preset_list_iter>\n" +
               std::string("Preset 1") + "\n</preset_list_iter>\n</preset_list>\n</outputs_list_iter>\n";
    };
    EXPECT_EQ(request("c", "</get_outputs_info>"),
              std::vector<std::string>{"<outputs_info>\n" + output("Proj A", p) + output("Spot", l) + "</outputs_info>\n"});
    // A preset request on something else than a device sends nothing.
    EXPECT_TRUE(request("c", "</get_preset_info> <projector_id> " + w + " </projector_id> </preset_info>", 0).empty());
}
} // namespace
