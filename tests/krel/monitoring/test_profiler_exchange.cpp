// The profiling messages between servers: the local messages built from the
// trees, the JSON texts (their keys, types, splitting and names), reading
// crafted messages, and two exchanges and a python3 peer in the isolated show
// network. Ticks are driven by the tests.
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/socket/socket_udp.h"
#include "krel/threading/thread_id.h"
#include "tests/support/log_capture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/show_network.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace krel::monitoring
{
namespace
{

// One exchange with this thread's tree (host `host`), ticked by the test.
struct exchange
{
    explicit exchange(const std::string& host) : trees(std::make_shared<profiler_tree_map>()), manager(trees)
    {
        manager.set_timers_used(false);
        manager.set_mesh_used(false);
        manager.configure_network(host, {});
        frame_token = manager.frame_received.connect(
            [this](const server_message_ptr& message)
            {
                std::lock_guard<std::mutex> lock(mutex);
                frames.push_back(message);
            });
        header_token = manager.header_received.connect(
            [this](const server_message_ptr& message)
            {
                std::lock_guard<std::mutex> lock(mutex);
                headers.push_back(message);
            });
    }
    ~exchange() { manager.set_enabled(false); }

    profiler_tree& tree()
    {
        std::unique_lock<std::recursive_mutex> lock;
        return *trees->acquire(lock, [&]
                               { return std::make_shared<profiler_tree>(manager.get_local_name(), false); });
    }
    // Opens and closes `name` under the current region.
    void run(const std::string& name)
    {
        tree().start_profiler(name, false);
        tree().stop_current();
    }
    std::string path(const std::string& region) const
    {
        return manager.get_local_name() + "\\" + std::to_string(threading::get_current_thread_id()) +
               (region.empty() ? "" : "\\" + region);
    }
    std::vector<server_message_ptr> received_frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    std::vector<server_message_ptr> received_headers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return headers;
    }

    std::shared_ptr<profiler_tree_map> trees;
    profiler_network_manager manager;
    std::unique_ptr<signal_token_base> frame_token;
    std::unique_ptr<signal_token_base> header_token;
    std::mutex mutex;
    std::vector<server_message_ptr> frames;
    std::vector<server_message_ptr> headers;
};

const profiler* find_profiler(const server_message& message, uint32_t id)
{
    for (const auto& record : message.frame_profilers)
        if (record->get_id() == id)
            return record.get();
    return nullptr;
}

class exchange_test : public test::log_capture
{
  protected:
    // frame { draw, off (inactive) { inner }, open (running) { child } }
    void build(exchange& e)
    {
        auto& tree = e.tree();
        tree.start_profiler("frame", false);
        e.run("draw");
        e.run("off");
        tree.start_profiler("off", false);
        e.run("inner");
        tree.stop_current();
        tree.start_profiler("open", false);
        e.run("child");
        // "open" stays running, and so does "frame".
        const auto off = tree.get_nodes().find(profiler_path_hash(e.path("frame\\off")));
        ASSERT_NE(off, tree.get_nodes().end());
        off->second->get_profiler().set_active(false);
    }
};

TEST_F(exchange_test, local_messages_reach_the_signals_straight_from_the_trees)
{
    exchange alpha("alpha");
    build(alpha);
    alpha.manager.send_frame(); // disabled: nothing at all
    EXPECT_TRUE(alpha.received_frames().empty());
    alpha.manager.set_enabled(true);
    alpha.manager.send_frame();
    alpha.manager.send_header();

    ASSERT_EQ(alpha.received_frames().size(), 1u);
    const server_message& frame = *alpha.received_frames()[0];
    EXPECT_EQ(frame.msg_type, server_message::frame);
    EXPECT_EQ(frame.host, "alpha");
    // Every indexed node, named, also the root, inactive and running ones.
    EXPECT_EQ(frame.frame_profilers.size(), alpha.tree().get_nodes().size());
    const profiler* off = find_profiler(frame, profiler_path_hash(alpha.path("frame\\off")));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->get_name(), "off");
    EXPECT_FALSE(off->is_active());
    EXPECT_NE(find_profiler(frame, profiler_path_hash(alpha.path("frame\\open"))), nullptr);

    ASSERT_EQ(alpha.received_headers().size(), 1u);
    const server_message& header = *alpha.received_headers()[0];
    EXPECT_EQ(header.msg_type, server_message::header);
    ASSERT_EQ(header.root.children.size(), 1u);
    const auto& root = *header.root.children[0];
    EXPECT_EQ(root.name, std::to_string(threading::get_current_thread_id()));
    ASSERT_EQ(root.children.size(), 1u);
    const auto& frame_node = *root.children[0];
    EXPECT_EQ(frame_node.name, "frame");
    ASSERT_EQ(frame_node.children.size(), 3u);
    // Local headers carry each node's own flag.
    for (const auto& child : frame_node.children)
    {
        EXPECT_EQ(child->active, child->name != "off") << child->name;
        if (child->name == "off")
        {
            EXPECT_TRUE(child->children.at(0)->active);
        }
    }
}

