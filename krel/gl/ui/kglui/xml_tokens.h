#pragma once

#include <iosfwd>
#include <string>

namespace krel::kglui
{

// Reads one token and reports, through the assertion handler with the given
// source, when it is not the expected closing tag (reading goes on).
void expect_closing_tag(std::istream& is, const std::string& closing, const char* source);

// The remembered position of a block's first token: put back when the token
// is not the block's tag.
bool open_block(std::istream& is, const std::string& tag);

} // namespace krel::kglui
