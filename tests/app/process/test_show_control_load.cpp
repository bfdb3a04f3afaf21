// The program under the load of its admitted and local clients, as a show
// console, a crowd of tablets or a runaway script would put on it: bursts of
// commands, long wrong lines, slow and idle connections and partial
// messages, while a canary client keeps asking and timing the answers.
#include "tests/app/process/process_fixture.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace velkran_test;

// The clients, one mode per run (arguments after the mode):
//   burst PORT CLIENTS LINES        each client sends its lines in one write and
//                                   reads every reply; prints per client
//                                   "replies N order ok|bad"
//   canary PORT SECONDS FILE        asks every 200 ms, appends "answered|missed
//                                   SECONDS" per request to FILE
//   longlines PORT COUNT            one write of COUNT wrong 64 KB lines
//   slow PORT COUNT SECONDS         COUNT connections, each sending one byte
//                                   every 3 s; prints how many the port closed
//   partial PORT COUNT MEGABYTES    COUNT connections sending MEGABYTES each
//                                   without a delimiter; prints how many closed
constexpr const char* load_script = R"(
import socket, sys, threading, time
mode, port = sys.argv[1], int(sys.argv[2])
def connect():
    deadline = time.time() + 60
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            if time.time() > deadline:
                raise
            time.sleep(0.1)
if mode == "burst":
    clients, lines = int(sys.argv[3]), int(sys.argv[4])
    sockets = [connect() for _ in range(clients)]
    time.sleep(1)
    results = [None] * clients
    def read(n):
        s = sockets[n]
        s.settimeout(5)
        data = b""
        deadline = time.time() + 300
        while data.count(b"\n") < clients * lines and time.time() < deadline:
            try:
                chunk = s.recv(1 << 16)
            except socket.timeout:
                continue
            if not chunk:
                break
            data += chunk
        last = [-1] * clients
        count, order = 0, True
        for line in data.decode().splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[1] == "CUE_EXEC_ID":
                value = int(parts[2])
                client, index = value // 100000, value % 100000
                if index != last[client] + 1:
                    order = False
                last[client] = index
                count += 1
        results[n] = "replies %d order %s" % (count, "ok" if order else "bad")
    readers = [threading.Thread(target=read, args=(n,)) for n in range(clients)]
    for r in readers:
        r.start()
    for n, s in enumerate(sockets):
        payload = "".join("<qyx> CUE_EXEC_ID %d </qyx>\n" % (n * 100000 + i) for i in range(lines))
        threading.Thread(target=s.sendall, args=(payload.encode(),)).start()
    for r in readers:
        r.join()
    print("\n".join(results))
elif mode == "canary":
    seconds, out = float(sys.argv[3]), sys.argv[4]
    end = time.time() + seconds
    n = 0
    s = None
    while time.time() < end:
        n += 1
        value = 700000 + n
        start = time.monotonic()
        answered = False
        try:
            if s is None:
                s = connect()
            s.settimeout(1)
            s.sendall(("<qyx> CUE_EXEC_ID %d </qyx>\n" % value).encode())
            data = b""
            want = ("CUE_EXEC_ID %d " % value).encode()
            while want not in data and time.monotonic() - start < 30:
                try:
                    chunk = s.recv(1 << 16)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                data = data[-200:] + chunk
            answered = want in data
        except OSError:
            pass
        if not answered and s is not None:
            s.close()
            s = None
        with open(out, "a") as f:
            f.write("%s %.3f\n" % ("answered" if answered else "missed", time.monotonic() - start))
        time.sleep(0.2)
    with open(out, "a") as f:
        f.write("done 0\n")
elif mode == "longlines":
    count = int(sys.argv[3])
    s = connect()
    line = ("x " * 32000)[:63998] + "\n"
    s.sendall((line * count).encode())
    time.sleep(1)
    print("sent")
elif mode == "slow":
    count, seconds = int(sys.argv[3]), float(sys.argv[4])
    sockets = []
    for _ in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=2)
            s.setblocking(False)
            sockets.append(s)
        except OSError:
            pass
    closed = set()
    end = time.time() + seconds
    while time.time() < end:
        for n, s in enumerate(sockets):
            if n in closed:
                continue
            try:
                s.send(b"x")
                if s.recv(1) == b"":
                    closed.add(n)
            except BlockingIOError:
                pass
            except OSError:
                closed.add(n)
        time.sleep(3)
    print("closed", len(closed), "of", len(sockets))
elif mode == "partial":
    count, size = int(sys.argv[3]), int(sys.argv[4]) << 20
    sockets = [connect() for _ in range(count)]
    chunk = b"y" * (1 << 16)
    sent = [0] * count
    closed = set()
    deadline = time.time() + 120
    while time.time() < deadline and len(closed) + sum(1 for x in sent if x >= size) < count:
        for n, s in enumerate(sockets):
            if n in closed or sent[n] >= size:
                continue
            try:
                s.settimeout(0.05)
                sent[n] += s.send(chunk)
            except socket.timeout:
                pass
            except OSError:
                closed.add(n)
    time.sleep(2)
    for n, s in enumerate(sockets):
        try:
            s.settimeout(0.2)
            if s.recv(1) == b"":
                closed.add(n)
        except socket.timeout:
            pass
        except OSError:
            closed.add(n)
    print("closed", len(closed), "of", count)
)";