TEST_F(exchange_test, json_texts_are_compact_sorted_and_leave_out_hidden_and_running_regions)
{
    exchange alpha("alpha");
    exchange empty("empty");
    EXPECT_EQ(empty.manager.build_header_text("empty", 5),
              "{\"host\":\"empty\",\"msg_type\":1,\"root\":{\"c\":null},\"timestamp\":5}");
    EXPECT_EQ(empty.manager.build_frame_texts("empty", 5),
              std::vector<std::string>{
                  "{\"frame_profilers\":null,\"host\":\"empty\",\"msg_type\":2,\"timestamp\":5}"});

    // One region per level, so the text is known: an inactive region and its
    // children are "a":false.
    exchange solo("solo");
    auto& tree = solo.tree();
    tree.start_profiler("frame", false);
    tree.start_profiler("off", false);
    solo.run("inner");
    tree.stop_current();
    tree.stop_current();
    tree.get_nodes().at(profiler_path_hash(solo.path("frame\\off")))->get_profiler().set_active(false);
    const std::string thread = std::to_string(threading::get_current_thread_id());
    EXPECT_EQ(
        solo.manager.build_header_text("solo", 7),
        "{\"host\":\"solo\",\"msg_type\":1,\"root\":{\"c\":[{\"a\":true,\"c\":[{\"a\":true,\"c\":["
        "{\"a\":false,\"c\":[{\"a\":false,\"c\":null,\"n\":\"inner\"}],\"n\":\"off\"}],\"n\":\"frame\"}],"
        "\"n\":\"" +
            thread + "\"}]},\"timestamp\":7}");
    // The inactive region hides its subtree from frames.
    EXPECT_EQ(solo.manager.build_frame_texts("solo", 7).at(0).find("\"num_iter\""),
              solo.manager.build_frame_texts("solo", 7).at(0).rfind("\"num_iter\""));

    build(alpha);
    const auto texts = alpha.manager.build_frame_texts("alpha", 7);
    ASSERT_EQ(texts.size(), 1u);
    server_message message;
    ASSERT_TRUE(profiler_network_manager::parse_server_message(texts[0], message));
    EXPECT_EQ(message.timestamp, 7);
    std::set<uint32_t> ids;
    for (const auto& record : message.frame_profilers)
    {
        ids.insert(record->get_id());
        EXPECT_TRUE(record->get_name().empty());
        EXPECT_EQ(record->gpu_num_iter, record->num_iter);
    }
    // Not the root, not the hidden subtree, not the running regions (whose
    // finished children are sent).
    EXPECT_EQ(ids, (std::set<uint32_t>{profiler_path_hash(alpha.path("frame\\draw")),
                                       profiler_path_hash(alpha.path("frame\\open\\child"))}));
    const profiler& draw = *find_profiler(message, profiler_path_hash(alpha.path("frame\\draw")));
    EXPECT_EQ(draw.num_iter, 1);
    EXPECT_EQ(draw.gpu_min, profiler::unmeasured_min);
}

