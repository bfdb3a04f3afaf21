// The remote clients' service on its real port inside the test's own show
// network, with python clients on the other end.
#include "app/orvane_utils.h"
#include "app/project_data.h"
#include "app/remote_connexion.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/socket/socket.h"
#include "krel/system/credential_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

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
        {"  junk </get_media_list>", {"<media_list>\n2\na.png\nb.mov\n</media_list>\n"}},
        {"x </get_cue_list> and more", {"<cue_list>\n0\n</cue_list>\n"}},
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
    EXPECT_TRUE(request("far", "<auth> " + answer + " </auth>", 0).empty());
    EXPECT_EQ(request("far", "</get_cue_list>"), std::vector<std::string>{"<cue_list>\n0\n</cue_list>\n"});
    EXPECT_EQ(relayed, std::vector<std::string>{"6 </get_cue_list>"});

    store->set_file("");
    fs::remove_all(folder);
}
} // namespace
