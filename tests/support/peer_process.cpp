#include "tests/support/peer_process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace krel::test
{

namespace
{

const char* python_program = R"PY(
import socket, struct, sys
conns = {}
def reply(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()
for line in sys.stdin:
    args = line.split()
    if not args:
        continue
    cmd, args = args[0], args[1:]
    try:
        if cmd == "tcp":
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if len(args) > 3 and args[3] != "-":
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(args[3]))
            if len(args) > 4:
                s.bind((args[4], 0))
            s.settimeout(20)
            s.connect((args[1], int(args[2])))
            conns[args[0]] = s
            reply("ok %d" % s.getsockname()[1])
        elif cmd == "listen":
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((args[1], int(args[2])))
            s.listen(16)
            s.settimeout(20)
            conns[args[0]] = s
            reply("ok")
        elif cmd == "accept":
            c, address = conns[args[0]].accept()
            c.settimeout(20)
            conns[args[1]] = c
            reply("ok %s" % address[0])
        elif cmd == "send":
            conns[args[0]].sendall(bytes.fromhex(args[1]) if len(args) > 1 else b"")
            reply("ok")
        elif cmd == "read":
            s, want, data = conns[args[0]], int(args[1]), b""
            while len(data) < want:
                chunk = s.recv(want - len(data))
                if not chunk:
                    break
                data += chunk
            reply("ok " + data.hex())
        elif cmd == "drain":
            s, data = conns[args[0]], b""
            s.setblocking(False)
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except BlockingIOError:
                pass
            s.settimeout(20)
            reply("ok " + data.hex())
        elif cmd == "closed":
            s = conns[args[0]]
            try:
                while s.recv(65536):
                    pass
            except ConnectionResetError:
                pass  # a close with our bytes still unread arrives as a reset
            reply("ok")
        elif cmd == "close":
            conns.pop(args[0]).close()
            reply("ok")
        elif cmd == "reset":
            s = conns.pop(args[0])
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
            reply("ok")
        elif cmd == "udp":
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((args[1], int(args[2])))
            if int(args[1].split(".")[0]) >= 224:
                group = socket.inet_aton(args[1]) + socket.inet_aton(args[3] if len(args) > 3 else "0.0.0.0")
                s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, group)
            s.settimeout(20)
            conns[args[0]] = s
            reply("ok")
        elif cmd == "sendto":
            conns[args[0]].sendto(bytes.fromhex(args[3]) if len(args) > 3 else b"", (args[1], int(args[2])))
            reply("ok")
        elif cmd == "recvfrom":
            data, sender = conns[args[0]].recvfrom(70000)
            reply("ok %s %s" % (sender[0], data.hex()))
        else:
            reply("error unknown command")
    except Exception as e:
        reply("error %s" % str(e).replace("\n", " "))
)PY";

} // namespace

peer_process::peer_process(const std::vector<std::string>& argv)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> arguments = argv;
    std::vector<char*> raw;
    for (auto& a : arguments)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread(&peer_process::read_output, this);
}

peer_process::~peer_process()
{
    kill_and_wait();
    if (reader_.joinable())
        reader_.join();
    if (output_ >= 0)
        ::close(output_);
}

void peer_process::kill_and_wait()
{
    close_input();
    if (pid_ > 0)
    {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

void peer_process::write(const std::string& text)
{
    size_t done = 0;
    while (input_ >= 0 && done < text.size())
    {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

void peer_process::close_input()
{
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

void peer_process::read_output()
{
    char buffer[65536];
    while (true)
    {
        const ssize_t n = ::read(output_, buffer, sizeof(buffer));
        std::lock_guard<std::mutex> lock(mutex_);
        if (n <= 0)
        {
            ended_ = true;
            changed_.notify_all();
            return;
        }
        text_.append(buffer, size_t(n));
        changed_.notify_all();
    }
}

std::string peer_process::output() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

bool peer_process::wait_for_size(size_t count, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return text_.size() >= count || ended_; }) &&
           text_.size() >= count;
}

bool peer_process::wait_for(const std::string& text, int timeout_ms, size_t from, size_t* found) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = std::string::npos;
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&]
                      {
                          at = from <= text_.size() ? text_.find(text, from) : std::string::npos;
                          return at != std::string::npos || ended_;
                      });
    at = from <= text_.size() ? text_.find(text, from) : std::string::npos;
    if (found)
        *found = at;
    return at != std::string::npos;
}

python_peer::python_peer()
    : process_({::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", "-u", "-c",
                python_program})
{
}

std::string python_peer::command(const std::string& line, int timeout_ms)
{
    process_.write(line + "\n");
    size_t end = 0;
    if (!process_.wait_for("\n", timeout_ms, read_, &end))
        return {};
    const std::string all = process_.output();
    const std::string answer = all.substr(read_, end - read_);
    read_ = end + 1;
    return answer;
}

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

long long socket_receive_queue(bool tcp, int local_port, int remote_port)
{
    std::ifstream table(tcp ? "/proc/net/tcp" : "/proc/net/udp");
    std::string line;
    std::getline(table, line);
    long long largest = -1;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues))
            continue;
        const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        const int peer = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
        if (port != local_port || (remote_port != 0 && peer != remote_port))
            continue;
        // "tx_queue:rx_queue" in hexadecimal.
        largest = std::max(largest, std::stoll(queues.substr(queues.find(':') + 1), nullptr, 16));
    }
    return largest;
}

} // namespace krel::test