TEST_F(exchange_test, a_frame_too_large_for_one_datagram_goes_in_parts_that_the_window_merges)
{
    exchange alpha("alpha");
    alpha.tree().start_profiler("frame", false);
    for (int i = 0; i < 400; ++i)
        alpha.run("region number " + std::to_string(i));
    alpha.tree().stop_current();

    const auto texts = alpha.manager.build_frame_texts("alpha", 42);
    ASSERT_GE(texts.size(), 2u);
    view::profiler_window window(nullptr);
    std::set<uint32_t> ids;
    for (const std::string& text : texts)
    {
        EXPECT_LE(text.size(), profiler_network_manager::max_datagram_size);
        auto message = std::make_shared<server_message>();
        ASSERT_TRUE(profiler_network_manager::parse_server_message(text, *message));
        EXPECT_EQ(message->host, "alpha");
        EXPECT_EQ(message->timestamp, 42);
        for (const auto& record : message->frame_profilers)
            ids.insert(record->get_id());
        window.on_frame_message(message);
    }
    EXPECT_EQ(ids.size(), 401u); // the regions and "frame"
    EXPECT_EQ(window.get_data().latest_frames_["alpha"].size(), 401u);

    // The next frame replaces the merged one.
    auto next = std::make_shared<server_message>();
    next->host = "alpha";
    next->timestamp = 43;
    next->frame_profilers.push_back(std::make_shared<profiler>());
    window.on_frame_message(next);
    EXPECT_EQ(window.get_data().latest_frames_["alpha"].size(), 1u);

    // Splitting keeps whole entries, down to one per text.
    const std::vector<std::string> entries{"{\"id\":1}", "{\"id\":2}", "{\"id\":3}"};
    const auto small = profiler_network_manager::split_frame_message(entries, "h", 1, 75);
    ASSERT_EQ(small.size(), 3u);
    EXPECT_EQ(small[1], "{\"frame_profilers\":[{\"id\":2}],\"host\":\"h\",\"msg_type\":2,\"timestamp\":1}");
}

TEST_F(exchange_test, windows_1252_names_travel_as_utf8_and_keep_their_ids)
{
    exchange alpha("alpha");
    alpha.tree().start_profiler("caf\xE9 \x80", false);
    alpha.tree().stop_current();
    const std::string text = alpha.manager.build_header_text("alpha", 1);
    EXPECT_NE(text.find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);

    server_message message;
    ASSERT_TRUE(profiler_network_manager::parse_server_message(text, message));
    const auto& region = *message.root.children.at(0)->children.at(0);
    EXPECT_EQ(region.name, "caf\xE9 \x80");
    // The window's item has the id of the tree's node.
    view::view_data data;
    view::hierarchy_view view(nullptr);
    view.on_header_message(data, message, "");
    EXPECT_EQ(data.items_["alpha"].count(profiler_path_hash(alpha.path("caf\xE9 \x80"))), 1u);
}

