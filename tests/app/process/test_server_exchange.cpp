// What one server sends its peers reaches a second server process and
// changes its project there: the show, undo and redo, io modules, a
// sequence, a server record, and the computer data every server sends on
// its own.
#include "app/project_file_set.h"
#include "krel/gl/ui/kglui/event.h"
#include "tests/app/process/process_fixture.h"

#include <regex>

namespace
{
using namespace velkran_test;

class server_exchange_test : public process_test
{
};

// Reads the data-server stream of a server as its peer would: prints "ready"
// once the server kept the connection, then one line per message, "T F HEX":
// seconds since ready, "z" for a compressed message ("8 K " + zlib, given
// as "K " + the inflated body) or "p" for a plain one, and the bytes.
const std::string wire_log = peer_connection + R"(
start = time.monotonic()
s.settimeout(None)
data = first or b""
while True:
    while delimiter in data:
        message, data = data.split(delimiter, 1)
        flag = "p"
        if message.startswith(b"8 "):
            kind, rest = message[2:].split(b" ", 1)
            message = kind + b" " + zlib.decompress(rest)
            flag = "z"
        print("%.3f %s %s" % (time.monotonic() - start, flag, message.hex()), flush=True)
    chunk = s.recv(1 << 20)
    if not chunk:
        break
    data += chunk
)";

// A peer that is not a server, in server A's place once A has ended: takes
// A's data port, waits for B's connection, sends the messages given and
// keeps the connection until killed.
const char* const stand_in_peer = R"(
import socket, sys, time
delimiter = b"UUID_3989D57F_17A4_46CD_9851_5E8E0DFF87BF"
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("10.77.0.1", 50501))
server.listen(1)
server.settimeout(90)
connection, address = server.accept()
print("connected", address[0], flush=True)
for message in sys.argv[1:]:
    connection.sendall(message.encode() + delimiter)
print("sent", flush=True)
time.sleep(600)
)";

struct wire_message
{
    double at = 0;
    bool compressed = false;
    std::string bytes;
};

std::vector<wire_message> read_wire(const fs::path& file)
{
    std::vector<wire_message> messages;
    std::istringstream lines(read_file(file));
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        wire_message m;
        std::string flag, hex;
        if (fields >> m.at >> flag >> hex)
        {
            m.compressed = flag == "z";
            m.bytes = from_hex(hex);
            messages.push_back(std::move(m));
        }
    }
    return messages;
}

std::vector<wire_message> of_kind(const std::vector<wire_message>& messages, const std::string& prefix)
{
    std::vector<wire_message> found;
    for (const wire_message& m : messages)
        if (m.bytes.rfind(prefix, 0) == 0)
            found.push_back(m);
    return found;
}

