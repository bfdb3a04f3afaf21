#include "app/show_control_parser.h"
#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/socket/network_adapter_manager.h"
#include "krel/socket/network_communication.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krel
{
namespace
{
using namespace std::string_literals;
const std::string code = "0123ABCD_0123_4567_89AB_0123456789AB";
const std::string stars(36, '*');
constexpr int32_t media_base = 71100000;

// One executed event, in the fields a command fills.
std::string describe(const kglui::event& e)
{
    std::ostringstream out;
    out << e.id << " t" << e.type << " v" << int(e.v_type) << " d" << e.d << " i" << e.i << " b" << e.b
        << " et" << e.et;
    if (!e.s.empty())
        out << " s'" << e.s << "'";
    return out.str();
}

std::string orvane(const std::string& body)
{
    return "<orvane_response> " + body + " </orvane_response>";
}

std::string qyx(const std::string& body)
{
    return "<qyx_response> " + body + " </qyx_response>";
}

void set_show_control_disabled(bool off)
{
    std::istringstream block("<config_singleton>\n<d_show_control> " + std::string(off ? "1" : "0") +
                             " </d_show_control> </config_singleton>\n");
    config_singleton::instance()->read(block);
}

class show_control_parser_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        parser.set_access_code(code);
        parser.set_media_event_id_base(media_base);
    }
    void TearDown() override
    {
        set_show_control_disabled(false);
        log_capture::TearDown();
    }

    show_control_parser::hooks recording_hooks()
    {
        show_control_parser::hooks h;
        h.take_texts = [this]
        {
            auto texts = std::move(waiting);
            waiting.clear();
            return texts;
        };
        h.send_reply = [this](const std::string& text) { replies.push_back(text); };
        h.execute = [this](kglui::event& e) { executed.push_back(describe(e)); };
        h.computer_data = [] { return std::string("<computer_data> alpha </computer_data>"); };
        return h;
    }

    std::vector<std::string> waiting;
    std::vector<std::string> replies;
    std::vector<std::string> executed;
    show_control_parser parser{recording_hooks()};
};

struct row
{
    std::string text;
    std::vector<std::string> events;
    std::vector<std::string> replies;
};

