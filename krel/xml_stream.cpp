#include "krel/xml_stream.h"

#include "krel/krel_assert.h"
#include "krel/xml_utils.h"

#include <cstdio>
#include <istream>

namespace krel
{

namespace
{

constexpr const char* source_file = "krel/xml_stream";

enum class line_kind
{
    text,
    opening,
    closing,
    self_closing,
    declaration,
};

line_kind get_line_kind(const std::string& line)
{
    const size_t n = line.size();
    if (n <= 2)
        return line_kind::text;
    const size_t p = line.find('<');
    const size_t q = line.find('>');
    const size_t s = line.find_first_not_of(" <");
    if (p == std::string::npos || p == n - 1 || q == std::string::npos || s == std::string::npos)
        return line_kind::text;
    if (!(p < s && s < q))
        return line_kind::text;
    if (line[p + 1] == '/')
        return line_kind::closing;
    if (line[q - 1] == '/')
        return line_kind::self_closing;
    if (line[p + 1] == '?')
        return line_kind::declaration;
    return line_kind::opening;
}

// The carriage return of a CR LF line end after a tag is not text: without
// this, documents with CR LF line ends would gather stray carriage returns in
// the values around their tags. Carriage returns inside value lines stay.
void drop_line_end(std::string& line)
{
    if (line.size() == 1 && line[0] == '\r')
        line.clear();
}

// Double-quoted attributes become child nodes; nothing is decoded and an
// attribute without a name or a value is dropped.
void parse_attributes(xml_stream& node, const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t start = text.find_first_not_of(" =\"/>", pos);
        if (start == std::string::npos)
            return;
        const size_t equal = text.find("=\"", pos);
        if (equal == std::string::npos || equal <= start)
            return;
        const size_t close = text.find('"', equal + 2);
        if (close == std::string::npos)
            return;
        std::string name = text.substr(start, equal - start);
        std::string value = text.substr(equal + 2, close - equal - 2);
        if (!name.empty() && !value.empty())
        {
            auto child = xml_stream::create_node(name, value);
            child->is_root_ = false;
            node.children_.push_back(std::move(child));
        }
        pos = close + 1;
    }
}

// Applies the tag at the start of `line` to the node and removes it (through
// the first ">") from the line.
void parse_tag(xml_stream& node, std::string& line, line_kind kind)
{
    const size_t q = line.find('>');
    size_t start = line.find_first_not_of(" <>");
    size_t end = q;
    if (kind == line_kind::self_closing && end > 0 && line[end - 1] == '/')
        --end;
    if (kind == line_kind::declaration)
        ++start;
    std::string region = start < end ? line.substr(start, end - start) : std::string();
    const size_t blank = region.find(' ');
    if (blank != std::string::npos)
    {
        parse_attributes(node, region.substr(blank + 1));
        region.resize(blank);
    }
    node.tag_ = std::move(region);
    line.erase(0, q + 1);
    drop_line_end(line);
}

// True when the line starts with exactly "</tag>" (after blanks); the closing
// tag and what stands before it are then removed from the line.
bool is_closing_tag(std::string& line, const std::string& tag)
{
    if (line.size() < 4)
        return false;
    const size_t p = line.find('<');
    const size_t q = line.find('>');
    const size_t s = line.find_first_not_of(" <");
    if (p == std::string::npos || p + 1 >= line.size() || line[p + 1] != '/' || q == std::string::npos ||
        s == std::string::npos || !(p < s && s < q))
        return false;
    if (line.compare(p, q - p + 1, "</" + tag + ">") != 0)
        return false;
    line.erase(0, q + 1);
    drop_line_end(line);
    return true;
}

void extract_value(std::string& value, std::string& line)
{
    if (line[0] == '<')
    {
        value += '<';
        line.erase(0, 1);
        return;
    }
    const size_t p = line.find('<');
    if (p == std::string::npos)
    {
        value += line;
        line.clear();
        return;
    }
    value.append(line, 0, p);
    line.erase(0, p);
}

void append_escaped(std::string& out, const std::string& value)
{
    for (char c : value)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
}

// Decodes "&lt;" and "&amp;" in one pass; every other "&" stays as it is.
void unescape_value(std::string& value)
{
    if (value.find('&') == std::string::npos)
        return;
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] == '&')
        {
            if (value.compare(i, 4, "&lt;") == 0)
            {
                out += '<';
                i += 3;
                continue;
            }
            if (value.compare(i, 5, "&amp;") == 0)
            {
                out += '&';
                i += 4;
                continue;
            }
        }
        out += value[i];
    }
    value = std::move(out);
}

} // namespace

xml_stream::xml_stream(const std::string& tag) : tag_(tag)
{
    report_assertion(!tag.empty(), "!tag.empty()", source_file, __LINE__,
                     "xml_stream::xml_stream : invalid tag");
}

xml_stream::xml_stream(std::istream& stream, bool no_footer)
{
    parse(stream, no_footer);
}

xml_stream_ptr xml_stream::create(const std::string& tag)
{
    return std::make_shared<xml_stream>(tag);
}

xml_stream_ptr xml_stream::create_node(const std::string& tag, const std::string& value)
{
    auto node = std::make_shared<xml_stream>(tag);
    node->value_ = value;
    return node;
}