// The record of one server in a saved project document.
std::string server_record(const std::string& document, const std::string& key)
{
    const std::string head = "<orvane_data_map_list_iter>\n<key>\n" + key + "\n</key>\n";
    const size_t at = document.find(head);
    if (at == std::string::npos)
        return {};
    const size_t end = document.find("</orvane_data_map_list_iter>", at);
    return document.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string event_xml(const krel::kglui::event& e)
{
    std::ostringstream xml;
    xml << e;
    return "<event> " + xml.str();
}

krel::kglui::event typed(int32_t id, const std::string& server, const std::string& text)
{
    krel::kglui::event e(4, id);
    e.s_id = server;
    e.s = text;
    return e;
}

TEST_F(server_exchange_test, peers_take_the_show_undo_and_redo_io_modules_a_sequence_a_record_and_computer_data)
{
    const std::string magic = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n";
    const std::string io_text = "<io_module_interface>\n<exchange_marker> 17 </exchange_marker>\n</io_module_interface>\n";
    fs::create_directories(base_ / "a" / "projects" / "default" / "config");
    std::ofstream(base_ / "a" / "projects" / "default" / "config" / "default_save.io") << io_text;
    two_servers servers;
    // zlib on in A's project: every kind that may be compressed leaves so.
    // B's show runs at 25 frames a second, A's at its default rate.
    start_two_servers(servers,
                      magic + "<data>\n<data_config_singleton>\n<config_singleton>\n<zlib> 1 </zlib>\n"
                              "</config_singleton>\n</data_config_singleton>\n</data>\n" + magic,
                      magic + "<data>\n<show_interface>\n<show_interface>\n<framerate>\n25000\n</framerate>\n"
                              "</show_interface>\n</show_interface>\n</data>\n" + magic);
    if (IsSkipped() || HasFatalFailure())
        return;

    const fs::path reader = base_ / "wire_log.py";
    std::ofstream(reader) << wire_log;
    const fs::path wire = base_ / "wire.out";
    run(servers.in_b("/usr/bin/python3 " + reader.string() + " 10.77.0.1 50501 > " + wire.string() + " 2>&1 &"));
    ASSERT_TRUE(wait_until(servers, [&] {
        return read_file(wire).rfind("ready", 0) == 0 &&
               count_of(read_file(servers.a.out), "(50501) - accepts new client 10.77.0.2") >= 2;
    })) << read_file(wire);

    const auto wait_for_messages = [&](const std::string& prefix, size_t count)
    {
        return wait_until(servers, [&] { return of_kind(read_wire(wire), prefix).size() >= count; });
    };

    // B saves when asked (a remote request, relayed to A, which saves too);
    // what it saved holds once the condition does, or the last text.
    const fs::path saved_b = servers.home_b / "projects" / "default" / "config" / "default_save.ovd";
    const auto saved_by_b = [&](const std::function<bool(const std::string&)>& condition)
    {
        std::string document;
        for (int attempt = 0; attempt < 30 && alive(servers.b); ++attempt)
        {
            send_remote({"<save_default_project>"}, servers.in_b(""));
            usleep(500000);
            document = read_file(saved_b);
            if (condition(document))
                break;
        }
        return document;
    };
    const auto framerate = [](const std::string& text)
    {
        const size_t at = text.find("<framerate>\n");
        return at == std::string::npos ? std::string() : text.substr(at + 12, text.find('\n', at + 12) - at - 12);
    };
    ASSERT_EQ(framerate(saved_by_b([&](const std::string& d) { return !framerate(d).empty(); })), "25000");

    // A change of the show's structure sends the show, at most every 300 ms
    // from the first change on (the first sends nothing). A busy frame may
    // shorten the pause as A sees it: the change is made again until the
    // show goes out.
    send_remote({event_xml(krel::kglui::event(4, 20000119))});
    bool show_sent = false;
    for (int attempt = 0; attempt < 20 && !show_sent && alive(servers.a); ++attempt)
    {
        usleep(400000);
        send_remote({event_xml(krel::kglui::event(4, 20000119))});
        show_sent = wait_until(servers, [&] { return !of_kind(read_wire(wire), "4 ").empty(); }, 50);
    }
    ASSERT_TRUE(show_sent) << read_file(servers.a.out);
    const auto shows = of_kind(read_wire(wire), "4 ");
    EXPECT_FALSE(shows[0].compressed);
    EXPECT_EQ(shows[0].bytes.rfind("4 <show_interface>\n", 0), 0u);
    const std::string rate_of_a = framerate(shows[0].bytes);
    ASSERT_NE(rate_of_a, "25000");
    EXPECT_EQ(framerate(saved_by_b([&](const std::string& d) { return framerate(d) == rate_of_a; })), rate_of_a);

    // The scene's synchronisation sends the project, then the io modules.
    send_remote({event_xml(krel::kglui::event(4, 120014000))});
    ASSERT_TRUE(wait_for_messages("10 ", 1)) << read_file(servers.a.out);
    const auto io = of_kind(read_wire(wire), "10 ");
    EXPECT_TRUE(io[0].compressed);
    EXPECT_EQ(io[0].bytes, "10 " + io_text);

    // Two output edits of A's record, both undone, the first redone: the
    // peer follows each step, the undo and redo steps as kinds 9 and 13
    // (each a snapshot of every server's record).
    send_remote({event_xml(typed(40019, "server-a", "1111"))});
    send_remote({event_xml(typed(40020, "server-a", "777"))});
    send_remote({event_xml(krel::kglui::event(4, 313))});
    send_remote({event_xml(krel::kglui::event(4, 313))});
    ASSERT_TRUE(wait_for_messages("9 ", 2)) << read_file(servers.a.out);
    const auto undos = of_kind(read_wire(wire), "9 ");
    EXPECT_TRUE(undos[0].compressed);
    EXPECT_NE(undos[0].bytes.find("1111"), std::string::npos);
    EXPECT_EQ(undos[1].bytes.find("1111"), std::string::npos);
    // B holds neither edit once it has read both undo steps.
    std::string a_on_b = server_record(saved_by_b([](const std::string& d) {
        const std::string record = server_record(d, "server-a");
        return record.find("1111") == std::string::npos && record.find("777") == std::string::npos;
    }), "server-a");
    EXPECT_NE(a_on_b.find("<projector_resolution_x>"), std::string::npos) << a_on_b;
    EXPECT_EQ(a_on_b.find("1111"), std::string::npos) << a_on_b;
    EXPECT_EQ(a_on_b.find("777"), std::string::npos) << a_on_b;
    send_remote({event_xml(krel::kglui::event(4, 314))});
    ASSERT_TRUE(wait_for_messages("13 ", 1)) << read_file(servers.a.out);
    const auto redos = of_kind(read_wire(wire), "13 ");
    EXPECT_NE(redos[0].bytes.find("1111"), std::string::npos);
    EXPECT_EQ(redos[0].bytes.find("777"), std::string::npos);

    // The first sequence of the show, by its index.
    krel::kglui::event sequence(4, 20001119);
    sequence.cs_id = "0";
    send_remote({event_xml(sequence)});
    ASSERT_TRUE(wait_for_messages("11 ", 1)) << read_file(servers.a.out);
    const auto sequences = of_kind(read_wire(wire), "11 ");
    EXPECT_TRUE(sequences[0].compressed);
    EXPECT_EQ(sequences[0].bytes.rfind("11 <sequence_info>\n<sequence_id> ", 0), 0u) << sequences[0].bytes;

    // Computer data, every 200 ms, from a server's own clock: never more often.
    ASSERT_TRUE(wait_for_messages("5\n", 16));
    const auto records = of_kind(read_wire(wire), "5\n");
    const std::string number = "[-+0-9.e]+|-?inf|-?nan";
    std::string pattern = "5\n<computer_data>\n<host_name>\nserver-a\n</host_name> ";
    for (const char* tag : {"cpu_usage", "memory_usage", "process_memory_usage", "vram_usage", "vrec_usage",
                            "disk_usage", "disk_bw", "gpu_usage", "gpu_temperature"})
        pattern += std::string("<") + tag + "> (" + number + ") </" + tag + "> ";
    pattern += "<gsync> [01] (" + number + ") </gsync> <net> (" + number + ") </net> <fps> (" + number +
               ") </fps> <task> (" + number + ") </task> <status> [0-9]+ </status> \n<version>\n11[.]5[.]13437\n"
               "</version>(\n<master/>)?\n</computer_data>\n";
    const std::regex form(pattern);
    for (const wire_message& record : records)
        EXPECT_TRUE(std::regex_match(record.bytes, form)) << record.bytes;
    EXPECT_FALSE(records[0].compressed);
    const double span = records.back().at - records.front().at;
    // (A late first message shortens the span: the bound leaves room for it.)
    EXPECT_GE(span / double(records.size() - 1), 0.15) << "computer data is sent more often than every 200 ms";

    kill(servers.a.pid, SIGTERM);
    EXPECT_EQ(wait_for(servers.a), 0);

    // A record update from a listed host (a stand-in in A's place): the
    // record of the key it names, made when missing.
    const fs::path peer = base_ / "stand_in_peer.py";
    std::ofstream(peer) << stand_in_peer;
    const fs::path peer_out = base_ / "stand_in_peer.out";
    // An event after it: once B ran the event, it had read the record.
    krel::kglui::event lock(4, 1010003024, int32_t(1));
    lock.d = 0;
    std::ostringstream lock_xml;
    lock_xml << lock;
    run("/usr/bin/python3 " + peer.string() + " " +
        quoted("3 server-c\n<orvane_data>\n<canvas_width>\n3333\n</canvas_width>\n<orvane_type>\n4\n</orvane_type>\n"
               "</orvane_data>\n") +
        " " + quoted("2\n" + lock_xml.str()) + " > " + peer_out.string() + " 2>&1 & echo $! > " +
        (base_ / "stand_in_peer.pid").string());
    const std::string locked = "Orvane_model - input lock mode 1 (from another server)";
    bool ran = false;
    for (int attempt = 0; attempt < 4500 && !ran && alive(servers.b); ++attempt)
    {
        ran = count_of(read_file(servers.b.out), locked) > 0;
        if (!ran)
            usleep(20000);
    }
    EXPECT_TRUE(ran) << read_file(peer_out);
    run("kill $(cat " + (base_ / "stand_in_peer.pid").string() + ") 2>/dev/null");
    kill(servers.b.pid, SIGTERM);
    EXPECT_EQ(wait_for(servers.b), 0);

    const fs::path config_a = servers.home_a / "projects" / "default" / "config";
    const fs::path config_b = servers.home_b / "projects" / "default" / "config";
    // B keeps the io modules A sent (followed by the mark of B's save).
    EXPECT_EQ(krel::without_save_set(read_file(config_b / "default_save.io")), io_text);
    const std::string document_b = read_file(config_b / "default_save.ovd");
    // The redo on B as on A: the width edit is back, the height edit is not.
    a_on_b = server_record(document_b, "server-a");
    EXPECT_NE(a_on_b.find("<projector_resolution_x> 1111 </projector_resolution_x>"), std::string::npos) << a_on_b;
    EXPECT_EQ(a_on_b.find("777"), std::string::npos) << a_on_b;
    EXPECT_EQ(a_on_b, server_record(read_file(config_a / "default_save.ovd"), "server-a"));
    // The record update took the record of the key it named.
    const std::string c_on_b = server_record(document_b, "server-c");
    EXPECT_NE(c_on_b.find("<canvas_width>\n3333\n</canvas_width>"), std::string::npos) << c_on_b;
    EXPECT_NE(c_on_b.find("<orvane_type>\n4\n</orvane_type>"), std::string::npos) << c_on_b;
    EXPECT_NE(document_b.find("<selected_orvane>\nserver-c\n</selected_orvane>"), std::string::npos);
    EXPECT_EQ(count_of(read_file(servers.b.out), "peer message"), 0u) << read_file(servers.b.out);
}
} // namespace
