#pragma once

#include <string>
#include <string_view>

namespace krel
{

// The files that accompany a project document: the I/O configuration and the
// saved user-interface state, named after the document.
inline constexpr std::string_view io_file_extension = ".io";
inline constexpr std::string_view ui_state_file_extension = ".uuc";

// The document's path without its extension: without the text from the
// last "." of the file name on; the whole path when the file name has none.
std::string get_project_base_name(const std::string& project_path);
// The base name followed by the side file's extension.
std::string get_side_file_path(const std::string& project_path, std::string_view extension);

} // namespace krel