std::string xml_stream::format_double(double number)
{
    // What a text stream writes in its default format: %g with 6 digits.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof(buffer), "%g", number);
    return std::string(buffer, n > 0 ? size_t(n) : 0);
}

xml_stream_ptr xml_stream::create_shared(std::istream& stream, bool no_footer)
{
    return std::make_shared<xml_stream>(stream, no_footer);
}

xml_stream_ptr xml_stream::create_from_string(const std::string& text)
{
    std::istringstream is(text);
    return create_shared(is, false);
}

void xml_stream::add_sub_stream(xml_stream_ptr child)
{
    if (!child)
        return;
    child->is_root_ = false;
    children_.push_back(std::move(child));
}

void xml_stream::parse(std::istream& stream, bool no_footer)
{
    std::string line;
    for (;;)
    {
        bool found = false;
        line_kind kind = line_kind::text;
        while (std::getline(stream, line))
        {
            kind = get_line_kind(line);
            if (kind != line_kind::text)
            {
                found = true;
                break;
            }
            header_ += line;
        }
        if (!found)
            break;
        parse_tag(*this, line, kind);
        if (kind == line_kind::declaration)
            continue; // the next tag line names the node
        if (kind == line_kind::opening)
            build(line, stream, 1);
        break;
    }
    if (!no_footer)
        stream >> footer_;
}

bool xml_stream::build(std::string& line, std::istream& stream, int depth)
{
    bool first = true;
    bool building_done = false;
    for (;; first = false)
    {
        if (is_closing_tag(line, tag_))
        {
            building_done = true;
            break;
        }
        if (!stream.good() && line.empty())
            break;
        if (line.empty())
        {
            if (std::getline(stream, line) && !first && get_line_kind(line) == line_kind::text)
                value_ += '\n';
            continue;
        }
        const line_kind kind = get_line_kind(line);
        if (kind == line_kind::opening || kind == line_kind::self_closing || kind == line_kind::declaration)
        {
            if (kind == line_kind::opening && depth >= xml_utils::max_nesting_depth)
            {
                xml_utils::report_nesting_too_deep("xml_stream");
                stream.setstate(std::ios::failbit);
                unescape_value(value_);
                return false;
            }
            auto child = std::make_shared<xml_stream>(parsed_t{});
            parse_tag(*child, line, kind);
            const bool built = kind != line_kind::opening || child->build(line, stream, depth + 1);
            child->is_root_ = false;
            children_.push_back(std::move(child));
            if (!built)
            {
                unescape_value(value_);
                return false;
            }
            continue;
        }
        extract_value(value_, line);
    }
    unescape_value(value_);
    report_assertion(
        building_done, "building_done", source_file, __LINE__,
        "xml_stream::build : an error occured during building process, cannot find closing for tag <" + tag_ +
            ">.");
    return true;
}

std::string xml_stream::to_string() const
{
    std::string out;
    write(out);
    return out;
}

void xml_stream::write(std::string& out) const
{
    if (!header_.empty())
    {
        report_assertion(is_root_, "is_root_", source_file, __LINE__,
                         "xml_stream::to_string : header should not be present for sub stream");
        out += header_;
        out += '\n';
    }
    out += '<';
    out += tag_;
    out += ">\n";
    if (!value_.empty())
    {
        append_escaped(out, value_);
        out += '\n';
    }
    for (const auto& child : children_)
        child->write(out);
    out += "</";
    out += tag_;
    out += ">\n";
    if (!footer_.empty())
    {
        report_assertion(is_root_, "is_root_", source_file, __LINE__,
                         "xml_stream::to_string : footer should not be present for sub stream");
        out += footer_;
        out += '\n';
    }
}

std::vector<xml_stream_ptr> xml_stream::get_children(const std::string& tag) const
{
    std::vector<xml_stream_ptr> found;
    for (const auto& child : children_)
        if (child->tag_ == tag)
            found.push_back(child);
    return found;
}

xml_stream_ptr xml_stream::get_child(const std::string& tag) const
{
    for (const auto& child : children_)
        if (child->tag_ == tag)
            return child;
    return nullptr;
}

bool xml_stream::find_value(const std::string& tag, std::string& out) const
{
    if (tag_ == tag)
    {
        out = value_;
        return true;
    }
    for (const auto& child : children_)
        if (child->find_value(tag, out))
            return true;
    return false;
}

void xml_stream::collect(const std::string& tag, std::vector<xml_stream_ptr>& found) const
{
    for (const auto& child : children_)
    {
        if (child->tag_ == tag)
            found.push_back(child);
        child->collect(tag, found);
    }
}

std::vector<xml_stream_ptr> xml_stream::find_all(const std::string& tag) const
{
    std::vector<xml_stream_ptr> found;
    collect(tag, found);
    return found;
}

bool xml_stream::value_as_int(int& out) const
{
    if (value_.empty())
        return false;
    read_text_as(value_, out);
    return true;
}

bool xml_stream::value_as_double(double& out) const
{
    if (value_.empty())
        return false;
    read_text_as(value_, out);
    return true;
}

} // namespace krel
