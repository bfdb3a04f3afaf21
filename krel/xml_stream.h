#pragma once

#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace krel
{

class xml_stream;
using xml_stream_ptr = std::shared_ptr<xml_stream>;

// A small in-memory XML element tree with its own line-oriented text form.
// Whole documents (undo payloads, task results, clipboard contents, imported
// files) are built as a tree and written with to_string(), or parsed from text
// and searched by tag. The parser is forgiving: tags count only where they open
// a line (after blanks), attributes become child nodes, declaration lines are
// skipped. Values are written with "<" and "&" escaped so that no value can
// change the shape of the tree; the parser decodes those two escapes and still
// takes the raw "<" and "&" of files written before values were escaped.
class xml_stream
{
    struct parsed_t
    {
    };

  public:
    // A root node with the given tag; an empty tag is reported.
    explicit xml_stream(const std::string& tag);
    // Parses one element from the stream. Without no_footer the element is the
    // whole text and one more word after it is kept as the footer; with
    // no_footer more data follows, and the stream is left at the start of the
    // line after the element's closing tag.
    xml_stream(std::istream& stream, bool no_footer);
    // A node made by the parser (no tag check).
    explicit xml_stream(parsed_t) {}

    static xml_stream_ptr create(const std::string& tag);
    static xml_stream_ptr create_node(const std::string& tag, const std::string& value);
    // The number as a default-formatted text stream writes it ("-3",
    // "3.14159", "1e+06").
    template <typename T> static xml_stream_ptr create_value(const std::string& tag, const T& number)
    {
        if constexpr (std::is_same_v<T, int>)
            return create_node(tag, std::to_string(number));
        else if constexpr (std::is_same_v<T, double>)
            return create_node(tag, format_double(number));
        else
        {
            std::ostringstream os;
            os << number;
            return create_node(tag, os.str());
        }
    }
    static xml_stream_ptr create_shared(std::istream& stream, bool no_footer);
    static xml_stream_ptr create_from_string(const std::string& text);

    // Appends the child (nothing for null); the child stops being a root.
    void add_sub_stream(xml_stream_ptr child);

    std::string to_string() const;

    // Direct children with exactly this tag, in document order.
    std::vector<xml_stream_ptr> get_children(const std::string& tag) const;
    xml_stream_ptr get_child(const std::string& tag) const;
    // This node, then its subtree depth-first: the value of the first node with
    // the tag. False (and `out` untouched) when none has it.
    bool find_value(const std::string& tag, std::string& out) const;
    // Every descendant (this node excluded) with the tag, depth-first.
    std::vector<xml_stream_ptr> find_all(const std::string& tag) const;

    // find_value, then the value read into `out` by stream extraction (a
    // string gets the first word only). The result tells whether the tag
    // exists; `out` changes only when a T could be read.
    template <typename T> bool get_value(const std::string& tag, T& out) const
    {
        std::string text;
        if (!find_value(tag, text))
            return false;
        read_text_as(text, out);
        return true;
    }

    // The node's own value read as a number; false when the value is empty.
    bool value_as_int(int& out) const;
    bool value_as_double(double& out) const;

    bool is_root_ = true;
    std::vector<xml_stream_ptr> children_;
    std::string header_;
    std::string footer_;
    std::string tag_;
    std::string value_;

  private:
    static std::string format_double(double number);

    template <typename T> static void read_text_as(const std::string& text, T& out)
    {
        std::istringstream is(text);
        T read{};
        if (is >> read)
            out = read;
    }

    void parse(std::istream& stream, bool no_footer);
    // False when the document nests too deep: everything above stops too.
    bool build(std::string& line, std::istream& stream, int depth);
    void write(std::string& out) const;
    void collect(const std::string& tag, std::vector<xml_stream_ptr>& found) const;
};

} // namespace krel
