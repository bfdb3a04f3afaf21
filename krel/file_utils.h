#pragma once

#include <string>

namespace krel::file_utils
{

// Joins a folder, a name and an extension (which carries its own dot) with the
// native separator "/". Trailing "\" and "/" of the folder are dropped, since
// paths from project files may use either.
std::string make_path(const std::string& directory, const std::string& name, const std::string& extension = {});
// The text from the last "." to the end, the dot included; empty without a dot.
std::string get_extension(const std::string& path);

} // namespace krel::file_utils
