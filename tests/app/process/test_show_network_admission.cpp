// Two servers of one show in two network namespaces and a stranger in a
// third, on the show's subnet: what the stranger sends (forged announcements
// and events, discovery, time sync, floods of the client ports, nested
// events) changes nothing on the servers, which go on exchanging their data
// and answering their admitted clients; the same paths from a configured
// host still work.
#include "tests/app/process/process_fixture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace velkran_test;

// Sends from the stranger's address: "udp PORTS HEX" (one datagram to server
// A on each of the comma-separated ports), "tcp PORT" (prints "closed" when A ends the connection within 5 s,
// else "open"), "flood PORT COUNT MEGABYTES" (COUNT connections that each
// send up to MEGABYTES without a delimiter; prints how many A closed).
constexpr const char* stranger_script = R"(
import socket, sys, time
target = "10.77.0.1"
verb = sys.argv[1]
if verb == "udp":
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("10.77.0.66", 0))
    for port in sys.argv[2].split(","):
        s.sendto(bytes.fromhex(sys.argv[3]), (target, int(port)))
    print("sent")
elif verb == "tcp":
    s = socket.create_connection((target, int(sys.argv[2])), timeout=5, source_address=("10.77.0.66", 0))
    try:
        print("closed" if s.recv(1) == b"" else "open")
    except socket.timeout:
        print("open")
    except OSError:
        print("closed")
elif verb == "flood":
    port, count, size = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]) << 20
    sockets = []
    for i in range(count):
        try:
            s = socket.create_connection((target, port), timeout=5, source_address=("10.77.0.66", 0))
            s.settimeout(0.2)
            sockets.append(s)
        except OSError:
            pass
    chunk = b"x" * 65536
    closed = set()
    deadline = time.time() + 20
    sent = [0] * len(sockets)
    while time.time() < deadline and len(closed) < len(sockets):
        progress = False
        for n, s in enumerate(sockets):
            if n in closed or sent[n] >= size:
                continue
            try:
                sent[n] += s.send(chunk)
                progress = True
            except socket.timeout:
                pass
            except OSError:
                closed.add(n)
        if not progress:
            break
    time.sleep(1)
    for n, s in enumerate(sockets):
        try:
            s.settimeout(0.5)
            if s.recv(1) == b"":
                closed.add(n)
        except socket.timeout:
            pass
        except OSError:
            closed.add(n)
    print("closed", len(closed), "of", count, "connected", len(sockets))
)";

// The ports the time sync may use: the engine's own and the show's settings.
constexpr const char* sync_ports = "60031,50502,60010";

// Prints every sync datagram heard on the show's group on the sync ports as
// "SENDER TEXT" until killed (240 s at most); runs in B's namespace.
constexpr const char* sync_listener = R"(
import select, socket, sys, time
sockets = []
for port in sys.argv[1].split(","):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", int(port)))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("236.10.10.8") + socket.inet_aton("10.77.0.2"))
    sockets.append(s)
print("ready", flush=True)
deadline = time.time() + 240
while time.time() < deadline:
    ready, _, _ = select.select(sockets, [], [], 1)
    for s in ready:
        data, sender = s.recvfrom(65536)
        if data.startswith(b"ID "):
            print(sender[0], data.decode(errors="replace").strip(), flush=True)
)";

// One request to server A's remote-client port on the loopback, its text
// read from a file; prints the reply's first line and the seconds it took
// ("none" when the port closed or nothing came within 30 s).
constexpr const char* remote_request = R"(
import socket, sys, time
delimiter = b"UUID_3989D57F_17A4_46CD_9851_5E8E0DFF87BF"
payload = open(sys.argv[1], "rb").read()
expect = sys.argv[2] == "1"
start = time.monotonic()
s = socket.create_connection(("127.0.0.1", 8765), timeout=30)
s.sendall(payload + delimiter)
if not expect:
    # Ends its side and reads until the server ends its own: a close with a
    # keep-alive probe unread would reset what the server has not read yet.
    s.shutdown(socket.SHUT_WR)
    try:
        while s.recv(65536):
            pass
    except OSError:
        pass
    print("sent")
    sys.exit(0)
data = b""
reply = None
try:
    while reply is None:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
        while delimiter in data and reply is None:
            message, data = data.split(delimiter, 1)
            # The server's keep-alive probe ("?") is no reply.
            if message != b"?":
                reply = message