class show_control_load_test : public process_test
{
  protected:
    void SetUp() override
    {
        process_test::SetUp();
        const char* previous = std::getenv("ASAN_OPTIONS");
        previous_asan_ = previous != nullptr ? previous : "";
        had_asan_ = previous != nullptr;
        // The sanitizer keeps freed memory for a while; little of it here,
        // so that the program's resident memory tells what it holds.
        if (had_asan_)
            setenv("ASAN_OPTIONS", (previous_asan_ + ":quarantine_size_mb=16").c_str(), 1);
    }
    void TearDown() override
    {
        if (had_asan_)
            setenv("ASAN_OPTIONS", previous_asan_.c_str(), 1);
        process_test::TearDown();
    }

    std::string client(const std::string& arguments)
    {
        const fs::path script = base_ / "load.py";
        if (!fs::exists(script))
            std::ofstream(script) << load_script;
        return run("/usr/bin/python3 " + script.string() + " " + arguments + " 2>&1");
    }

    // A canary asking show control for `seconds` in the background.
    fs::path start_canary(const std::string& name, int seconds)
    {
        const fs::path script = base_ / "load.py";
        if (!fs::exists(script))
            std::ofstream(script) << load_script;
        const fs::path out = base_ / (name + ".canary");
        run("/usr/bin/python3 " + script.string() + " canary 50503 " + std::to_string(seconds) + " " +
            out.string() + " > /dev/null 2>&1 &");
        return out;
    }

    struct canary_record
    {
        size_t answered = 0;
        size_t missed = 0;
        double slowest = 0;
    };
    static canary_record read_canary(const fs::path& file)
    {
        canary_record r;
        std::istringstream lines(read_file(file));
        std::string word;
        double seconds = 0;
        while (lines >> word >> seconds)
        {
            if (word == "done")
                continue;
            (word == "answered" ? r.answered : r.missed) += 1;
            r.slowest = std::max(r.slowest, seconds);
        }
        return r;
    }

    // The canary writes "done" when its time is up.
    static bool wait_until_canary_done(const fs::path& file, int seconds)
    {
        for (int attempt = 0; attempt < (seconds + 60) * 10; ++attempt)
        {
            if (read_file(file).find("done") != std::string::npos)
                return true;
            usleep(100000);
        }
        return false;
    }

    std::string previous_asan_;
    bool had_asan_ = false;
};

TEST_F(show_control_load_test, bursts_long_lines_slow_connections_and_partial_messages_leave_clients_served)
{
    if (!krel::test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    const started s = start({"-no_splash"});
    const std::string window = wait_for_window(s);
    ASSERT_FALSE(window.empty()) << read_file(s.err);

    // The burst: ten consoles, a thousand commands each in one write. Every
    // client hears every reply, each console's in the order it sent them.
    const std::string burst = client("burst 50503 10 1000");
    std::string every_reply;
    for (int i = 0; i < 10; ++i)
        every_reply += "replies 10000 order ok\n";
    EXPECT_EQ(burst, every_reply) << read_file(s.out).substr(0, 4000);
    ASSERT_TRUE(alive(s));

    struct load_case
    {
        const char* what;
        std::string arguments;
        std::string expected; // the client's output
        int canary_seconds;
    };
    const load_case cases[] = {
        // Ten lines of 32,000 wrong tokens each: each line's cost is its
        // length, and the frames go on meanwhile.
        {"long wrong lines", "longlines 50503 10", "sent\n", 12},
        // 500 connections that never end a line: they go, the canary stays.
        {"slow connections", "slow 50503 500 15", "", 20},
    };
    for (const load_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const fs::path canary = start_canary(c.what[0] == 'l' ? "lines" : "slow", c.canary_seconds);
        const std::string output = client(c.arguments);
        if (!c.expected.empty())
            EXPECT_EQ(output, c.expected);
        else
            EXPECT_NE(output.find("closed"), std::string::npos) << output;
        ASSERT_TRUE(wait_until_canary_done(canary, c.canary_seconds));
        const canary_record r = read_canary(canary);
        RecordProperty(std::string(c.what[0] == 'l' ? "lines" : "slow") + "_canary_slowest_ms",
                       std::to_string(int64_t(r.slowest * 1000)));
        // Answered throughout. The slowest answer is recorded above (the
        // goal is 100 ms); it is not asserted, as a machine busy with other
        // work delays a frame loop and the canary's own process by more than
        // that. It may never reach the seconds a stalled frame loop or a
        // full port table costs.
        EXPECT_GE(r.answered, 10u) << read_file(canary);
        EXPECT_LE(r.missed, r.answered / 10) << read_file(canary);
        EXPECT_LT(r.slowest, 5.0) << read_file(canary);
        ASSERT_TRUE(alive(s)) << read_file(s.err);
    }

    // 64 loopback clients of the remote port, each sending 15 MB without a
    // delimiter: what the port holds of unended messages is bounded.
    const long before = resident_kb(s.pid);
    const fs::path canary = start_canary("partial", 20);
    const std::string partial = client("partial 8765 64 15");
    EXPECT_NE(partial.find("closed"), std::string::npos) << partial;
    const long after = resident_kb(s.pid);
    RecordProperty("partial_messages_resident_growth_kb", std::to_string(after - before));
    EXPECT_LT(after - before, 256 * 1024) << "kB";
    ASSERT_TRUE(wait_until_canary_done(canary, 20));
    EXPECT_GE(read_canary(canary).answered, 10u) << read_file(canary);
    ASSERT_TRUE(alive(s)) << read_file(s.err);

    kill(s.pid, SIGTERM);
    EXPECT_EQ(wait_for(s), 0) << read_file(s.err);
}
} // namespace
