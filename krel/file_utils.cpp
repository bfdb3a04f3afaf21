#include "krel/file_utils.h"

namespace krel::file_utils
{

std::string make_path(const std::string& directory, const std::string& name, const std::string& extension)
{
    if (directory.empty())
        return name + extension;
    std::string path = directory;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path + "/" + name + extension;
}

std::string get_extension(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

} // namespace krel::file_utils