TEST_F(exchange_test, crafted_messages_are_read_or_dropped_as_their_fields_allow)
{
    const std::string entry =
        "\"cpu_last\":1,\"cpu_max\":1,\"cpu_min\":1,\"cpu_total\":1,\"cpu_usage\":0.1,"
        "\"gpu_last\":0,\"gpu_max\":0,\"gpu_min\":1.7976931348623157e308,\"gpu_total\":0,"
        "\"gpu_usage\":0,";
    const auto frame = [&](const std::string& fields, const std::string& id = "\"id\":5,\"num_iter\":3")
    { return "{" + fields + "\"frame_profilers\":[{" + entry + id + "}],\"host\":\"h\",\"timestamp\":9}"; };
    struct
    {
        std::string text;
        bool read;
        int32_t type;
        size_t profilers;
        const char* logged; // empty: dropped silently
    } cases[] = {
        {frame("\"msg_type\":2,"), true, 2, 1, ""},
        {frame("\"msg_type\":2.7,"), true, 2, 1, ""},
        {frame("\"msg_type\":true,"), false, 0, 0, "type must be number, but is boolean"},
        {frame("\"msg_type\":3,"), false, 0, 0, ""},
        {frame("\"msg_type\":4294967298,"), false, 0, 0, "number out of range for \"msg_type\""},
        {frame("\"msg_type\":2,", "\"id\":true,\"num_iter\":3"), true, 2, 1, ""},
        {frame("\"msg_type\":2,", "\"id\":-1,\"num_iter\":3"), false, 0, 0, "out of range for \"id\""},
        {frame("\"msg_type\":2,", "\"id\":4294967296,\"num_iter\":3"), false, 0, 0,
         "out of range for \"id\""},
        {frame("\"msg_type\":2,", "\"id\":4294967295.5,\"num_iter\":3"), true, 2, 1, ""},
        {frame("\"msg_type\":2,", "\"id\":5,\"num_iter\":2147483648"), false, 0, 0,
         "out of range for \"num_iter\""},
        {frame("\"msg_type\":2,", "\"id\":5,\"num_iter\":1e300"), false, 0, 0,
         "out of range for \"num_iter\""},
        {frame("\"msg_type\":2,", "\"id\":5"), false, 0, 0, "type must be number, but is null"},
        {"{\"frame_profilers\":null,\"host\":\"h\",\"msg_type\":2,\"timestamp\":9}", true, 2, 0, ""},
        {"{\"host\":\"h\",\"msg_type\":2,\"timestamp\":9}", false, 0, 0, ""},
        {"{\"host\":\"h\",\"msg_type\":2,\"timestamp\":1e300,\"frame_profilers\":null}", false, 0, 0,
         "out of range for \"timestamp\""},
        {"{\"host\":7,\"msg_type\":2,\"timestamp\":9,\"frame_profilers\":null}", false, 0, 0,
         "type must be string, but is number"},
        {"{\"host\":\"h\",\"msg_type\":1,\"timestamp\":9}", false, 0, 0, ""},
        {"{\"host\":\"h\",\"msg_type\":1,\"root\":{\"c\":[{\"n\":\"t\",\"a\":false,\"c\":null}]},"
         "\"timestamp\":9}",
         true, 1, 0, ""},
        {"{\"host\":\"h\",\"msg_type\":1,\"root\":{\"c\":[{\"n\":5}]},\"timestamp\":9}", false, 0, 0,
         "type must be string"},
        {"[1,2]", false, 0, 0, ""},
        {"{\"msg_type\":2,", false, 0, 0, "syntax error"},
        {"{/*c*/\"msg_type\":2}", false, 0, 0, "syntax error"},
    };
    for (const auto& c : cases)
    {
        log_manager::destroy_instance();
        server_message message;
        EXPECT_EQ(profiler_network_manager::parse_server_message(c.text, message), c.read) << c.text;
        if (c.read)
        {
            EXPECT_EQ(message.msg_type, c.type) << c.text;
            EXPECT_EQ(message.frame_profilers.size(), c.profilers) << c.text;
            EXPECT_EQ(message.host, "h");
            EXPECT_EQ(message.timestamp, 9);
        }
        if (*c.logged != 0)
        {
            EXPECT_TRUE(logged("Profiler: Exception raised during server message serialization: ")) << c.text;
            EXPECT_TRUE(logged(c.logged)) << c.text;
            EXPECT_TRUE(logged("\n exception id: ")) << c.text;
        }
        else
            EXPECT_TRUE(messages_at(log_level_error).empty()) << c.text;
    }
    // A hierarchy nested deeper than any profiler's is refused, not recursed.
    std::string deep = "{\"host\":\"h\",\"msg_type\":1,\"timestamp\":9,\"root\":";
    for (int i = 0; i < 1100; ++i)
        deep += "{\"c\":[";
    deep += "{}";
    for (int i = 0; i < 1100; ++i)
        deep += "]}";
    deep += "}";
    log_manager::destroy_instance();
    server_message nested;
    EXPECT_FALSE(profiler_network_manager::parse_server_message(deep, nested));
    EXPECT_TRUE(logged("hierarchy deeper than 1000 levels"));

    server_message header;
    ASSERT_TRUE(profiler_network_manager::parse_server_message(cases[17].text, header));
    EXPECT_FALSE(header.root.children.at(0)->active);
    server_message big_id;
    ASSERT_TRUE(profiler_network_manager::parse_server_message(cases[8].text, big_id));
    EXPECT_EQ(big_id.frame_profilers[0]->get_id(), 4294967295u);
}

TEST_F(exchange_test, messages_from_hosts_outside_the_mesh_are_dropped)
{
    exchange alpha("alpha");
    alpha.manager.configure_network("alpha", {{"alpha", "10.77.0.11", false}, {"beta", "10.77.0.12", false}});
    const auto send = [&](const std::string& host)
    {
        const std::string text =
            "{\"frame_profilers\":null,\"host\":\"" + host + "\",\"msg_type\":2,\"timestamp\":1}";
        alpha.manager.on_mesh_data(text.data(), text.size());
    };
    send("mallory");
    send("beta");
    ASSERT_EQ(alpha.received_frames().size(), 1u);
    EXPECT_EQ(alpha.received_frames()[0]->host, "beta");
}

