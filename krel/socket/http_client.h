#pragma once

#include "krel/status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace krel::socket::http_client
{

// The status code and body of one HTTP request. The code is 200 until a
// transfer sets it, and 0 when no answer could be had.
class http_response : public krel::status_t
{
  public:
    http_response() : status_t(200, {}) {}

    // Any status from 200 to 399 counts as success.
    bool is_ok() const override { return code_ >= 200 && code_ <= 399; }

    const std::string& text() const { return message_; }
    void set_status(int code) { code_ = code; }
    // Bytes of the body as they arrive, zero bytes included.
    const std::string& append_body(const char* chunk, size_t size)
    {
        message_.append(chunk, size);
        return message_;
    }
};

// Bounds of one request, so that a server which accepts and never answers,
// or sends without end, cannot hold the caller or fill its memory.
struct request_limits
{
    long connect_timeout_s = 10;
    long total_timeout_ms = 120000;
    // A transfer slower than this many bytes per second for the whole window
    // is abandoned.
    long low_speed_bytes_per_s = 1;
    long low_speed_window_s = 30;
    size_t max_body_bytes = size_t(64) << 20;
};

// Content types a PUT names by index.
enum content_type : int32_t
{
    content_type_xml = 0,
};

// libcurl's process-wide state: once at the start of the run, before any
// request, and once at its end, while no request runs.
void global_init();
void global_cleanup();

// Blocking requests on the caller's thread; each makes and frees its own
// handle, so threads may run requests at once.
http_response get(const std::string& url, const request_limits& limits = {});
// Sends the body (Windows-1252 text) as UTF-8 with an HTTP PUT.
http_response put(const std::string& url, const std::string& body, int32_t content_type_index,
                  const request_limits& limits = {});

} // namespace krel::socket::http_client
