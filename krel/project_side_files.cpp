#include "krel/project_side_files.h"

namespace krel
{

std::string get_project_base_name(const std::string& project_path)
{
    // A point in a folder name is not an extension: the side files stay in
    // the document's folder.
    const size_t name_start = project_path.find_last_of("\\/");
    const size_t dot = project_path.find_last_of('.');
    if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start))
        return project_path;
    return project_path.substr(0, dot);
}

std::string get_side_file_path(const std::string& project_path, std::string_view extension)
{
    std::string path = get_project_base_name(project_path);
    path.append(extension);
    return path;
}

} // namespace krel
