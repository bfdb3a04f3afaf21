#pragma once

#include <cstdint>
#include <string>

namespace krel::media::fx
{

// The numbers the effects take from show files, panels and remote clients.

// The decimal number at the start of the text, as atoi reads it: leading
// blanks and a sign allowed, the first non-digit ends it, no digits give 0.
// Numbers beyond 64 bits saturate.
int64_t leading_integer(const std::string& text);

// The integer part of a value, limited to 32 bits; 0 for a value that is no
// number.
int32_t integer_part(double value);

// The text (blanks around it allowed) as a finite number; false, leaving
// `value` alone, when it is none.
bool parse_finite_number(const std::string& text, double& value);

} // namespace krel::media::fx
