#include "krel/sg/device_model_library.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/string_utils.h"
#include "krel/system/file_structure.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <memory>

namespace krel::sg
{

namespace
{

// A line without the carriage return of files written on Windows.
bool read_line(std::istream& is, std::string& line)
{
    if (!std::getline(is, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The value of a name tag: the rest of its line or, when that is empty, the
// next non-empty line; only blanks are trimmed. A file that ends there gives
// an empty value.
std::string read_tag_value(std::istream& is)
{
    std::string line;
    if (!read_line(is, line))
        return std::string();
    while (line.empty())
        if (!read_line(is, line))
            return std::string();
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    const size_t last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

void collect_files(const system::file_structure::ptr& entry, std::vector<std::string>& paths)
{
    for (const system::file_structure::ptr& child : entry->get_children())
    {
        if (child->is_directory())
            collect_files(child, paths);
        else
            paths.push_back(child->get_full_path());
    }
}

} // namespace

device_model_library& device_model_library::instance()
{
    // Made once under the language's own once-only initialisation.
    static device_model_library library = []
    {
        device_model_library made;
        made.load();
        return made;
    }();
    return library;
}

void device_model_library::load()
{
    // Without an assets directory there is nothing to read (and a relative
    // "models" would be looked up wherever the program happens to run).
    const std::string& assets = directory_manager::instance()->get_directory(dir_assets);
    if (!assets.empty())
        load_folder(assets + "models");
}

void device_model_library::load_folder(const std::string& folder)
{
    auto root = std::make_shared<system::file_structure>("models", folder, true, 0, 0, "File folder", 0, 0);
    file_utils::list_directory(root, folder, -1,
                               file_utils::list_kind_archive | file_utils::list_kind_directory |
                                   file_utils::list_kind_normal,
                               false, false);
    std::vector<std::string> paths;
    collect_files(root, paths);
    // The directory order of the file system is arbitrary; the first of two
    // models of one name must be the same on every run.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths)
    {
        if (string_utils::to_lower(file_utils::get_extension(path)) != ".bmi")
            continue;
        std::ifstream file(path);
        if (!file.is_open())
            continue;
        const device_model model = parse(file);
        models_[model.device_type].push_back(model);
    }
}

device_model device_model_library::parse(std::istream& is)
{
    device_model model{4, std::string(), std::string()};
    std::string token;
    while (is >> token)
    {
        if (token == "<model_name>")
            model.model_name = read_tag_value(is);
        else if (token == "<model_file_name>")
            model.model_file_name = read_tag_value(is);
        else if (token == "<device_type>")
        {
            std::string type;
            is >> type;
            if (type == "projector_device")
                model.device_type = 4;
            else if (type == "camera_device")
                model.device_type = 5;
            else if (type == "moving_light_device")
                model.device_type = 10;
            std::string closing;
            is >> closing;
        }
    }
    return model;
}

device_model device_model_library::find_by_name(const std::string& name, int32_t type) const
{
    const auto search = [&name](const std::vector<device_model>& list) -> const device_model*
    {
        for (const device_model& model : list)
            if (model.model_name == name)
                return &model;
        return nullptr;
    };
    if (type == -1)
    {
        for (const auto& [list_type, list] : models_)
            if (const device_model* found = search(list))
                return *found;
        return device_model();
    }
    const auto it = models_.find(type);
    if (it != models_.end())
        if (const device_model* found = search(it->second))
            return *found;
    return device_model();
}

std::optional<device_model> device_model_library::find_by_index(int index, int32_t type) const
{
    const auto it = models_.find(type);
    if (it == models_.end() || index < 0 || size_t(index) >= it->second.size())
        return std::nullopt;
    return it->second[size_t(index)];
}

} // namespace krel::sg
