#pragma once

// Small pieces shared by the media module's token-based XML: every element
// is optional (a reader that does not meet its opening tag puts the stream
// back), unknown tokens are skipped one at a time and each closing tag is
// checked by an assertion that reports and lets reading go on.

#include "krel/krel_assert.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace krel::media::xml
{

inline std::string open_tag(const std::string& tag)
{
    return "<" + tag + ">";
}
inline std::string close_tag(const std::string& tag)
{
    return "</" + tag + ">";
}

// Reads the next token; when it is not `tag`, puts the stream back where it
// was and answers false.
inline bool enter(std::istream& is, const std::string& tag)
{
    if (is.fail())
        return false;
    const std::istream::pos_type position = is.tellg();
    std::string token;
    is >> token;
    if (token == tag)
        return true;
    is.clear();
    is.seekg(position);
    return false;
}

// Reads one token and checks it against the closing tag; the condition text
// names the expected tag as the reports have always done.
inline bool check_close(std::istream& is, const std::string& close, const char* file, unsigned line)
{
    std::string token;
    is >> token;
    const std::string condition = "token == \"" + close + "\"";
    return report_assertion(token == close, condition.c_str(), file, line);
}

// "<tag>\n" value "\n</tag>\n".
template <typename T> void write_value(std::ostream& os, const std::string& tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}
inline void write_value(std::ostream& os, const std::string& tag, bool value)
{
    os << '<' << tag << ">\n" << (value ? 1 : 0) << "\n</" << tag << ">\n";
}

} // namespace krel::media::xml
