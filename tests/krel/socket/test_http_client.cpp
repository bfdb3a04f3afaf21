#include "krel/socket/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace krel::socket::http_client
{
namespace
{

constexpr int port = 50790;
// Accepts connections (the kernel does) but never reads or answers.
constexpr int silent_port = 50791;
constexpr int closed_port = 50792;

// A python3 http.server that describes each request it gets as JSON, plus
// the paths that redirect, fail, send too much or send nothing.
const char* server_script = R"(
import sys, json, socket, http.server
port, silent = int(sys.argv[1]), int(sys.argv[2])
quiet = socket.socket(); quiet.bind(('127.0.0.1', silent)); quiet.listen(8)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, body, headers=()):
        b = body.encode()
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        self.send_header('Content-Length', str(len(b)))
        self.end_headers(); self.wfile.write(b)
    def describe(self, body=b''):
        h = self.headers
        self.reply(200, json.dumps({'method': self.command, 'path': self.path, 'agent': h.get('User-Agent'),
            'language': h.get('Accept-Language'), 'type': h.get('Content-Type'),
            'length': h.get('Content-Length'), 'body': body.hex()}))
    def do_GET(self):
        p = self.path
        if p.startswith('/redirect/'): self.reply(int(p.split('/')[2]), '', [('Location', '/landed')])
        elif p == '/to-file': self.reply(302, '', [('Location', 'file:///etc/hostname')])
        elif p == '/missing': self.reply(404, 'not here')
        elif p == '/big': self.reply(200, 'x' * 5000)
        elif p == '/nothing': self.close_connection = True
        else: self.describe()
    def do_PUT(self):
        self.describe(self.rfile.read(int(self.headers.get('Content-Length', '0'))))
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), H)
print('ready', flush=True)
server.serve_forever()
)";

std::string url(const std::string& path, int on_port = port)
{
    return "http://127.0.0.1:" + std::to_string(on_port) + path;
}

class http_client_test : public test::log_capture
{
  protected:
    static void SetUpTestSuite() { global_init(); }
    static void TearDownTestSuite() { global_cleanup(); }

    void SetUp() override
    {
        log_capture::SetUp();
        if (!test::enter_private_show_network())
            GTEST_SKIP() << "no isolated show network";
        server_ = std::make_unique<test::peer_process>(std::vector<std::string>{
            "python3", "-c", server_script, std::to_string(port), std::to_string(silent_port)});
        ASSERT_TRUE(server_->wait_for("ready", 20000)) << server_->output();
    }

    void TearDown() override
    {
        server_.reset();
        log_capture::TearDown();
    }

    std::vector<log_message> curl_warnings() const
    {
        std::vector<log_message> found;
        for (const auto& message : messages_at(log_level_warning))
            if (message.module == "curl" || message.module == "global.curl")
                found.push_back(message);
        return found;
    }

    std::unique_ptr<test::peer_process> server_;
};

TEST_F(http_client_test, get_sends_the_agent_and_language_headers)
{
    const http_response response = get(url("/plain"));
    ASSERT_EQ(response.code(), 200);
    EXPECT_TRUE(response.is_ok());
    const auto seen = nlohmann::json::parse(response.text());
    EXPECT_EQ(seen["method"], "GET");
    EXPECT_EQ(seen["agent"], "QYX Software");
    EXPECT_EQ(seen["language"], "en-us,en;q=0.5");
    EXPECT_TRUE(curl_warnings().empty());
}

TEST_F(http_client_test, put_sends_windows_1252_text_as_utf8_with_its_byte_count)
{
    const http_response response = put(url("/upload"), "caf\xE9", content_type_xml);
    ASSERT_EQ(response.code(), 200) << response.text();
    const auto seen = nlohmann::json::parse(response.text());
    EXPECT_EQ(seen["method"], "PUT");
    EXPECT_EQ(seen["path"], "/upload");
    EXPECT_EQ(seen["body"], "636166c3a9"); // "caf" then U+00E9 as C3 A9
    EXPECT_EQ(seen["length"], "5");
    EXPECT_EQ(seen["type"], "application/xml; charset=UTF-8");
    EXPECT_EQ(seen["agent"], "QYX Software");
    EXPECT_EQ(seen["language"], "en-us,en;q=0.5");
}

TEST_F(http_client_test, redirects_are_followed)
{
    for (int status : {301, 302, 303})
    {
        const http_response response = get(url("/redirect/" + std::to_string(status)));
        ASSERT_EQ(response.code(), 200) << status;
        EXPECT_EQ(nlohmann::json::parse(response.text())["path"], "/landed") << status;
    }
}

TEST_F(http_client_test, an_error_status_keeps_its_body_and_logs_nothing)
{
    const http_response response = get(url("/missing"));
    EXPECT_EQ(response.code(), 404);
    EXPECT_FALSE(response.is_ok());
    EXPECT_EQ(response.text(), "not here");
    EXPECT_TRUE(curl_warnings().empty());
}

TEST_F(http_client_test, an_empty_answer_is_not_logged)
{
    const http_response response = get(url("/nothing"));
    EXPECT_EQ(response.code(), 0);
    EXPECT_FALSE(response.is_ok());
    EXPECT_TRUE(curl_warnings().empty());
}

// Each failing request is logged once, under "curl", with the operation, the
// address and libcurl's text, and reports code 0 (no answer).
TEST_F(http_client_test, failed_requests_report_code_zero_and_are_logged)
{
    request_limits short_wait;
    short_wait.total_timeout_ms = 1500;
    request_limits small_body;
    small_body.max_body_bytes = 1000;
    struct failure
    {
        std::string address;
        request_limits limits;
        std::string error_text;
    };
    const std::vector<failure> failures = {
        {url("/", closed_port), {}, "Couldn't connect to server"},
        // Accepted and never answered: ends at the total time-out.
        {url("/", silent_port), short_wait, "Timeout was reached"},
        {url("/big"), small_body, "Failed writing received data"},
        {url("/to-file"), {}, "Unsupported protocol"},
        {"file:///etc/hostname", {}, "Unsupported protocol"},
    };
    for (const failure& f : failures)
    {
        log_manager::destroy_instance();
        const http_response response = get(f.address, f.limits);
        EXPECT_EQ(response.code(), 0) << f.address;
        EXPECT_FALSE(response.is_ok()) << f.address;
        const auto warnings = curl_warnings();
        ASSERT_EQ(warnings.size(), 1u) << f.address;
        EXPECT_EQ(
            warnings[0].message.rfind("http_client::request_get " + f.address + " failed with error : ", 0),
            0u)
            << warnings[0].message;
        EXPECT_NE(warnings[0].message.find(f.error_text), std::string::npos) << warnings[0].message;
    }
    // The local file never arrived as a body.
    log_manager::destroy_instance();
    EXPECT_EQ(get("file:///etc/hostname").text(), "");
}

TEST_F(http_client_test, a_put_to_a_refusing_server_is_logged_with_code_zero)
{
    const http_response response = put(url("/upload", closed_port), "x", content_type_xml);
    EXPECT_EQ(response.code(), 0);
    const auto warnings = curl_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message.rfind("http_client::request_put ", 0), 0u) << warnings[0].message;
}

} // namespace
} // namespace krel::socket::http_client
