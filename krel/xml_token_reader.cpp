#include "krel/xml_token_reader.h"

#include "krel/krel_assert.h"

namespace krel
{

namespace
{

void drop_carriage_return(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back(); // CR LF reads like LF
}

} // namespace

stream_mark::stream_mark(std::istream& stream)
    : stream_(&stream), position_(stream.fail() ? std::streampos(std::streamoff(-1)) : stream.tellg())
{
}

bool stream_mark::restore()
{
    if (position_ == std::streampos(std::streamoff(-1)))
        return false;
    stream_->clear();
    stream_->seekg(position_);
    return !stream_->fail();
}

bool xml_token_reader::open(std::initializer_list<std::string_view> tags)
{
    stream_mark mark(*stream_);
    token_.clear();
    *stream_ >> token_;
    for (std::string_view tag : tags)
        if (token_ == tag)
            return true;
    mark.restore();
    return false;
}

namespace
{
// The blanks of the classic locale, which every text of these files uses.
bool is_blank(int c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

bool xml_token_reader::next()
{
    // What `stream >> token` does, without the locale look-up that extraction
    // makes for every word: on a large show that look-up took a quarter of
    // the reading time. The sentry skips the blanks before the token.
    token_.clear();
    std::istream& is = *stream_;
    const std::istream::sentry ready(is);
    if (!ready)
        return false;
    std::streambuf* buffer = is.rdbuf();
    std::ios::iostate state = std::ios::goodbit;
    for (int c = buffer->sgetc();; c = buffer->snextc())
    {
        if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof()))
        {
            state |= std::ios::eofbit;
            break;
        }
        if (is_blank(c))
            break;
        token_.push_back(static_cast<char>(c));
    }
    if (token_.empty())
        state |= std::ios::failbit;
    if (state != std::ios::goodbit)
        is.setstate(state);
    return !is.fail();
}

bool xml_token_reader::check(std::string_view close, std::source_location where)
{
    if (token_ == close)
        return true;
    return report(false, closing_check_text(close), where);
}

bool xml_token_reader::expect(std::string_view close, std::source_location where)
{
    next();
    return check(close, where);
}

bool xml_token_reader::report(bool condition, const std::string& expression, std::source_location where)
{
    return report_assertion(condition, expression.c_str(), source_, where.line());
}

std::string xml_token_reader::read_non_empty_line()
{
    std::string line;
    while (std::getline(*stream_, line))
    {
        drop_carriage_return(line);
        if (!line.empty())
            return line;
    }
    return {};
}

void xml_token_reader::read_line_element(std::string& value, std::string_view close,
                                         std::source_location where)
{
    value.clear();
    const std::string line = read_non_empty_line();
    if (line == close)
    {
        token_ = line;
        return;
    }
    value = line;
    if (!line.empty())
        next();
    else
        token_.clear(); // the stream ended: the check reports the missing closing tag
    check(close, where);
}

std::string xml_token_reader::read_lines_until(std::string_view close, std::source_location where)
{
    std::string rest;
    std::getline(*stream_, rest); // the line break after the opening tag
    std::string joined;
    bool first = true;
    std::string line;
    while (std::getline(*stream_, line))
    {
        drop_carriage_return(line);
        if (line == close)
        {
            token_ = line;
            return joined;
        }
        if (!first)
            joined += '\n';
        joined += line;
        first = false;
    }
    token_.clear();
    check(close, where);
    return joined;
}

std::string single_line(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string closing_check_text(std::string_view close)
{
    return "token == \"" + std::string(close) + "\"";
}

} // namespace krel