except socket.timeout:
    pass
if reply is not None:
    print(reply.decode(errors="replace").splitlines()[0], "%.3f" % (time.monotonic() - start))
else:
    print("none")
)";

class show_network_admission_test : public process_test
{
  protected:
    void TearDown() override
    {
        if (stranger_pid_ > 0)
        {
            kill(stranger_pid_, SIGKILL);
            waitpid(stranger_pid_, nullptr, 0);
        }
        process_test::TearDown();
    }

    // A third namespace, "10.77.0.66" on the show's subnet, wired to A's
    // namespace by its own veth pair (A answers for its address there).
    bool start_stranger()
    {
        stranger_pid_ = fork();
        if (stranger_pid_ == 0)
        {
            if (unshare(CLONE_NEWNET) != 0)
                _exit(1);
            execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            _exit(1);
        }
        if (stranger_pid_ < 0)
            return false;
        char own[256] = {};
        if (readlink("/proc/self/ns/net", own, sizeof own - 1) <= 0)
            return false;
        const std::string link = "/proc/" + std::to_string(stranger_pid_) + "/ns/net";
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            char theirs[256] = {};
            if (readlink(link.c_str(), theirs, sizeof theirs - 1) > 0 && std::string(theirs) != own)
            {
                const std::string in = "nsenter -t " + std::to_string(stranger_pid_) + " -n ";
                return krel::test::run_command("ip link add stra type veth peer name strs netns " +
                                               std::to_string(stranger_pid_)) &&
                       krel::test::run_command("ip link set stra up") &&
                       krel::test::run_command("ip route add 10.77.0.66/32 dev stra") &&
                       krel::test::run_command(in + "ip link set lo up") &&
                       krel::test::run_command(in + "ip addr add 10.77.0.66/24 dev strs") &&
                       krel::test::run_command(in + "ip link set strs up");
            }
            usleep(10000);
        }
        return false;
    }

    std::string as_stranger(const std::string& arguments)
    {
        const fs::path script = base_ / "stranger.py";
        if (!fs::exists(script))
            std::ofstream(script) << stranger_script;
        return run("nsenter -t " + std::to_string(stranger_pid_) + " -n /usr/bin/python3 " + script.string() +
                   " " + arguments + " 2>&1");
    }

    static std::string hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (const unsigned char c : bytes)
        {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    // A remote client of A on the loopback: the reply's first line and how
    // long it took, or "none".
    std::string remote(const std::string& text, bool expect_reply = true)
    {
        const fs::path script = base_ / "remote_request.py";
        if (!fs::exists(script))
            std::ofstream(script) << remote_request;
        const fs::path payload = base_ / "remote_payload.txt";
        std::ofstream(payload, std::ios::binary) << text;
        return run("/usr/bin/python3 " + script.string() + " " + payload.string() + " " +
                   (expect_reply ? "1" : "0") + " 2>&1");
    }

    // A show-control client of A on the loopback.
    std::string show_control(const std::string& line)
    {
        const fs::path script = base_ / "show_control.py";
        if (!fs::exists(script))
            std::ofstream(script) << show_control_client;
        return run("timeout 60 /usr/bin/python3 " + script.string() + " 50503 1 '" + line + "' 2>&1");
    }

    static std::string nested_event(size_t depth)
    {
        std::string text;
        text.reserve(depth * 64);
        for (size_t i = 0; i < depth; ++i)
            text += "<kglui_event> <kglui_id> 10003024 </kglui_id> <kglui_undo_event> ";
        for (size_t i = 0; i < depth; ++i)
            text += "</kglui_event> ";
        return text;
    }

    pid_t stranger_pid_ = -1;
};

// A server record that takes part in the time sync (role 0).
std::string project_with_sync_role(const std::string& key)
{
    const std::string magic = "V2939I2R-A7Z6-4ODI-D9U1-VID84O6D6696\n";
    return magic + "<data>\n<orvane_data_map_size> 1 </orvane_data_map_size>\n<orvane_data_map_list>\n"
                   "<orvane_data_map_list_iter>\n<key>\n" +
           key +
           "\n</key>\n<orvane_data>\n<orvane_type> 0 </orvane_type>\n</orvane_data>\n"
           "</orvane_data_map_list_iter>\n</orvane_data_map_list>\n</data>\n" +
           magic;
}

