#pragma once

#include <initializer_list>
#include <istream>
#include <source_location>
#include <string>
#include <string_view>

namespace krel
{

// Reads the hand-written show and project XML as a stream of tokens separated
// by blanks and line ends. Every element is optional: a reader notes the
// position, reads one token and, when that is not its opening tag, puts the
// stream back and leaves its object alone. Inside, it acts on the tags it
// knows in any order, skips every other token, and checks each closing tag it
// expects; a mismatch is reported through the assertion handler with the text
// `token == "</tag>"` under the reader's source name, and reading goes on.
class xml_token_reader
{
  public:
    // `source` names the reader in reports ("krel/show/keyframe", ...).
    xml_token_reader(std::istream& stream, const char* source) : stream_(&stream), source_(source) {}

    // Reads one token; when it is none of `tags`, the stream goes back to where
    // it was and the result is false. The token read stays in token().
    bool open(std::initializer_list<std::string_view> tags);
    bool open(std::string_view tag) { return open({tag}); }

    // The next token; false (and an empty token) once the stream has failed.
    bool next();
    const std::string& token() const { return token_; }
    void set_token(std::string token) { token_ = std::move(token); }
    // Neither failed nor at the end of its input.
    bool good() const { return stream_->good(); }
    // Not failed: the loop condition of element readers.
    bool ok() const { return !stream_->fail(); }
    // True while the stream is usable and the current token is not `close`.
    bool inside(std::string_view close) const { return ok() && token_ != close; }

    // Reports unless the current token is `close`; its result is the check's.
    bool check(std::string_view close, std::source_location where = std::source_location::current());
    // next(), then check(close).
    bool expect(std::string_view close, std::source_location where = std::source_location::current());
    // Reports a failed condition of this reader.
    bool report(bool condition, const std::string& expression,
                std::source_location where = std::source_location::current());

    // One value by formatted extraction; false when it could not be read.
    template <typename T> bool read(T& value) { return static_cast<bool>(*stream_ >> value); }
    // A 0 or 1; anything else fails the stream.
    bool read_flag(bool& value) { return static_cast<bool>(*stream_ >> value); }
    // A value, then its closing tag.
    template <typename T>
    bool read_element(T& value, std::string_view close,
                      std::source_location where = std::source_location::current())
    {
        const bool read_ok = read(value);
        expect(close, where);
        return read_ok;
    }

    // A text on a line of its own: whole lines are read until one is not
    // empty (the rest of the opening tag's line is the first). When that line
    // is the closing tag the value is empty and the line counts as the closing
    // tag; otherwise the whole line, blanks kept, is the value and the next
    // token must be the closing tag. A stream that ends first leaves the value
    // empty.
    void read_line_element(std::string& value, std::string_view close,
                           std::source_location where = std::source_location::current());
    // Lines up to the first non-empty one (CR of a CR LF dropped); empty at the end.
    std::string read_non_empty_line();
    // Skips the line break after an opening tag, then joins with "\n" every
    // line up to the one that is exactly `close`; a stream that ends first is
    // reported.
    std::string read_lines_until(std::string_view close,
                                 std::source_location where = std::source_location::current());

    std::istream& stream() { return *stream_; }
    const char* source() const { return source_; }

  private:
    std::istream* stream_;
    const char* source_;
    std::string token_;
};

// Remembers a stream position so a reader can give the stream back unchanged.
class stream_mark
{
  public:
    explicit stream_mark(std::istream& stream);
    // Clears the stream's state and goes back; false when the stream cannot.
    bool restore();

  private:
    std::istream* stream_;
    std::streampos position_;
};

// A text written on a line of its own may not break that line: each line
// break (LF or CR) becomes one blank, so a value cannot end its element or
// forge the elements after it.
std::string single_line(std::string text);

// "token == \"</tag>\"": the check text of a closing tag.
std::string closing_check_text(std::string_view close);

} // namespace krel