// ---------------------------------------------------------------------------
// In the isolated show network.

constexpr const char* group = "236.10.10.19";
constexpr uint16_t port = 47624;

// python3 listening on the profiling group: it checks every datagram and
// prints one line per finding, then the entries of each server's frame and
// "done" once each server sent a header after its frame (a server's
// datagrams arrive in order, so all parts of its frame came before).
const char* listener_program = R"(
import json, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
# Room for a whole burst of frame parts while this reader checks them.
try:
    s.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
except OSError:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
s.bind(("", 47624))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack("4s4s", socket.inet_aton("236.10.10.19"), socket.inet_aton("0.0.0.0")))
s.settimeout(60)
print("ready", flush=True)
def sorted_pairs(pairs):
    keys = [k for k, _ in pairs]
    if keys != sorted(keys):
        print("unsorted keys", keys, flush=True)
    return dict(pairs)
def number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)
def check_node(node):
    if set(node) != {"a", "c", "n"} or not isinstance(node["a"], bool) or not isinstance(node["n"], str):
        print("bad node", node, flush=True); return
    if node["c"] is not None:
        if not isinstance(node["c"], list): print("bad children", flush=True); return
        for child in node["c"]: check_node(child)
seen = {"alpha": [], "beta": []}
parts = {}
def finished(kinds):
    return 2 in kinds and 1 in kinds[kinds.index(2):]
while not all(finished(k) for k in seen.values()):
    try:
        data, sender = s.recvfrom(70000)
    except socket.timeout:
        print("timed out; seen", seen, "entries", parts, flush=True)
        sys.exit(1)
    if len(data) > 65507: print("too large", len(data), flush=True)
    if b" " in data or b"\n" in data: print("not compact", flush=True)
    m = json.loads(data.decode("utf-8"), object_pairs_hook=sorted_pairs)
    if not isinstance(m, dict): print("not an object", flush=True); continue
    host, kind = m.get("host"), m.get("msg_type")
    if host not in ("alpha", "beta"): continue
    if not isinstance(kind, int) or isinstance(kind, bool) or not isinstance(m.get("timestamp"), int):
        print("bad message fields", m, flush=True)
    if kind == 1:
        if set(m) != {"host", "msg_type", "root", "timestamp"} or set(m["root"]) != {"c"}:
            print("bad header keys", sorted(m), flush=True)
        for tree in m["root"]["c"] or []: check_node(tree)
    elif kind == 2:
        if set(m) != {"frame_profilers", "host", "msg_type", "timestamp"}: print("bad frame keys", flush=True)
        keys = {"cpu_last","cpu_min","cpu_max","cpu_total","cpu_usage","gpu_last","gpu_min","gpu_max","gpu_total","gpu_usage","id","num_iter"}
        for e in m["frame_profilers"] or []:
            if set(e) != keys: print("bad entry keys", sorted(e), flush=True)
            if not all(number(e[k]) for k in keys): print("bad entry types", e, flush=True)
            if not isinstance(e["id"], int) or not isinstance(e["num_iter"], int) or e["id"] < 0: print("bad ints", flush=True)
        key = (host, m["timestamp"])
        parts[key] = parts.get(key, 0) + len(m["frame_profilers"] or [])
    seen[host].append(kind)
print("entries", *sorted(f"{h}:{n}" for (h, t), n in parts.items()), flush=True)
print("done", flush=True)
)";

// python3 sending crafted datagrams to the group from the mesh host "python".
const char* sender_program = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("10.77.0.19", 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("10.77.0.19"))
for line in sys.stdin.read().split("\n"):
    if line:
        s.sendto(line.encode("utf-8"), ("236.10.10.19", 47624))
)";

class exchange_network_test : public exchange_test
{
  protected:
    void SetUp() override
    {
        exchange_test::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        for (const char* address : {"10.77.0.11", "10.77.0.12", "10.77.0.19"})
            ASSERT_TRUE(test::add_show_address(address));
    }

