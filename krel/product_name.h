#pragma once

#include <string>

namespace krel
{

// The running product's name and version as one text ("Velkran 11.5.13437"),
// from the version registered at start ("Velkran" before that), for messages
// that must name the program.
std::string get_product_name_and_version();

} // namespace krel