TEST_F(show_control_parser_test, commands_execute_their_events_and_are_answered_in_the_text_s_style)
{
    const std::string base_418 = std::to_string(media_base + 418);
    const row rows[] = {
        // Every keyword.
        {"<qyx> CUE_EXEC_ID 3 </qyx>", {"10113768 t4 v1 d3 i0 b0 et-1"}, {qyx("CUE_EXEC_ID 3")}},
        {"<orvane> SET_LAYER 0 </orvane>", {"20000136 t4 v1 d1 i0 b0 et-1"}, {orvane("SET_LAYER 1")}},
        {"<orvane_layer> 2 MEDIA_OPACITY 0.5 </orvane_layer>",
         {"20000136 t4 v1 d3 i0 b0 et-1", "20000140 t4 v1 d0.5 i0 b0 et-1"},
         {orvane("MEDIA_OPACITY 0.5")}},
        {"<orvane_layer> -1 MEDIA_OPACITY 1 </orvane_layer>",
         {"20000140 t4 v1 d1 i0 b0 et-1"},
         {orvane("MEDIA_OPACITY 1")}},
        {"<orvane> MEDIA_VOL 0.25 </qyx>", {"20000157 t4 v1 d25 i0 b0 et-1"}, {orvane("MEDIA_VOL 25")}},
        {"<pyrel> SET_TIME_SPEED 1e6 </pyrel>",
         {"20001011 t4 v1 d1e+06 i0 b0 et-1"},
         {orvane("SET_TIME_SPEED 1e+06")}},
        {"<orvane> SET_TIME_PREV </orvane>", {"20001042 t4 v2 d0 i0 b0 et-1"}, {orvane("SET_TIME_PREV 0")}},
        {"<orvane> SET_TIME_NEXT </orvane>", {"20001043 t4 v2 d0 i0 b0 et-1"}, {orvane("SET_TIME_NEXT 0")}},
        {"<orvane> SET_TIME_SEEK 12.5 </orvane>",
         {"20001013 t4 v1 d12.5 i0 b0 et-1"},
         {orvane("SET_TIME_SEEK 12.5")}},
        {"<orvane> SET_TIME_FR 1 </orvane>", {"20000178 t3 v3 d0 i0 b1 et-1"}, {orvane("SET_TIME_FR 0")}},
        {"<orvane> SET_TIME_LTC 0 </orvane>", {"20001017 t3 v3 d0 i0 b0 et-1"}, {orvane("SET_TIME_LTC 0")}},
        {"<orvane> MEDIA_MIX_MODE 3 </orvane>",
         {"20000107 t12 v2 d0 i3 b0 et-1"},
         {orvane("MEDIA_MIX_MODE 0")}},
        {"<orvane> MEDIA_FB 2 </orvane>", {"20000184 t3 v3 d0 i0 b1 et-1"}, {orvane("MEDIA_FB 0")}},
        {"<orvane> MEDIA_POS 0.1 0.2 </orvane>",
         {"20000148 t4 v1 d10 i0 b0 et-1", "20000149 t4 v1 d20 i0 b0 et-1"},
         {}},
        {"<orvane> MEDIA_SIZE 1 2 </orvane>",
         {"20000150 t4 v1 d100 i0 b0 et-1", "20000151 t4 v1 d200 i0 b0 et-1"},
         {}},
        {"<orvane> SEL_MEDIA_TYPE 10 </orvane>",
         {"20000206 t12 v2 d0 i10 b0 et-1"},
         {orvane("SEL_MEDIA_TYPE 0")}},
        {"<orvane> SEL_MEDIA_TYPE 11 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_TYPE -1 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_ID 5 </orvane>", {"20024005 t3 v3 d0 i5 b1 et-1"}, {orvane("SEL_MEDIA_ID 0")}},
        {"<orvane> VIDEO_SPEED 0.5 </orvane>",
         {"20000192 t4 v1 d0.5 i0 b0 et-1"},
         {orvane("VIDEO_SPEED 0.5")}},
        {"<orvane> VIDEO_FR 0 </orvane>", {"20000179 t3 v3 d0 i0 b0 et-1"}, {orvane("VIDEO_FR 0")}},
        {"<orvane> VIDEO_IN_TIME 1.5 </orvane>",
         {"20000181 t4 v1 d1.5 i0 b0 et-1"},
         {orvane("VIDEO_IN_TIME 1.5")}},
        {"<orvane> VIDEO_OUT_TIME 9 </orvane>",
         {"20000185 t4 v1 d9 i0 b0 et-1"},
         {orvane("VIDEO_OUT_TIME 9")}},
        {"<orvane> CUE_EXEC 4 </orvane>", {"10003033 t4 v1 d4 i0 b0 et-1"}, {orvane("CUE_EXEC 4")}},
        {"<orvane> REMOVE_MEDIA \"clip one.mov\" </orvane>",
         {base_418 + " t4 v2 d0 i0 b0 et0 s'clip one.mov'"},
         {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> GET_SYSTEM_STATE </orvane>", {}, {"<computer_data> alpha </computer_data>"}},
        // Several commands in one text; the first "<qyx>" turns the later replies.
        {"<qyx> SET_TIME_NEXT </qyx> <orvane> SET_TIME_PREV </orvane>",
         {"20001043 t4 v2 d0 i0 b0 et-1", "20001042 t4 v2 d0 i0 b0 et-1"},
         {qyx("SET_TIME_NEXT 0"), qyx("SET_TIME_PREV 0")}},
        {"<orvane> CUE_EXEC 1 </orvane> <qyx> CUE_EXEC 2 </qyx>",
         {"10003033 t4 v1 d1 i0 b0 et-1", "10003033 t4 v1 d2 i0 b0 et-1"},
         {orvane("CUE_EXEC 1"), qyx("CUE_EXEC 2")}},
        // Replies of other servers, unknown words and keywords, wrong closings.
        {"<orvane_response> CUE_EXEC 1 </orvane_response>", {}, {}},
        {"<qyx_response> CUE_EXEC 1 </qyx_response> <qyx> CUE_EXEC 2 </qyx>",
         {"10003033 t4 v1 d2 i0 b0 et-1"},
         {qyx("CUE_EXEC 2")}},
        {"hello world", {}, {}},
        {"<orvane> PLAY 1 </orvane>", {}, {}},
        {"<orvane> CUE_EXEC 1 </other>", {}, {}},
        {"<orvane> CUE_EXEC 1", {}, {}},
        // A number that cannot be read drops the rest of the text.
        {"<orvane> CUE_EXEC x </orvane> <orvane> CUE_EXEC 2 </orvane>", {}, {}},
        {"<orvane> MEDIA_FB 1 </orvane> <orvane> MEDIA_FB </orvane> <orvane> MEDIA_FB 0 </orvane>",
         {"20000184 t3 v3 d0 i0 b1 et-1"},
         {orvane("MEDIA_FB 0")}},
    };
    for (const auto& r : rows)
    {
        executed.clear();
        replies.clear();
        parser.parse_text(r.text);
        EXPECT_EQ(executed, r.events) << r.text;
        EXPECT_EQ(replies, r.replies) << r.text;
    }
}

TEST_F(show_control_parser_test, system_commands_need_the_access_code_and_never_show_it)
{
    const row rows[] = {
        {"<orvane> " + code + " 1 </orvane>", {"10003024 t4 v2 d0 i1 b0 et-1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 4 </orvane>", {"327 t4 v2 d0 i2 b0 et-1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 5 </orvane>", {"274 t4 v2 d0 i0 b0 et-1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 6 </orvane>", {"242 t4 v2 d0 i0 b0 et-1"}, {orvane(stars + " 0")}},
        {"<qyx> " + code + " 7 </qyx>", {"329 t4 v2 d0 i0 b0 et-1"}, {qyx(stars + " 0")}},
        {"<orvane> " + code + " 8 </orvane>", {"10003083 t3 v3 d0 i0 b1 et-1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 9 </orvane>", {"10003083 t3 v3 d0 i0 b0 et-1"}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 10 </orvane>", {"16 t4 v2 d0 i0 b0 et-1"}, {orvane(stars + " 0")}},
        // Unknown numbers are answered as before, but nothing with id 0 runs.
        {"<orvane> " + code + " 3 </orvane>", {}, {orvane(stars + " 0")}},
        {"<orvane> " + code + " 11 </orvane>", {}, {orvane(stars + " 0")}},
        // A code that differs in one digit, or in case, is an unknown keyword.
        {"<orvane> 0123ABCD_0123_4567_89AB_0123456789AC 6 </orvane>", {}, {}},
        {"<orvane> 0123abcd_0123_4567_89ab_0123456789ab 6 </orvane>", {}, {}},
    };
    for (const auto& r : rows)
    {
        executed.clear();
        replies.clear();
        parser.parse_text(r.text);
        EXPECT_EQ(executed, r.events) << r.text;
        EXPECT_EQ(replies, r.replies) << r.text;
    }
    EXPECT_TRUE(logged("SHOW CONTROL : <orvane> " + stars + " 6 </orvane>"));
    parser.parse_text("<orvane> " + code + " 1 REMOVE_MEDIA </orvane> <orvane> REMOVE_MEDIA x </orvane>");
    for (const auto& m : messages())
        EXPECT_EQ(m.message.find(code), std::string::npos) << m.message;

    // Without a configured code nothing matches, and a malformed one is refused.
    show_control_parser plain(recording_hooks());
    EXPECT_FALSE(plain.set_access_code("0123ABCD-0123-4567-89AB-0123456789AB"));
    EXPECT_FALSE(plain.has_access_code());
    executed.clear();
    plain.parse_text("<orvane> " + code + " 6 </orvane>");
    plain.parse_text("<orvane>  6 </orvane>");
    EXPECT_TRUE(executed.empty());
}

TEST_F(show_control_parser_test, hostile_texts_reach_no_other_action_and_crash_nothing)
{
    const std::string base_418 = std::to_string(media_base + 418);
    const row rows[] = {
        // A selected media id stays inside the show's range.
        {"<orvane> SEL_MEDIA_ID -20023758 </orvane>", {}, {}}, // would be 242, quit
        {"<orvane> SEL_MEDIA_ID -1 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_ID 99975999 </orvane>",
         {"119999999 t3 v3 d0 i99975999 b1 et-1"},
         {orvane("SEL_MEDIA_ID 0")}},
        {"<orvane> SEL_MEDIA_ID 99976000 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_ID 2147483647 </orvane>", {}, {}},
        {"<orvane> SEL_MEDIA_ID 99999999999 </orvane>", {}, {}},
        // Numbers that are not finite, read or after scaling.
        {"<orvane> CUE_EXEC nan </orvane>", {}, {}},
        {"<orvane> CUE_EXEC inf </orvane>", {}, {}},
        {"<orvane> CUE_EXEC 1e400 </orvane>", {}, {}},
        {"<orvane> MEDIA_VOL 1e307 </orvane>", {}, {}},
        {"<orvane> MEDIA_POS 1e307 1 </orvane>", {"20000149 t4 v1 d100 i0 b0 et-1"}, {}},
        // Each REMOVE_MEDIA takes its own quoted name.
        {"<orvane> REMOVE_MEDIA \"a.mov\" </orvane> <orvane> REMOVE_MEDIA \"b c.mov\" </orvane>",
         {base_418 + " t4 v2 d0 i0 b0 et0 s'a.mov'", base_418 + " t4 v2 d0 i0 b0 et0 s'b c.mov'"},
         {orvane("REMOVE_MEDIA 0"), orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA clip.mov </orvane> <orvane> CUE_EXEC 1 \"x\" </orvane>",
         {},
         {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA \"open.mov </orvane>", {}, {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA \"\"inner\"\" </orvane>", {}, {orvane("REMOVE_MEDIA 0")}},
        {"<orvane> REMOVE_MEDIA </orvane>", {}, {orvane("REMOVE_MEDIA 0")}},
        // NUL and other bytes are tokens like any other.
        {"<orvane> CUE_EXEC 1 </orvane> \0\x01 tail"s,
         {"10003033 t4 v1 d1 i0 b0 et-1"},
         {orvane("CUE_EXEC 1")}},
        {"<orvane> CUE_\0EXEC 1 </orvane>"s, {}, {}},
        {"<orvane> CUE_EXEC 1 </orvane>\0"s, {}, {}},
        {"\xff\xfe <orvane> CUE_EXEC_ID 2 </orvane> \xc3\xa9",
         {"10113768 t4 v1 d2 i0 b0 et-1"},
         {orvane("CUE_EXEC_ID 2")}},
        {"\"<orvane> CUE_EXEC 1 </orvane>\"", {}, {}},
    };
    for (const auto& r : rows)
    {
        executed.clear();
        replies.clear();
        parser.parse_text(r.text);
        EXPECT_EQ(executed, r.events) << r.text;
        EXPECT_EQ(replies, r.replies) << r.text;
    }
    EXPECT_TRUE(logged("Cannot read filename from command : <orvane> REMOVE_MEDIA clip.mov"));
    EXPECT_TRUE(
        logged("Check for missing double-quotes around filename (\")?<orvane> REMOVE_MEDIA clip.mov"));
    EXPECT_TRUE(logged("Removing media file : b c.mov"));
    EXPECT_TRUE(logged("SHOW CONTROL : <orvane> CUE_EXEC 1 </orvane> \\x00\\x01 tail"));
    EXPECT_EQ(parser.printable("a\0\n\x7f"s + code), "a\\x00\\x0A\\x7F" + stars);
}

TEST_F(show_control_parser_test, the_frame_takes_bounded_texts_unless_show_control_is_off)
{
    waiting = {"<orvane> CUE_EXEC 1 </orvane>",
               "<orvane> CUE_EXEC 2 " + std::string(70000, ' ') + "</orvane>",
               "<orvane> CUE_EXEC 3 </orvane>"};
    // Frames until the texts taken are worked through.
    do
        parser.process_show_control_messages();
    while (parser.waiting_texts() > 0);
    EXPECT_EQ(executed,
              (std::vector<std::string>{"10003033 t4 v1 d1 i0 b0 et-1", "10003033 t4 v1 d3 i0 b0 et-1"}));
    EXPECT_TRUE(logged("A show-control text of 70029 bytes dropped"));

    executed.clear();
    set_show_control_disabled(true);
    waiting = {"<orvane> CUE_EXEC 1 </orvane>", "<orvane> GET_SYSTEM_STATE </orvane>"};
    replies.clear();
    parser.process_show_control_messages();
    EXPECT_TRUE(executed.empty());
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(waiting.size(), 2u); // not even taken
}

// A frame parses for its budget and carries the rest, in order, to the next
// frames; nothing is dropped, and no more is taken while enough waits.
TEST_F(show_control_parser_test, a_burst_is_worked_through_over_frames_in_order_and_none_is_lost)
{
    int64_t now = 0;
    size_t taken_calls = 0;
    auto h = recording_hooks();
    h.take_texts = [&]
    {
        ++taken_calls;
        auto texts = std::move(waiting);
        waiting.clear();
        return texts;
    };
    // Each reading of the clock finds 3 ms gone.
    h.clock_ms = [&] { return now += 3; };
    show_control_parser budgeted(h);
    for (int i = 0; i < 2500; ++i)
        waiting.push_back("<orvane> CUE_EXEC " + std::to_string(i) + " </orvane>");
    budgeted.process_show_control_messages();
    const size_t first_frame = executed.size();
    EXPECT_GE(first_frame, 1u);
    EXPECT_LT(first_frame, 2500u);
    EXPECT_EQ(budgeted.waiting_texts(), 2500u - first_frame);
    // More arrive meanwhile: not taken while enough wait.
    waiting.push_back("<orvane> CUE_EXEC 2500 </orvane>");
    budgeted.process_show_control_messages();
    EXPECT_EQ(taken_calls, 1u);
    for (int frame = 0; frame < 5000 && executed.size() < 2501; ++frame)
        budgeted.process_show_control_messages();
    ASSERT_EQ(executed.size(), 2501u);
    for (size_t i = 0; i < executed.size(); ++i)
        ASSERT_EQ(executed[i], "10003033 t4 v1 d" + std::to_string(i) + " i0 b0 et-1");
    EXPECT_FALSE(logged("dropped"));
}

// Real clients on the isolated show network: TCP lines and datagrams in,
// replies back on the connection and on the group.
class show_control_network_test : public show_control_parser_test
{
  protected:
    void SetUp() override
    {
        show_control_parser_test::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        socket::network_adapter_manager::instance()->update();
        config_singleton::instance()->set_toggle(26, true);
        test::write_text_file(path, "<hosts_list>\n</hosts_list>\n");
        socket::network_communication::settings options;
        options.config_path = path;
        options.computer_name = [] { return std::string("alpha"); };
        communication = std::make_unique<socket::network_communication>(55514, options);
        auto h = recording_hooks();
        h.take_texts = [this] { return communication->get_show_control_udp_message(); };
        h.send_reply = [this](const std::string& text) { communication->send_show_control_reply(text); };
        network_parser = std::make_unique<show_control_parser>(h);
        network_parser->set_access_code(code);
        network_parser->set_media_event_id_base(media_base);
    }
    void TearDown() override
    {
        network_parser.reset();
        communication.reset();
        socket::network_adapter_manager::destroy_instance();
        show_control_parser_test::TearDown();
    }
    // Frames until `count` events ran.
    bool frames_until(size_t count)
    {
        return test::wait_until(
            [&]
            {
                network_parser->process_show_control_messages();
                return executed.size() >= count;
            },
            20000);
    }

    test::temp_directory folder;
    const std::string path = folder.file("network_config.dat");
    std::unique_ptr<socket::network_communication> communication;
    std::unique_ptr<show_control_parser> network_parser;
};

TEST_F(show_control_network_test, tcp_lines_and_datagrams_are_executed_and_answered)
{
    test::python_peer python;
    ASSERT_TRUE(python.ok("udp group 236.11.11.8 50503 10.77.0.1"));
    ASSERT_TRUE(python.ok("tcp py 10.77.0.1 50503"));
    ASSERT_TRUE(python.ok("udp cmd 10.77.0.1 0"));

    // A hostile client first: a megabyte without a line end.
    ASSERT_TRUE(python.ok("tcp big 10.77.0.1 50503"));
    python.command("send big " + test::to_hex(std::string(1 << 20, 'A')));

    const std::string lines = "<qyx> CUE_EXEC_ID 3 </qyx>\r\n" + "<orvane> \0 </orvane>\n"s +
                              "<orvane> SEL_MEDIA_ID -20023758 </orvane>\n" + "<orvane> " + code +
                              " 5 </orvane>\n";
    ASSERT_TRUE(python.ok("send py " + test::to_hex(lines)));
    ASSERT_TRUE(frames_until(2));
    // A burst of datagrams: one per frame, each executed.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(python.ok("sendto cmd 10.77.0.1 50503 " +
                              test::to_hex("<orvane> CUE_EXEC " + std::to_string(k) + " </orvane>")));
    ASSERT_TRUE(frames_until(5));
    EXPECT_EQ(executed,
              (std::vector<std::string>{"10113768 t4 v1 d3 i0 b0 et-1", "274 t4 v2 d0 i0 b0 et-1",
                                        "10003033 t4 v1 d0 i0 b0 et-1", "10003033 t4 v1 d1 i0 b0 et-1",
                                        "10003033 t4 v1 d2 i0 b0 et-1"}));

    const std::vector<std::string> expected = {qyx("CUE_EXEC_ID 3"), orvane(stars + " 0"),
                                               orvane("CUE_EXEC 0"), orvane("CUE_EXEC 1"),
                                               orvane("CUE_EXEC 2")};
    std::string stream;
    for (const auto& reply : expected)
        stream += reply + "\n";
    EXPECT_EQ(python.command("read py " + std::to_string(stream.size())), "ok " + test::to_hex(stream));
    for (const auto& reply : expected)
    {
        const std::string datagram = python.command("recvfrom group");
        EXPECT_EQ(datagram.substr(datagram.rfind(' ') + 1), test::to_hex(reply));
    }
    // The group replies come back to our own port and are skipped.
    for (int frame = 0; frame < 20; ++frame)
        network_parser->process_show_control_messages();
    EXPECT_EQ(executed.size(), 5u);
}
} // namespace
} // namespace krel

namespace krel
{
namespace
{
TEST_F(show_control_network_test, only_configured_senders_are_heard_and_answered)
{
    ASSERT_TRUE(test::add_show_address("10.77.0.9"));
    ASSERT_TRUE(test::add_show_address("10.77.0.10"));
    communication->set_show_control_sources({"10.77.0.9"});
    network_parser->process_show_control_messages(); // binds the datagram socket

    test::python_peer python;
    ASSERT_TRUE(python.ok("tcp good 10.77.0.1 50503 - 10.77.0.9"));
    ASSERT_TRUE(python.ok("tcp bad 10.77.0.1 50503 - 10.77.0.1"));
    ASSERT_TRUE(python.ok("udp near 10.77.0.9 0"));
    ASSERT_TRUE(python.ok("udp far 10.77.0.10 0"));
    // The refused connection is closed without reading a byte.
    python.command("send bad " + test::to_hex("<orvane> CUE_EXEC 7 </orvane>\n"));
    EXPECT_TRUE(python.ok("closed bad"));
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(python.ok("sendto far 10.77.0.1 50503 " + test::to_hex("<orvane> CUE_EXEC 8 </orvane>")));
    ASSERT_TRUE(python.ok("send good " + test::to_hex("<orvane> CUE_EXEC_ID 1 </orvane>\n")));
    ASSERT_TRUE(python.ok("sendto near 10.77.0.1 50503 " + test::to_hex("<orvane> CUE_EXEC 9 </orvane>")));
    ASSERT_TRUE(frames_until(2));
    for (int frame = 0; frame < 20; ++frame)
        network_parser->process_show_control_messages();
    // A line and a datagram have no order between them: each frame takes
    // every line and every datagram waiting.
    std::sort(executed.begin(), executed.end());
    EXPECT_EQ(executed,
              (std::vector<std::string>{"10003033 t4 v1 d9 i0 b0 et-1", "10113768 t4 v1 d1 i0 b0 et-1"}));

    // Replies reach the admitted client only.
    const std::string first = orvane("CUE_EXEC_ID 1") + "\n";
    const std::string second = orvane("CUE_EXEC 9") + "\n";
    const std::string answer = python.command("read good " + std::to_string(first.size() + second.size()));
    EXPECT_TRUE(answer == "ok " + test::to_hex(first + second) || answer == "ok " + test::to_hex(second + first))
        << answer;
    size_t udp_refusals = 0;
    for (const auto& m : messages())
        udp_refusals +=
            m.message.find("Show control UDP : texts from 10.77.0.10 are refused") != std::string::npos;
    EXPECT_EQ(udp_refusals, 1u);
    EXPECT_TRUE(logged("Show control TCP : texts from 10.77.0.1 are refused"));
}
} // namespace
} // namespace krel
