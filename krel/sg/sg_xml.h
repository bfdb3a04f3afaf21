#pragma once

#include "krel/math/matrix.h"
#include "krel/math/vector.h"

#include <iosfwd>
#include <string>

// The line-oriented XML text of the scene: tags and numbers are blank-separated
// tokens, text values whole lines. Readers put the stream back when the first
// token is not their element, skip tokens they do not know one by one, and
// report a closing tag that is not the expected one through the assertion
// handler while reading goes on.
namespace krel::sg::xml
{

// The next blank-separated token; empty when the stream has none.
std::string read_token(std::istream& is);
// Reads one token; when it is not one of the two tags the stream is put back
// where it was and the result is false. `second` may be null.
bool read_open_tag(std::istream& is, const char* tag, const char* second = nullptr);
// Reports `token == "<expected>"` (file `source`) when the token differs; true
// when it matched.
bool check_token(const std::string& token, const std::string& expected, const char* source);
// Reads one token and checks it.
bool check_close(std::istream& is, const std::string& expected, const char* source);
// A text value after its opening tag: whole lines are read until one is not
// empty (or the input ends: empty value). A line equal to the closing tag is
// an empty value and ends the element; any other line is the value, blanks
// kept, and the closing tag is then read and checked.
std::string read_text(std::istream& is, const std::string& closing_tag, const char* source,
                      const std::string& empty_value = std::string());
// Puts the stream back to a position taken before (clearing a failed state
// first).
void restore(std::istream& is, std::streampos position);

// A value that is not finite is written as 0.
double finite_or_zero(double value);
void write_double(std::ostream& os, double value);
void write_vector(std::ostream& os, const math::vector2d& v);
void write_vector(std::ostream& os, const math::vector3d& v);
// The three rows and the row 0 0 0 1, one row per line, no line feed after
// the last row.
void write_matrix(std::ostream& os, const math::affine_3x4& m);
// 16 numbers row by row into a 4x4 (first set to the identity); the first
// three rows are the result.
std::istream& read_matrix(std::istream& is, math::affine_3x4& m);

// "<tag>\n" value "\n</tag>\n" for the common value kinds.
void write_element(std::ostream& os, const char* tag, double value);
void write_element(std::ostream& os, const char* tag, int value);
void write_element(std::ostream& os, const char* tag, bool value);
void write_element(std::ostream& os, const char* tag, const math::vector2d& value);
void write_element(std::ostream& os, const char* tag, const math::vector3d& value);
void write_element(std::ostream& os, const char* tag, const math::affine_3x4& value);
void write_text_element(std::ostream& os, const char* tag, const std::string& text);

} // namespace krel::sg::xml
