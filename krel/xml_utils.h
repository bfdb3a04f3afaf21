#pragma once

#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace krel::math
{
template <int N, typename T> struct vector;
}
namespace krel::timing
{
class time;
}
namespace krel::kglui
{
class event;
}

namespace krel
{
class xml_reader;
}

// The hand-written XML of persistent classes. A value element is three lines:
// "<name>", the value, "</name>". Booleans are 1 or 0, numbers are written in
// the stream's current format, and text written through xml_writer is escaped
// ("&lt;", "&amp;", "&#xA;", "&#xD;"). There are no attributes, declarations,
// comments, self-closing elements or indentation.
namespace krel::xml_utils
{

// How deep elements may nest in a document read from outside. Both readers
// stop (and say so in the log) beyond it: each level costs stack, and a
// crafted file would otherwise overflow a thread's stack.
inline constexpr int max_nesting_depth = 512;
// The error logged when a document nests deeper.
void report_nesting_too_deep(const char* reader);

std::string get_open_tag(const std::string& tag);
std::string get_close_tag(const std::string& tag);

// "<tag>\n" value "\n</tag>\n"; text unchanged, bool 1/0, numbers in decimal
// or with 6 significant digits.
template <typename T> std::string make_element(const std::string& tag, const T& value);
template <> std::string make_element<std::string>(const std::string& tag, const std::string& value);
template <> std::string make_element<bool>(const std::string& tag, const bool& value);
template <> std::string make_element<int>(const std::string& tag, const int& value);
template <> std::string make_element<double>(const std::string& tag, const double& value);
inline std::string make_element(const std::string& tag, const char* value)
{
    return make_element<std::string>(tag, value);
}

// The same characters written to a stream (numbers in its current format,
// text unescaped).
template <typename T> std::ostream& write_element(std::ostream& os, const std::string& tag, const T& value);
template <> std::ostream& write_element<int>(std::ostream& os, const std::string& tag, const int& value);
template <>
std::ostream& write_element<double>(std::ostream& os, const std::string& tag, const double& value);
template <>
std::ostream& write_element<std::string>(std::ostream& os, const std::string& tag, const std::string& value);

// Token reader, after the opening tag: the value by formatted extraction (a
// string is one word), then one word that must be the closing tag (reported
// when it is not; reading goes on).
template <typename T> std::istream& read_tag(std::istream& is, const std::string& tag, T& value);
template <> std::istream& read_tag<int>(std::istream& is, const std::string& tag, int& value);
template <> std::istream& read_tag<std::string>(std::istream& is, const std::string& tag, std::string& value);
template <>
std::istream& read_tag<math::vector<3, double>>(std::istream& is, const std::string& tag,
                                                math::vector<3, double>& value);

// One integer stored into a 32-bit enumeration (or int).
std::istream& read_int(std::istream& is, int& value);
template <typename E> std::istream& read_enum(std::istream& is, E& value)
{
    static_assert(sizeof(E) == 4, "read_enum takes 32-bit enumerations");
    int v = 0;
    read_int(is, v);
    value = static_cast<E>(v);
    return is;
}

struct tag_binder
{
    // Registers a handler that reads two integers into the vector.
    static xml_reader& bind_vector2i(xml_reader& reader, const std::string& tag,
                                     math::vector<2, int>& destination);
};

} // namespace krel::xml_utils

namespace krel
{

// Writes value elements to a stream; made on the stack around one write.
class xml_writer
{
  public:
    explicit xml_writer(std::ostream& stream) : stream_(&stream) {}

    // "<name>\n" value "\n</name>\n". Numbers in the stream's current format,
    // bool as 1 or 0, text escaped, a UI event in its own XML form.
    template <typename T> xml_writer& write_tag(const std::string& name, const T& value)
    {
        static_assert(std::is_arithmetic_v<T>, "no element writer for this type");
        write_open(name);
        *stream_ << value;
        write_close(name);
        return *this;
    }
    xml_writer& write_text_tag(const char* name, const std::string& text);
    xml_writer& write_text_tag(const std::string& name, const std::string& text);
    // The text with "<", "&", line feeds and carriage returns escaped,
    // nothing around it.
    xml_writer& write_escaped(const std::string& text);

    std::ostream& stream() { return *stream_; }

