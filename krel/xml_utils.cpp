#include "krel/xml_utils.h"

#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/math/vector.h"
#include "krel/timing/time.h"

#include <cstring>
#include <istream>
#include <sstream>

namespace krel::xml_utils
{

namespace
{

constexpr const char* source_file = "krel/xml_utils";

void check_close_tag(std::istream& is, const std::string& tag)
{
    std::string closing_tag;
    is >> closing_tag;
    report_assertion(get_close_tag(tag) == closing_tag, "get_close_tag( tag) == closing_tag", source_file,
                     __LINE__);
}

std::string element_text(const std::string& tag, const std::string& value)
{
    std::string out;
    out.reserve(tag.size() * 2 + value.size() + 8);
    out += '<';
    out += tag;
    out += ">\n";
    out += value;
    out += "\n</";
    out += tag;
    out += ">\n";
    return out;
}

} // namespace

void report_nesting_too_deep(const char* reader)
{
    log_stream::error() << reader << " : elements nest deeper than " << max_nesting_depth
                        << " levels, reading stops";
}

std::string get_open_tag(const std::string& tag)
{
    return "<" + tag + ">";
}

std::string get_close_tag(const std::string& tag)
{
    return "</" + tag + ">";
}

template <> std::string make_element<std::string>(const std::string& tag, const std::string& value)
{
    return element_text(tag, value);
}

template <> std::string make_element<bool>(const std::string& tag, const bool& value)
{
    return element_text(tag, value ? "1" : "0");
}

template <> std::string make_element<int>(const std::string& tag, const int& value)
{
    return element_text(tag, std::to_string(value));
}

template <> std::string make_element<double>(const std::string& tag, const double& value)
{
    std::ostringstream os;
    os << value;
    return element_text(tag, os.str());
}

template <> std::ostream& write_element<int>(std::ostream& os, const std::string& tag, const int& value)
{
    return os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

template <> std::ostream& write_element<double>(std::ostream& os, const std::string& tag, const double& value)
{
    return os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

template <>
std::ostream& write_element<std::string>(std::ostream& os, const std::string& tag, const std::string& value)
{
    return os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

template <> std::istream& read_tag<int>(std::istream& is, const std::string& tag, int& value)
{
    is >> value;
    check_close_tag(is, tag);
    return is;
}

template <> std::istream& read_tag<std::string>(std::istream& is, const std::string& tag, std::string& value)
{
    is >> value;
    check_close_tag(is, tag);
    return is;
}

template <>
std::istream& read_tag<math::vector<3, double>>(std::istream& is, const std::string& tag,
                                                math::vector<3, double>& value)
{
    math::read_vector3(is, value);
    check_close_tag(is, tag);
    return is;
}

std::istream& read_int(std::istream& is, int& value)
{
    return is >> value;
}

xml_reader& tag_binder::bind_vector2i(xml_reader& reader, const std::string& tag,
                                      math::vector<2, int>& destination)
{
    return reader.add_handler(tag, [&reader, &destination]
                              { reader.stream() >> destination.x() >> destination.y(); });
}

} // namespace krel::xml_utils

namespace krel
{

// ---------------------------------------------------------------- xml_writer

namespace
{

// One write per tag: every write to a stream pays for its guard and buffer
// checks, and project files are mostly tags.
void write_tag_text(std::ostream& os, const char* before, size_t before_size, const std::string& name)
{
    char buffer[128];
    if (name.size() + before_size + 2 > sizeof(buffer))
    {
        os.write(before, std::streamsize(before_size));
        os.write(name.data(), std::streamsize(name.size()));
        os.write(">\n", 2);
        return;
    }
    std::memcpy(buffer, before, before_size);
    std::memcpy(buffer + before_size, name.data(), name.size());
    std::memcpy(buffer + before_size + name.size(), ">\n", 2);
    os.write(buffer, std::streamsize(before_size + name.size() + 2));
}

} // namespace

void xml_writer::write_open(const std::string& name)
{
    write_tag_text(*stream_, "<", 1, name);
}

void xml_writer::write_close(const std::string& name)
{
    write_tag_text(*stream_, "\n</", 3, name);
}

xml_writer& xml_writer::write_escaped(const std::string& text)
{
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char* escape = nullptr;
        switch (text[i])
        {
        case '<':
            escape = "&lt;";
            break;
        case '&':
            escape = "&amp;";
            break;
        case '\n':
            escape = "&#xA;";
            break;
        case '\r':
            // Raw, a carriage return before the closing line feed would read
            // as half of a CR LF line end and be lost.
            escape = "&#xD;";
            break;
        default:
            continue;
        }
        stream_->write(text.data() + start, std::streamsize(i - start));
        stream_->write(escape, std::streamsize(std::char_traits<char>::length(escape)));
        start = i + 1;
    }
    stream_->write(text.data() + start, std::streamsize(text.size() - start));
    return *this;
}

xml_writer& xml_writer::write_text_tag(const std::string& name, const std::string& text)
{
    write_open(name);
    write_escaped(text);
    write_close(name);
    return *this;
}

xml_writer& xml_writer::write_text_tag(const char* name, const std::string& text)
{
    return write_text_tag(std::string(name ? name : ""), text);
}

template <> xml_writer& xml_writer::write_tag<bool>(const std::string& name, const bool& value)
{
    write_open(name);
    *stream_ << (value ? '1' : '0');
    write_close(name);
    return *this;
}

template <> xml_writer& xml_writer::write_tag<std::string>(const std::string& name, const std::string& value)
{
    return write_text_tag(name, value);
}

// ---------------------------------------------------------------- xml_reader

xml_reader::~xml_reader()
{
    try
    {
        read_pending();
    }
    catch (...)
    {
        // A reader going out of scope must not throw.
    }
}

xml_reader& xml_reader::add_handler(const std::string& tag, handler read)
{
    handlers_[tag] = std::move(read);
    return *this;
}

xml_reader& xml_reader::add_bool_handler(const std::string& tag, bool& destination)
{
    return add_handler(tag,
                       [this, &destination]
                       {
                           int v = 0;
                           *stream_ >> v;
                           destination = v > 0;
                       });
}

xml_reader& xml_reader::add_double_handler(const std::string& tag, double& destination)
{
    return add_handler(tag, [this, &destination] { *stream_ >> destination; });
}

xml_reader& xml_reader::add_value_handler(const std::string& tag, std::string& destination)
{
    return add_handler(tag, [this, &destination] { read_text(destination); });
}

xml_reader& xml_reader::add_vector2d_handler(const std::string& tag, math::vector<2, double>& destination)
{
    return add_handler(tag, [this, &destination] { math::read_vector2(*stream_, destination); });
}

xml_reader& xml_reader::add_vector3d_handler(const std::string& tag, math::vector<3, double>& destination)
{
    return add_handler(tag, [this, &destination] { math::read_vector3(*stream_, destination); });
}

xml_reader& xml_reader::add_int_list_handler(const std::string& tag, std::vector<int>& destination)
{
    return add_handler(tag,
                       [this, &destination]
                       {
                           int v = 0;
                           *stream_ >> v;
                           destination.push_back(v);
                       });
}

xml_reader& xml_reader::add_time_handler(const std::string& tag, timing::time& destination)
{
    return add_handler(tag, [this, &destination] { timing::read_time_xml(*stream_, destination); });
}

std::string xml_reader::read_tag()
{
    std::string tag;
    std::streambuf* buffer = stream_->rdbuf();
    if (!*stream_ || buffer == nullptr)
    {
        stream_->setstate(std::ios::failbit);
        return tag;
    }
    using traits = std::char_traits<char>;
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (traits::eq_int_type(c, traits::eof()))
        {
            stream_->setstate(std::ios::eofbit | std::ios::failbit);
            return tag;
        }
        if (c == '<')
            break;
    }
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (traits::eq_int_type(c, traits::eof()))
        {
            stream_->setstate(std::ios::eofbit | std::ios::failbit);
            return tag;
        }
        if (c == '>')
            return tag;
        tag += traits::to_char_type(c);
    }
}

void xml_reader::skip_tag()
{
    read_tag();
}

void xml_reader::read_text(std::string& destination)
{
    destination.clear();
    std::streambuf* buffer = stream_->rdbuf();
    if (!*stream_ || buffer == nullptr)
        return;
    using traits = std::char_traits<char>;
    static constexpr struct
    {
        const char* text;
        char decoded;
    } escapes[] = {{"&lt;", '<'}, {"&amp;", '&'}, {"&#xA;", '\n'}, {"&#xD;", '\r'}};
    for (;;)
    {
        const int c = buffer->sgetc();
        if (traits::eq_int_type(c, traits::eof()))
        {
            stream_->setstate(std::ios::eofbit);
            return;
        }
        if (c == '<')
            return;
        buffer->sbumpc();
        if (c == '\n')
            continue;
        if (c == '\r' && buffer->sgetc() == '\n')
            continue; // CR LF reads like LF
        if (c != '&')
        {
            destination += traits::to_char_type(c);
            continue;
        }
        // Try each escape from the "&" on; a failed try puts the stream back.
        const auto after_ampersand = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
        bool decoded = false;
        for (const auto& escape : escapes)
        {
            const char* rest = escape.text + 1;
            bool match = true;
            for (; *rest; ++rest)
            {
                if (buffer->sbumpc() != traits::to_int_type(*rest))
                {
                    match = false;
                    break;
                }
            }
            if (match)
            {
                destination += escape.decoded;
                decoded = true;
                break;
            }
            if (after_ampersand == std::streampos(std::streamoff(-1)) ||
                buffer->pubseekpos(after_ampersand, std::ios::in) != after_ampersand)
            {
                // A stream that cannot go back: keep the characters as text.
                stream_->setstate(std::ios::failbit);
                return;
            }
        }
        if (!decoded)
            destination += '&';
    }
}

namespace
{

// Levels of read_children on this thread's stack: objects read their own
// children with readers of their own, so the count spans every reader.
thread_local int reading_depth = 0;

} // namespace

void xml_reader::read_children()
{
    if (stream_->fail())
        return;
    if (reading_depth >= xml_utils::max_nesting_depth)
    {
        xml_utils::report_nesting_too_deep("xml_reader");
        stream_->setstate(std::ios::failbit);
        return;
    }
    ++reading_depth;
    struct level_end
    {
        ~level_end() { --reading_depth; }
    } end;
    std::streampos position = stream_->fail() ? std::streampos(std::streamoff(-1)) : stream_->tellg();
    std::string tag = read_tag();
    std::map<std::string, handler> level = std::move(handlers_);
    handlers_.clear();
    const auto is_closing = [](const std::string& t) { return !t.empty() && t[0] == '/'; };
    while (!stream_->fail() && !is_closing(tag))
    {
        auto it = level.find(tag);
        if (it != level.end())
            it->second();
        else
            read_children(); // no handlers: skips the element's subtree
        read_pending();      // handlers the handler registered, for this element's children
        skip_tag();
        position = stream_->fail() ? std::streampos(std::streamoff(-1)) : stream_->tellg();
        tag = read_tag();
    }
    if (!stream_->fail() && is_closing(tag) && position != std::streampos(std::streamoff(-1)))
        stream_->seekg(position);
}

void xml_reader::read_pending()
{
    if (handlers_.empty())
        return;
    read_children();
    handlers_.clear();
}

bool xml_reader::read_element(const std::string& tag, const std::function<void()>& body)
{
    const std::streampos position = stream_->fail() ? std::streampos(std::streamoff(-1)) : stream_->tellg();
    const std::string read = read_tag();
    if (read != tag)
    {
        if (position != std::streampos(std::streamoff(-1)))
        {
            stream_->clear();
            stream_->seekg(position);
        }
        return false;
    }
    if (body)
        body();
    read_pending();
    skip_tag();
    return true;
}

} // namespace krel
