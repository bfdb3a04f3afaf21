#pragma once

#include <string>

namespace krel
{

// The running product's name and version as one text ("Velkran 1.0"), for
// messages that must name the program.
std::string get_product_name_and_version();

} // namespace krel