    // "<name>\n" and "\n</name>\n" around a value written by the caller.
    void write_open(const std::string& name);
    void write_close(const std::string& name);

  private:
    std::ostream* stream_;
};

template <> xml_writer& xml_writer::write_tag<bool>(const std::string& name, const bool& value);
template <> xml_writer& xml_writer::write_tag<std::string>(const std::string& name, const std::string& value);
// Defined with the UI event (krel/gl/ui/kglui/event.cpp).
template <>
xml_writer& xml_writer::write_tag<kglui::event>(const std::string& name, const kglui::event& value);

// Reads the children of one element by tag, in any order: the caller
// registers one handler per child tag, and the reader walks the elements,
// runs the matching handlers, skips unknown elements with their subtrees and
// stops before the closing tag of the enclosing element. Destinations must
// outlive the reading; the destructor reads whatever is still registered.
class xml_reader
{
  public:
    using handler = std::function<void()>;

    explicit xml_reader(std::istream& stream) : stream_(&stream) {}
    xml_reader(const xml_reader&) = delete;
    xml_reader& operator=(const xml_reader&) = delete;
    ~xml_reader();

    // A handler for the element `tag`, replacing any registered before. It
    // reads the element's value, leaving the closing tag on the stream.
    xml_reader& add_handler(const std::string& tag, handler read);

    template <typename E> xml_reader& add_enum_handler(const std::string& tag, E& destination)
    {
        static_assert(sizeof(E) == 4, "enum handlers take 32-bit values");
        return add_handler(tag,
                           [this, &destination]
                           {
                               int v = 0;
                               xml_utils::read_int(*stream_, v);
                               destination = static_cast<E>(v);
                           });
    }
    // Stores only when an integer could be read.
    template <typename E> xml_reader& add_checked_int_handler(const std::string& tag, E& destination)
    {
        static_assert(sizeof(E) == 4, "int handlers take 32-bit values");
        return add_handler(tag,
                           [this, &destination]
                           {
                               int v = 0;
                               if (!xml_utils::read_int(*stream_, v).fail())
                                   destination = static_cast<E>(v);
                           });
    }
    // One integer (0 when none can be read); true when greater than 0.
    xml_reader& add_bool_handler(const std::string& tag, bool& destination);
    xml_reader& add_double_handler(const std::string& tag, double& destination);
    // Escaped text up to the next "<".
    xml_reader& add_value_handler(const std::string& tag, std::string& destination);
    xml_reader& add_vector2d_handler(const std::string& tag, math::vector<2, double>& destination);
    xml_reader& add_vector3d_handler(const std::string& tag, math::vector<3, double>& destination);
    // One integer appended per element, so a repeated tag fills the list.
    xml_reader& add_int_list_handler(const std::string& tag, std::vector<int>& destination);
    // A nested <time> element.
    xml_reader& add_time_handler(const std::string& tag, timing::time& destination);
    // Hands the stream to the object's own reader: object.read(stream) when it
    // has one, else stream >> object.
    template <typename T> xml_reader& add_object_handler(const std::string& tag, T& object)
    {
        return add_handler(tag,
                           [this, &object]
                           {
                               if constexpr (requires { object.read(*stream_); })
                                   object.read(*stream_);
                               else
                                   *stream_ >> object;
                           });
    }

    // Everything up to and including the next "<" is dropped; returns the
    // text up to the next ">" (consumed): "/name" for a closing tag.
    std::string read_tag();
    void skip_tag();
    // Escaped text up to the next "<" (left on the stream). Line feeds are
    // dropped (also the carriage return of a CR LF pair); "&lt;", "&amp;"
    // "&#xA;" and "&#xD;" are decoded, any other "&" stays.
    void read_text(std::string& destination);
    // Reads the elements of the current level with the registered handlers.
    void read_children();
    // read_children() when handlers are registered, then forgets them.
    void read_pending();
    // Reads one element named `tag` whose children are read by the handlers
    // `body` registers; false, with nothing consumed, when the next element
    // has another name.
    bool read_element(const std::string& tag, const std::function<void()>& body);

    std::istream& stream() { return *stream_; }

  private:
    std::istream* stream_;
    std::map<std::string, handler> handlers_;
};

} // namespace krel
