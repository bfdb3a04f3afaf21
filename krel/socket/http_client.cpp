#include "krel/socket/http_client.h"

#include "krel/font/cp1252.h"
#include "krel/log_stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <curl/curl.h>
#include <memory>

namespace krel::socket::http_client
{
namespace
{

constexpr const char* user_agent = "QYX Software";
constexpr const char* accept_language = "Accept-Language: en-us,en;q=0.5";
// Redirects of POST keep their method for 301, 302 and 303 alike.
constexpr long post_redirect_all = 7;
// Only web addresses, also where a redirect points (never file:// or others).
constexpr const char* allowed_protocols = "http,https";

constexpr std::array<const char*, 1> content_types = {"application/xml"};

struct body_sink
{
    http_response* response;
    size_t limit;
    bool overflowed = false;
};

struct body_source
{
    const std::string* body;
    size_t offset = 0;
};

size_t write_body(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<body_sink*>(target);
    const size_t length = size * count;
    const size_t held = sink->response->text().size();
    if (length > sink->limit - std::min(sink->limit, held))
    {
        // Anything short of the whole piece makes libcurl end the transfer.
        sink->overflowed = true;
        return 0;
    }
    sink->response->append_body(data, length);
    return length;
}

size_t read_body(char* buffer, size_t size, size_t count, void* source_pointer)
{
    auto* source = static_cast<body_source*>(source_pointer);
    const size_t left = source->body->size() - source->offset;
    const size_t length = std::min(left, size * count);
    std::memcpy(buffer, source->body->data() + source->offset, length);
    source->offset += length;
    return length;
}

struct easy_deleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct list_deleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using easy_handle = std::unique_ptr<CURL, easy_deleter>;
using header_list = std::unique_ptr<curl_slist, list_deleter>;

void log_result(CURLcode result, const std::string& operation, const std::string& url)
{
    if (result == CURLE_OK || result == CURLE_GOT_NOTHING)
        return;
    log_stream::warning("curl") << operation << " " << url
                                << " failed with error : " << curl_easy_strerror(result);
}

// The options every request carries; the first that fails is reported.
CURLcode set_up(CURL* handle, body_sink& sink, body_source& source, const request_limits& limits)
{
    CURLcode result = CURLE_OK;
    auto apply = [&](auto option, auto value)
    {
        if (result == CURLE_OK)
            result = curl_easy_setopt(handle, option, value);
    };
    apply(CURLOPT_USERAGENT, user_agent);
    apply(CURLOPT_WRITEFUNCTION, &write_body);
    apply(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    apply(CURLOPT_READFUNCTION, &read_body);
    apply(CURLOPT_READDATA, static_cast<void*>(&source));
    apply(CURLOPT_FOLLOWLOCATION, 1L);
    apply(CURLOPT_POSTREDIR, post_redirect_all);
    apply(CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    apply(CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
    apply(CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_s);
    apply(CURLOPT_LOW_SPEED_TIME, limits.low_speed_window_s);
    apply(CURLOPT_PROTOCOLS_STR, allowed_protocols);
    apply(CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols);
    apply(CURLOPT_MAXREDIRS, 20L);
    // Worker threads must not get signals from name resolution time-outs.
    apply(CURLOPT_NOSIGNAL, 1L);
    return result;
}

void finish(CURL* handle, CURLcode result, const body_sink& sink, const std::string& operation,
            const std::string& url, http_response& response)
{
    log_result(result, operation, url);
    long code = 0;
    if (result == CURLE_OK || result == CURLE_GOT_NOTHING || result == CURLE_HTTP_RETURNED_ERROR)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    // A transfer cut short (a time-out, a body past the limit) is no answer,
    // even where a status line came before the failure.
    if (sink.overflowed)
        code = 0;
    response.set_status(static_cast<int>(code));
}

} // namespace

void global_init()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void global_cleanup()
{
    curl_global_cleanup();
}

http_response get(const std::string& url, const request_limits& limits)
{
    http_response response;
    body_sink sink{&response, limits.max_body_bytes};
    const std::string no_body;
    body_source source{&no_body};
    easy_handle handle(curl_easy_init());
    const CURLcode setup = handle ? set_up(handle.get(), sink, source, limits) : CURLE_FAILED_INIT;
    if (setup != CURLE_OK)
    {
        log_result(setup, "http_client::get", url);
        response.set_status(0);
        return response;
    }
    header_list headers(curl_slist_append(nullptr, accept_language));
    CURLcode result = curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    if (result == CURLE_OK)
        result = curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    if (result == CURLE_OK)
        result = curl_easy_perform(handle.get());
    finish(handle.get(), result, sink, "http_client::request_get", url, response);
    return response;
}

http_response put(const std::string& url, const std::string& body, int32_t content_type_index,
                  const request_limits& limits)
{
    http_response response;
    if (content_type_index < 0 || content_type_index >= int32_t(content_types.size()))
    {
        log_stream::warning("curl") << "http_client::put " << url
                                    << " failed with error : unknown content type " << content_type_index;
        response.set_status(0);
        return response;
    }
    const std::string content_type =
        std::string("Content-Type: ") + content_types[size_t(content_type_index)] + "; charset=UTF-8";
    const std::string utf8_body = cp1252_to_utf8(body);

    body_sink sink{&response, limits.max_body_bytes};
    body_source source{&utf8_body};
    easy_handle handle(curl_easy_init());
    const CURLcode setup = handle ? set_up(handle.get(), sink, source, limits) : CURLE_FAILED_INIT;
    if (setup != CURLE_OK)
    {
        log_result(setup, "http_client::put", url);
        response.set_status(0);
        return response;
    }
    header_list headers(curl_slist_append(nullptr, accept_language));
    // Appending keeps the head of a list that exists.
    if (headers)
        curl_slist_append(headers.get(), content_type.c_str());
    CURLcode result = curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    if (result == CURLE_OK)
        result = curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    if (result == CURLE_OK)
        result = curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 1L);
    if (result == CURLE_OK)
        result = curl_easy_setopt(handle.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(utf8_body.size()));
    if (result == CURLE_OK)
        result = curl_easy_perform(handle.get());
    finish(handle.get(), result, sink, "http_client::request_put", url, response);
    return response;
}

} // namespace krel::socket::http_client