    static void join(exchange& e, const std::string& name)
    {
        e.manager.configure_network(
            name,
            {{"alpha", "10.77.0.11", false}, {"beta", "10.77.0.12", false}, {"python", "10.77.0.19", false}});
        auto& mesh = e.manager.get_mesh();
        // Socket buffers with room for a frame's parts sent back to back (the
        // 64 KiB default holds about one of them).
        mesh.set_buffer_size(1 << 20);
        mesh.set_destination("alpha", "beta", true);
        mesh.set_destination("beta", "alpha", true);
        mesh.set_destination("python", "alpha", true);
        mesh.set_destination("python", "beta", true);
        e.manager.set_mesh_used(true);
        e.manager.set_enabled(true);
    }
};

TEST_F(exchange_network_test, two_servers_and_a_python_peer_exchange_messages)
{
    exchange alpha("alpha");
    exchange beta("beta");
    build(alpha);
    // Enough regions on beta for its frames to travel in parts.
    beta.tree().start_profiler("frame", false);
    for (int i = 0; i < 400; ++i)
        beta.run("beta_region_" + std::to_string(i));
    beta.tree().stop_current();
    join(alpha, "alpha");
    join(beta, "beta");
    view::profiler_window alpha_window(nullptr);
    auto window_token = alpha.manager.frame_received.connect([&](const server_message_ptr& message)
                                                             { alpha_window.on_frame_message(message); });
    ASSERT_TRUE(test::wait_until(
        [&] { return alpha.manager.get_mesh().can_send() && beta.manager.get_mesh().can_send(); }, 10000));

    test::temp_directory folder;
    test::write_text_file(folder.file("listener.py"), listener_program);
    FILE* listener = ::popen(("python3 -u " + folder.file("listener.py")).c_str(), "r");
    ASSERT_NE(listener, nullptr);
    char line[4096];
    ASSERT_NE(std::fgets(line, sizeof(line), listener), nullptr);
    ASSERT_EQ(std::string(line), "ready\n");
    for (auto* e : {&alpha, &beta})
    {
        e->manager.send_header();
        e->manager.send_frame();
        e->manager.send_header();
    }
    std::vector<std::string> findings;
    while (std::fgets(line, sizeof(line), listener) != nullptr)
        findings.emplace_back(line);
    EXPECT_EQ(::pclose(listener), 0);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.back(), "done\n");
    ASSERT_EQ(findings.size(), 2u) << findings[0];
    // alpha sends its two finished regions, beta its 401 in parts.
    EXPECT_EQ(findings[0], "entries alpha:2 beta:401\n");

    // Each server got the other's messages, values without names.
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            for (const auto& m : beta.received_headers())
                if (m->host == "alpha")
                    return true;
            return false;
        },
        10000));
    ASSERT_TRUE(test::wait_until(
        [&]
        {
            std::lock_guard<std::recursive_mutex> lock(alpha_window.get_data().mutex_);
            return alpha_window.get_data().latest_frames_["beta"].size() == 401;
        },
        10000));
    for (const auto& m : beta.received_headers())
        if (m->host == "alpha")
        {
            const auto& frame_node = *m->root.children.at(0)->children.at(0);
            EXPECT_EQ(frame_node.name, "frame");
            EXPECT_EQ(frame_node.children.size(), 3u);
        }

    // Crafted messages from python, in order; the last one marks the end.
    const std::string entry = "{\"cpu_last\":1,\"cpu_max\":1,\"cpu_min\":1,\"cpu_total\":1,\"cpu_usage\":0.1,"
                              "\"gpu_last\":0,\"gpu_max\":0,\"gpu_min\":0,\"gpu_total\":0,\"gpu_usage\":0,"
                              "\"id\":5,\"num_iter\":3}";
    const std::string missing_key = "{\"cpu_last\":1,\"id\":5,\"num_iter\":3}";
    const auto message =
        [](const std::string& type, int stamp, const std::string& rest, const char* host = "python")
    {
        return "{\"host\":\"" + std::string(host) + "\",\"msg_type\":" + type +
               ",\"timestamp\":" + std::to_string(stamp) + rest + "}";
    };
    test::run_python(sender_program,
                     message("2.7", 1001, ",\"frame_profilers\":[" + entry + "]") + "\n" +
                         message("true", 1002, ",\"frame_profilers\":[" + entry + "]") + "\n" +
                         message("1", 1003, "") + "\n" + message("2", 1004, "") + "\n" +
                         message("2", 1005, ",\"frame_profilers\":null") + "\n" +
                         message("2", 1006, ",\"frame_profilers\":[" + missing_key + "]") + "\n" +
                         message("2", 1007, ",\"frame_profilers\":null", "mallory") + "\n" +
                         message("1", 1008, ",\"root\":{\"c\":[{\"n\":\"t\",\"a\":true,\"c\":null}]}") +
                         "\n" + message("2", 1099, ",\"frame_profilers\":null") + "\n");
    const auto stamps_from_python = [&]
    {
        std::vector<int64_t> stamps;
        for (const auto& m : beta.received_frames())
            if (m->host == "python")
                stamps.push_back(m->timestamp);
        for (const auto& m : beta.received_headers())
            if (m->host == "python")
                stamps.push_back(m->timestamp);
        std::sort(stamps.begin(), stamps.end());
        return stamps;
    };
    ASSERT_TRUE(test::wait_until([&] { return stamps_from_python().size() >= 4; }, 10000));
    EXPECT_EQ(stamps_from_python(), (std::vector<int64_t>{1001, 1005, 1008, 1099}));
    for (const auto& m : beta.received_frames())
        if (m->host == "python" && m->timestamp == 1001)
        {
            EXPECT_EQ(m->msg_type, 2);
            ASSERT_EQ(m->frame_profilers.size(), 1u);
            EXPECT_EQ(m->frame_profilers[0]->num_iter, 3);
        }
    EXPECT_TRUE(logged("type must be number, but is boolean"));
    EXPECT_TRUE(logged("type must be number, but is null"));
}