TEST_F(show_network_admission_test, a_stranger_drives_nothing_while_the_shows_servers_and_clients_go_on)
{
    two_servers servers;
    start_two_servers(servers, project_with_sync_role("server-a"), project_with_sync_role("server-b"));
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(start_stranger());
    const started& a = servers.a;
    const started& b = servers.b;

    // A's sync datagrams, as B's machine hears them: its show time.
    const fs::path listener = base_ / "sync_listener.py";
    std::ofstream(listener) << sync_listener;
    const fs::path heard = base_ / "sync.out";
    run(servers.in_b("/usr/bin/python3 " + listener.string() + " " + sync_ports + " > " + heard.string() +
                     " 2>&1 &"));
    const auto times_of_a = [&]
    {
        std::vector<double> times;
        std::istringstream lines(read_file(heard));
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            std::string sender, id_tag, id, st_tag, st, tc_tag;
            double tc = 0;
            if (fields >> sender >> id_tag >> id >> st_tag >> st >> tc_tag >> tc && sender == "10.77.0.1")
                times.push_back(tc);
        }
        return times;
    };
    // (The sync's own refusals are the time engine's cases; here A's time,
    // when it sends it, must never move to the stranger's.)
    wait_until(servers, [&] { return times_of_a().size() >= 5; }, 250);

    // The admitted clients of A, answered before, during and after.
    const std::string canary_line = "<qyx> CUE_EXEC_ID 99999 </qyx>";
    const std::string canary_reply = "<qyx_response> CUE_EXEC_ID 99999 </qyx_response>\n";
    const auto clients_answered = [&]
    {
        EXPECT_EQ(show_control(canary_line), canary_reply);
        const std::string reply = remote("</get_cue_list>");
        EXPECT_EQ(reply.rfind("<cue_list> ", 0), 0u) << reply;
    };
    clients_answered();
    const long memory_before = resident_kb(a.pid);

    struct hostile
    {
        const char* what;
        std::string arguments;
        std::string expected; // the stranger's output, when it tells
    };
    const std::string quit_event = "<udp_event_message> <kglui_event_v2>\n<id>\n242\n</id>\n</kglui_event_v2>\n"
                                   "</udp_event_message>\n";
    const std::string lock_event = "<udp_event_message> <kglui_event_v2>\n<id>\n10003024\n</id>\n<i>\n3\n</i>\n"
                                   "</kglui_event_v2>\n</udp_event_message>\n";
    const hostile table[] = {
        {"takes A's own name", "udp 55514 " + hex("<orvane_name_ip> <name/> server-a <ip/> 10.77.0.66 </orvane_name_ip>\n"),
         "sent\n"},
        {"takes B's name", "udp 55514 " + hex("<orvane_name_ip> <name/> server-b <ip/> 10.77.0.66 </orvane_name_ip>\n"),
         "sent\n"},
        {"an event: quit", "udp 55514 " + hex(quit_event), "sent\n"},
        {"an event: input lock", "udp 55514 " + hex(lock_event), "sent\n"},
        {"the data port", "tcp 50501", "closed\n"},
        {"a discovery request", "udp 55514 " + hex("<server_discovery_request>\n<ports>\n5100|5101|5102\n</ports>\n"
                                                  "</server_discovery_request>\n"),
         "sent\n"},
        {"a discovery reply", "udp 55514 " + hex("<server_discovery_reply>\n<server_name>intruder</server_name>"
                                                "<recipients></recipients><ports>5100|5101|5102</ports>"
                                                "</server_discovery_reply>\n"),
         "sent\n"},
        {"sync: the lowest id", "udp " + std::string(sync_ports) + " " + hex("ID 0 ST 1 TC 3600000000 SP 1 GR 0 GRT 0\n"), "sent\n"},
        {"sync: its own id, stopping", "udp " + std::string(sync_ports) + " " + hex("ID 66 ST 1 TC 3600000000 SP 0 GR 0 GRT 0\n"), "sent\n"},
        {"a nested event datagram", "udp 55514 " + hex("<udp_event_message> " + nested_event(800) +
                                                      "</udp_event_message>\n"),
         "sent\n"},
        {"remote clients' port flooded", "flood 8765 12 15", ""},
        {"companion modules' port flooded", "flood 9876 12 15", ""},
    };
    for (const hostile& h : table)
    {
        SCOPED_TRACE(h.what);
        const std::string output = as_stranger(h.arguments);
        if (!h.expected.empty())
            EXPECT_EQ(output, h.expected);
        else
        {
            // Each connection closed after the short pre-authentication
            // limit, or refused past the few an address may open.
            EXPECT_NE(output.find("closed 12 of 12"), std::string::npos) << output;
        }
        ASSERT_TRUE(alive(a)) << read_file(a.err);
        ASSERT_TRUE(alive(b)) << read_file(b.err);
        clients_answered();
    }
    // What the floods sent is not held (the sanitizer keeps freed memory
    // for a while, hence the room).
    const long memory_after = resident_kb(a.pid);
    EXPECT_LT(memory_after - memory_before, 100 * 1024) << "kB";

    // From B, a configured host, the same kind of event is taken, and A
    // passes it back to B as the show's servers do.
    const std::string accepted_event = "<udp_event_message> <kglui_event_v2>\n<id>\n10003024\n</id>\n<i>\n2\n</i>\n"
                                       "</kglui_event_v2>\n</udp_event_message>\n";
    run(servers.in_b("/usr/bin/python3 -c 'import socket,sys; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                     "s.bind((\"10.77.0.2\", 0)); s.sendto(bytes.fromhex(sys.argv[1]), (\"10.77.0.1\", 55514))' " +
                     hex(accepted_event)));
    ASSERT_TRUE(wait_until(servers, [&] {
        return count_of(read_file(a.out), "input lock mode 2") >= 1 &&
               count_of(read_file(b.out), "input lock mode 2 (from another server)") >= 1;
    })) << read_file(a.out);

    // Nothing of the stranger's took: no event, no port, no name, no time.
    const std::string log_a = read_file(a.out);
    EXPECT_EQ(count_of(log_a, "input lock mode 3"), 0u);
    EXPECT_EQ(count_of(log_a, "(5100)"), 0u);
    EXPECT_EQ(count_of(log_a, "New sync master : 0"), 0u);
    EXPECT_EQ(count_of(log_a, "New sync master : 66"), 0u);
    EXPECT_NE(log_a.find("announced the name server-a, which belongs to 10.77.0.1 ; ignored"), std::string::npos);
    const std::vector<double> times = times_of_a();
    for (const double tc : times)
        ASSERT_LT(tc, 900e6) << "A's show time moved to " << tc << " us";

    // The servers still exchange their data: an output setting made on A
    // reaches B over the data connection.
    EXPECT_EQ(remote("<event> <kglui_event_v2>\n<type>\n4\n</type>\n<id>\n40019\n</id>\n<s_id>\nserver-b\n</s_id>\n"
                     "<s>\n1300\n</s>\n<et>\n7\n</et>\n</kglui_event_v2>\n",
                     false),
              "sent\n");
    EXPECT_EQ(remote("<event> <kglui_event_v2>\n<type>\n4\n</type>\n<id>\n10003024\n</id>\n<i>\n1\n</i>\n"
                     "</kglui_event_v2>\n",
                     false),
              "sent\n");
    ASSERT_TRUE(wait_until(servers, [&] {
        return count_of(read_file(b.out), "input lock mode 1 (from another server)") >= 1;
    })) << read_file(b.out);

    kill(a.pid, SIGTERM);
    kill(b.pid, SIGTERM);
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);
    const fs::path config = fs::path("projects") / "default" / "config";
    const std::string network_a = read_file(servers.home_a / config / "network_config.dat");
    const std::string network_b = read_file(servers.home_b / config / "network_config.dat");
    EXPECT_NE(network_a.find("<hosts_list>\nserver-a\nserver-b\n</hosts_list>\n"), std::string::npos) << network_a;
    EXPECT_NE(network_a.find("<tcp_port> 50501 </tcp_port>"), std::string::npos) << network_a;
    EXPECT_NE(network_a.find("<udp_show_control_port> 50503 </udp_show_control_port>"), std::string::npos);
    EXPECT_EQ(network_a.find("intruder"), std::string::npos) << network_a;
    EXPECT_NE(network_b.find("<hosts_list>\nserver-b\nserver-a\n</hosts_list>\n"), std::string::npos) << network_b;
    const std::string project_b = read_file(servers.home_b / config / "default_save.ovd");
    EXPECT_NE(project_b.find("<projector_resolution_x> 1300 </projector_resolution_x>"), std::string::npos)
        << project_b.substr(0, 4000);
}
} // namespace
