#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krel::socket
{

// Cuts a TCP byte stream into messages at a line delimiter: the one framing
// rule of the TCP servers' connections and of the TCP clients. Only the new
// bytes (and a delimiter split over two reads) are searched, so a long
// message is never scanned again per read. A message of one "?" is the
// keep-alive probe and never comes out. With an empty delimiter every read
// is a message of its own.
class line_framer
{
  public:
    explicit line_framer(std::string delimiter = {}, size_t max_message_length = size_t(16) << 20);

    void set_delimiter(std::string delimiter);
    const std::string& get_delimiter() const { return delimiter_; }
    // Unterminated text past this length is refused (see feed).
    void set_max_message_length(size_t length) { max_message_length_ = length; }
    size_t get_max_message_length() const { return max_message_length_; }
    // Empty messages come out too (servers) or are skipped (clients).
    void set_keep_empty(bool keep) { keep_empty_ = keep; }

    // Appends the bytes and moves every completed message into `out`, in
    // order. False when the unterminated rest is longer than the limit: it
    // is then dropped, and the caller closes the connection.
    bool feed(std::string_view bytes, std::vector<std::string>& out);
    // Bytes held that no delimiter ended yet.
    size_t pending_size() const { return pending_.size(); }
    void clear();

  private:
    std::string delimiter_;
    std::string pending_;
    size_t scanned_ = 0;
    size_t max_message_length_;
    bool keep_empty_ = true;
};

} // namespace krel::socket