TEST_F(exchange_network_test, a_header_too_large_for_one_datagram_is_reported)
{
    exchange alpha("alpha");
    alpha.tree().start_profiler("frame", false);
    for (int i = 0; i < 400; ++i)
        alpha.run(std::string(200, 'x') + std::to_string(i));
    alpha.tree().stop_current();
    join(alpha, "alpha");
    alpha.manager.send_header();
    EXPECT_TRUE(logged("Profiler: the header message ("));
    EXPECT_TRUE(logged("is larger than one datagram (65507 bytes) and is not sent"));
    // The local message still reaches the window.
    EXPECT_EQ(alpha.received_headers().size(), 1u);
}

TEST_F(exchange_network_test, loading_network_settings_while_messages_arrive_never_deadlocks)
{
    test::temp_directory folder;
    auto trees = std::make_shared<profiler_tree_map>();
    auto manager = std::make_shared<profiler_network_manager>(trees);
    manager->set_timers_used(false);
    manager->configure_network("alpha", {{"alpha", "10.77.0.11", false}, {"beta", "10.77.0.12", false}});
    manager->get_mesh().set_destination("beta", "alpha", true);
    view::profiler_window window(manager);
    manager->set_enabled(true);
    const std::string path = folder.file("settings.pm");
    ASSERT_TRUE(window.save_network_settings(path));

    // beta floods header messages that the window takes under its lock, while
    // the settings are loaded again and again (each load restarts the mesh).
    std::atomic<bool> stop{false};
    std::thread flood(
        [&]
        {
            socket::socket_udp raw;
            raw.bind(0, "10.77.0.12");
            const std::string text =
                "{\"host\":\"beta\",\"msg_type\":1,\"root\":{\"c\":null},\"timestamp\":1}";
            while (!stop.load())
                raw.send(text.data(), int32_t(text.size()), port, group);
        });
    std::atomic<bool> delivered{false};
    auto token = manager->header_received.connect([&](const server_message_ptr&) { delivered = true; });
    auto loads = std::async(std::launch::async,
                            [&]
                            {
                                for (int i = 0; i < 40; ++i)
                                    EXPECT_TRUE(window.load_network_settings(path));
                            });
    if (loads.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        // Deadlocked threads cannot be joined: end the run instead of hanging it.
        std::fprintf(stderr, "deadlock: loading the network settings did not end within 60 s\n");
        std::_Exit(1);
    }
    loads.get();
    stop = true;
    flood.join();
    manager->set_enabled(false);
    EXPECT_TRUE(delivered);
}

} // namespace
} // namespace krel::monitoring
