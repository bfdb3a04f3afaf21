#include "krel/sg/sg_xml.h"

#include "krel/krel_assert.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <locale>
#include <ostream>

namespace krel::sg::xml
{

std::string read_token(std::istream& is)
{
    std::string token;
    is >> token;
    return token;
}

void restore(std::istream& is, std::streampos position)
{
    is.clear();
    is.seekg(position);
}

bool read_open_tag(std::istream& is, const char* tag, const char* second)
{
    if (is.fail())
        return false;
    const std::streampos position = is.tellg();
    const std::string token = read_token(is);
    if (token == tag || (second && token == second))
        return true;
    if (position != std::streampos(-1))
        restore(is, position);
    return false;
}

bool check_token(const std::string& token, const std::string& expected, const char* source)
{
    if (token == expected)
        return true;
    const std::string expression = "token == \"" + expected + "\"";
    return report_assertion(false, expression.c_str(), source, __LINE__);
}

bool check_close(std::istream& is, const std::string& expected, const char* source)
{
    return check_token(read_token(is), expected, source);
}

std::string read_text(std::istream& is, const std::string& closing_tag, const char* source,
                      const std::string& empty_value)
{
    std::string line;
    while (std::getline(is, line))
    {
        // Files written on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            break;
    }
    if (line.empty())
        return std::string(); // the input ended
    if (line == closing_tag)
        return empty_value;
    check_close(is, closing_tag, source);
    return line;
}

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

namespace
{

// True when the stream formats doubles as printf's %g in the "C" locale: the
// stream's default form, which std::to_chars gives far faster.
bool plain_number_format(std::ostream& os)
{
    constexpr auto altered =
        std::ios::floatfield | std::ios::showpoint | std::ios::showpos | std::ios::uppercase;
    return (os.flags() & altered) == 0 && os.width() == 0 && os.getloc() == std::locale::classic();
}

// A finite value in the stream's format.
void put(std::ostream& os, double value, bool plain)
{
    if (!plain)
    {
        os << value;
        return;
    }
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof(text), value, std::chars_format::general, int(os.precision()));
    os.write(text, result.ptr - text);
}

} // namespace

void write_double(std::ostream& os, double value)
{
    put(os, finite_or_zero(value), plain_number_format(os));
}

void write_vector(std::ostream& os, const math::vector2d& v)
{
    const bool plain = plain_number_format(os);
    put(os, finite_or_zero(v.x()), plain);
    os.put(' ');
    put(os, finite_or_zero(v.y()), plain);
}

void write_vector(std::ostream& os, const math::vector3d& v)
{
    const bool plain = plain_number_format(os);
    put(os, finite_or_zero(v.x()), plain);
    os.put(' ');
    put(os, finite_or_zero(v.y()), plain);
    os.put(' ');
    put(os, finite_or_zero(v.z()), plain);
}

void write_matrix(std::ostream& os, const math::affine_3x4& m)
{
    const bool plain = plain_number_format(os);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            put(os, finite_or_zero(m(r, c)), plain);
            os.put(c == 3 ? '\n' : ' ');
        }
    os << "0 0 0 1";
}

std::istream& read_matrix(std::istream& is, math::affine_3x4& m)
{
    math::matrix_4x4 full;
    full.set_identity();
    for (double& v : full.data_)
        is >> v;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = full(r, c);
    return is;
}

namespace
{

void open(std::ostream& os, const char* tag)
{
    os << '<' << tag << ">\n";
}

void close(std::ostream& os, const char* tag)
{
    os << "\n</" << tag << ">\n";
}

} // namespace

void write_element(std::ostream& os, const char* tag, double value)
{
    open(os, tag);
    write_double(os, value);
    close(os, tag);
}

void write_element(std::ostream& os, const char* tag, int value)
{
    open(os, tag);
    os << value;
    close(os, tag);
}

void write_element(std::ostream& os, const char* tag, bool value)
{
    open(os, tag);
    os << (value ? 1 : 0);
    close(os, tag);
}

void write_element(std::ostream& os, const char* tag, const math::vector2d& value)
{
    open(os, tag);
    write_vector(os, value);
    close(os, tag);
}

void write_element(std::ostream& os, const char* tag, const math::vector3d& value)
{
    open(os, tag);
    write_vector(os, value);
    close(os, tag);
}

void write_element(std::ostream& os, const char* tag, const math::affine_3x4& value)
{
    open(os, tag);
    write_matrix(os, value);
    close(os, tag);
}

void write_text_element(std::ostream& os, const char* tag, const std::string& text)
{
    open(os, tag);
    // A text value is one line: a line break inside it would end the value
    // early and turn the rest into tags.
    for (const char c : text)
        os << (c == '\n' || c == '\r' ? ' ' : c);
    close(os, tag);
}

} // namespace krel::sg::xml
