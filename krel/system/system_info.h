#pragma once

#include <string>

namespace krel::system
{

// The machine's host name; "localhost" when it cannot be read.
std::string get_computer_name();

} // namespace krel::system
